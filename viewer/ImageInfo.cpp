/*
 * Gathers what a viewer needs about a picture file into an ImageInfo, together with its colour
 * profile. An empty path gets the defaults of an unsaved JPEG picture. Otherwise an importer
 * supplies the type, metadata blocks, ICC profile, quality, and the resolution, codec and depth
 * from its description, and JPEG files also get their chroma sampling from the headers.
 * turnedAQuarter keeps the per-axis values in step after a quarter turn.
 */
#include "viewer/ImageInfo.h"

#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"

#include <QFile>

#include <cmath>
#include <utility>

namespace kelvara {

namespace {

void setUnsavedDefaults(ImageInfo& info)
{
    // Shared by unsaved pictures and by files the importer gives no description for.
    info.depth = 24;
    info.codec = QStringLiteral("jpeg");
    info.HorizResolution = 72;
    info.VertResolution = 72;
}

} // namespace

ViewerFileInfo readViewerFileInfo(const QString& file)
{
    ViewerFileInfo result;
    ImageInfo& info = result.info;
    if (file.isEmpty()) {
        // Only unsaved pictures get 512; files take the importer's quality.
        info.quality = 512;
        info.type = QStringLiteral("JPEG");
        setUnsavedDefaults(info);
        return result;
    }
    PictureImporter importer(file);
    return readViewerFileInfo(importer);
}

ViewerFileInfo readViewerFileInfo(PictureImporter& importer)
{
    ViewerFileInfo result;
    ImageInfo& info = result.info;
    // Set before the error check, so a file that fails still reports its type while the other
    // fields keep their defaults.
    info.type = importer.fileType();
    if (importer.error() != PictureImporter::NoError)
        return result;
    info.metadata = importer.metadataBlock();
    info.iptc = importer.iptcBlock();
    info.xmp = importer.xmpPacket();
    const QByteArray profile = importer.iccProfile();
    if (!profile.isEmpty()) {
        result.HasProfile = true;
        result.CSprofile = ColorProfile::fromBytes(profile);
        info.ColorSyncProfile = profile;
    }
    info.quality = importer.quality();
    if (const auto description = importer.imageDescription()) {
        // Truncated toward zero, so 72.9 becomes 72.
        info.HorizResolution = static_cast<int>(std::trunc(description->horizontalResolution));
        info.VertResolution = static_cast<int>(std::trunc(description->verticalResolution));
        info.codec = description->codecType;
        info.depth = description->depth;
    } else {
        setUnsavedDefaults(info);
    }
    QFile file;
    // Only for JPEG files that open as regular files. If the headers give no sampling, QSize() is
    // stored.
    if (importer.format() == PictureFormat::Jpeg && PictureSniffer::openRegularFile(file, importer.path()))
        info.chromaSampling = PictureHeaders::jpegChromaSampling(file).value_or(QSize());
    return result;
}

void ImageInfo::turnedAQuarter()
{
    std::swap(HorizResolution, VertResolution);
    // Transposing swaps the axes, so 2×1 sampling becomes 1×2.
    chromaSampling.transpose();
}

} // namespace kelvara
