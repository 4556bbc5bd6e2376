#include "platform/pictures/StoredPixels.h"

#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"

#include <QFile>
#include <QImageReader>

namespace kelvara {

namespace {

// A palette entry or a pixel that lets the ground show through; an alpha channel that is
// opaque everywhere loses nothing.
bool seesThrough(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

// What the header alone promises: an unknown format, a palette (whose entries may be
// transparent) or a format with an alpha channel needs the pixels to tell.
bool mayHoldAlpha(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Invalid:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return true;
    default:
        return QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
    }
}

bool decodedByQt(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png:
    case PictureFormat::Tiff:
    case PictureFormat::Gif:
    case PictureFormat::WebP:
    case PictureFormat::WindowsBmp:
        return true;
    default:
        return false;
    }
}

} // namespace

bool keepsBesidePixels(PictureFormat format)
{
    return format == PictureFormat::Jpeg || format == PictureFormat::Tiff || format == PictureFormat::Photoshop;
}

bool holdsDeepSamples(QImage::Format format)
{
    return format == QImage::Format_Grayscale16 || format == QImage::Format_RGBX64
        || format == QImage::Format_RGBA64 || format == QImage::Format_RGBA64_Premultiplied;
}

bool onStoredGrid(const QString& path, QSize size)
{
    // Only the files that keep something beside their pixels ask: any other file's header is
    // not opened for nothing on the window's thread.
    QFile file;
    if (!PictureSniffer::openRegularFile(file, path))
        return false;
    const PictureFormat format = PictureSniffer::format(file, path);
    // A TIFF or Photoshop file keeps nothing of the kind without Photoshop resources.
    if (!keepsBesidePixels(format)
        || (format != PictureFormat::Jpeg && PictureHeaders::imageResourcesOf(file).isEmpty()))
        return false;
    file.close();
    const PictureImporter importer(path);
    return importer.error() == PictureImporter::NoError && !importer.turnedUpright() && importer.bounds() == size;
}

bool storedAsInks(const QString& path, PictureFormat format)
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, path))
        return false;
    if (format == PictureFormat::Jpeg)
        return PictureHeaders::jpegFourComponents(file);
    if (format == PictureFormat::Tiff) {
        const auto facts = PictureHeaders::tiffFacts(file);
        return facts && facts->cmyk;
    }
    return false;
}

bool inksOrProfiledGrey(const QString& path)
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, path))
        return false;
    const QByteArray head = file.read(PictureSniffer::kHeadSize);
    bool grey = false;
    switch (PictureSniffer::format(head, path)) {
    case PictureFormat::Jpeg: {
        const auto components = PictureHeaders::jpegComponents(file);
        if (components == 4)
            return true;
        grey = components == 1;
        break;
    }
    case PictureFormat::Tiff: {
        const auto facts = PictureHeaders::tiffFacts(file);
        if (facts && facts->cmyk)
            return true;
        grey = facts && facts->grey;
        break;
    }
    case PictureFormat::Png:
        grey = PictureHeaders::pngGrey(head);
        break;
    default:
        return false;
    }
    file.close();
    return grey && ColorProfile::fromBytes(MetadataReader::read(path).iccProfile).isGrey();
}

namespace {

StoredPixels storedPixels(const QString& path, const StoredPixels& wanted, bool decodes)
{
    StoredPixels stored;
    PictureImporter importer(path);
    if (importer.error() != PictureImporter::NoError)
        return stored;
    const auto description = importer.imageDescription();
    const int depth = description ? description->depth : 0;
    // ImageMagick's formats give their profile only from a decode.
    const bool profileRead = decodes || decodedByQt(importer.format()) || importer.format() == PictureFormat::Jpeg;
    stored.cmyk = storedAsInks(path, importer.format())
        || (profileRead && ColorProfile::fromBytes(importer.iccProfile()).isCmyk());
    const bool segmentsWanted = wanted.ownSegments || wanted.uncarriedSegments || wanted.trailer
        || wanted.uncarriedTrailer;
    const bool resourcesWanted = wanted.imageResources || wanted.uncarriedSegments || wanted.unreadIptc;
    const bool jpeg = importer.format() == PictureFormat::Jpeg;
    if (QFile source; (segmentsWanted || resourcesWanted) && keepsBesidePixels(importer.format())
                      && PictureSniffer::openRegularFile(source, path)) {
        const QByteArray resources = resourcesWanted ? PictureHeaders::imageResourcesOf(source) : QByteArray();
        stored.imageResources = wanted.imageResources && PictureHeaders::holdsOwnImageResources(resources);
        stored.unreadIptc = wanted.unreadIptc && PictureHeaders::holdsUnreadIptc(resources);
        // Asked about as segments that cannot be carried, with the JPEG's others.
        stored.uncarriedSegments = jpeg && wanted.uncarriedSegments && !PictureHeaders::imageResourcesWhole(resources);
        if (jpeg && segmentsWanted) {
            const PictureHeaders::JpegSegments segments = PictureHeaders::jpegOwnSegments(source, false);
            const bool segmentsLooked = wanted.ownSegments || wanted.uncarriedSegments;
            stored.ownSegments = segmentsLooked && segments.fits && segments.count > 0;
            stored.uncarriedSegments = stored.uncarriedSegments || (segmentsLooked && !segments.fits);
            const PictureHeaders::JpegTrailer trailer = PictureHeaders::jpegTrailer(source, false);
            const bool trailerLooked = wanted.trailer || wanted.uncarriedTrailer;
            stored.trailer = trailerLooked && trailer.fits && trailer.size > 0;
            stored.uncarriedTrailer = trailerLooked && !trailer.fits;
            stored.furtherPictures = trailerLooked && trailer.pictures;
        }
    }
    if (wanted.comment && importer.format() == PictureFormat::Gif) {
        QFile file;
        stored.comment = PictureSniffer::openRegularFile(file, path) && !PictureHeaders::gifComments(file).isEmpty();
    }
    if (!decodedByQt(importer.format())) {
        // Bits per pixel alone cannot tell grey with alpha from 16-bit grey, nor inks from
        // colour with alpha: the header's own words do where the importer has them.
        if (const auto samples = importer.storedSamples()) {
            stored.cmyk = stored.cmyk || samples->inks;
            stored.deepChannels = samples->deep;
            stored.transparency = samples->alpha;
            return stored;
        }
        stored.deepChannels = depth == 16 || depth > 32;
        stored.transparency = depth == 32 && !stored.cmyk;
        return stored;
    }
    QImageReader reader(path);
    const QImage::Format declared = reader.imageFormat();
    stored.deepChannels = holdsDeepSamples(declared) || depth > 32;
    // Only pixels that may let the ground through are looked at: a large opaque picture
    // would otherwise be decoded whole, on the window's thread, to learn nothing.
    if (!wanted.transparency || !mayHoldAlpha(declared))
        return stored;
    if (!decodes) {
        // A palette's entries are not looked at: only an alpha channel is taken to be used.
        stored.transparency = QImage::toPixelFormat(declared).alphaUsage() == QPixelFormat::UsesAlpha;
        return stored;
    }
    const QImage image = reader.read();
    // A grey PNG with alpha also states 16 bits a pixel: the decoded format tells.
    stored.deepChannels = stored.deepChannels || holdsDeepSamples(image.format());
    stored.transparency = seesThrough(image);
    return stored;
}

} // namespace

StoredPixels storedPixelsOf(const QString& path, const StoredPixels& wanted)
{
    return storedPixels(path, wanted, true);
}

StoredPixels storedPixelsByHeader(const QString& path)
{
    return storedPixels(path, StoredPixels::everything(), false);
}

} // namespace kelvara
