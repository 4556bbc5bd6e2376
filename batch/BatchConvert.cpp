#include "batch/BatchConvert.h"

#include "batch/RawFactors.h"
#include "batch/TextStamp.h"
#include "common/PictureScaler.h"
#include "platform/export/JpegWriter.h"
#include "platform/export/PictureExporter.h"
#include "platform/export/PictureTransforms.h"
#include "platform/pictures/ColorProfiles.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/pictures/jpeg/JpegReducedDecoder.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/RawDecoder.h"
#include "shell/FileTests.h"

#include <QFile>

#include <cmath>

namespace kelvara {

namespace {

// The size a JPEG scaled by its longer side ends at, when that is smaller than the picture:
// it is then decoded reduced (the codec skips the fine detail at little cost) to the smallest
// size the codec gives that still covers it, which the scaler then brings down. None: the
// whole picture.
QSize reducedTarget(PictureImporter& importer, const batchSetting& s)
{
    if (importer.error() != PictureImporter::NoError || importer.format() != PictureFormat::Jpeg)
        return QSize();
    if (!s.scaling || s.scalingMode != 1 || !s.constrainProportions || s.scalingWidth <= 0)
        return QSize();
    const QSize target = PictureScaler::SizeInPixels(importer.bounds(), s.scalingWidth);
    if (target.isEmpty() || target.width() >= importer.bounds().width())
        return QSize();
    return target;
}

// The source's resolution as the run takes it: whole pixels per inch, 72 where it names none.
int sourceResolution(PictureImporter& importer)
{
    int resolution = 0;
    if (importer.error() == PictureImporter::NoError) {
        if (const auto description = importer.imageDescription())
            resolution = int(std::trunc(description->horizontalResolution));
    }
    return resolution > 0 ? resolution : 72;
}

// What a copy of the setting does with what the file the importer was opened on keeps beside
// its pixels, the items of `kind`: `held` whether the file holds them, `uncarried` whether they
// are past what any copy carries.
OwnSegments fateOf(PictureImporter& importer, const batchSetting& s, const StoredPixels& kind, bool held,
                   bool uncarried = false)
{
    if (importer.error() != PictureImporter::NoError)
        return OwnSegments::None;
    const auto format = exportFormatAt(s.format);
    if (!format)
        return OwnSegments::None;
    if (uncarried)
        return OwnSegments::Uncarried;
    if (!held)
        return OwnSegments::None;
    if (lostBy(*format, kind).any())
        return OwnSegments::LostByFormat;
    if (importer.turnedUpright() || !keepsPixelGrid(s, sourceResolution(importer)))
        return OwnSegments::LostByChange;
    return OwnSegments::Carried;
}

StoredPixels kindOf(bool StoredPixels::*item)
{
    StoredPixels kind;
    kind.*item = true;
    return kind;
}

// Segments and a trailer only a JPEG keeps; Photoshop resources a TIFF and a Photoshop file too.
bool keepsSegments(PictureFormat format)
{
    return format == PictureFormat::Jpeg;
}

bool keepsResources(PictureFormat format)
{
    return format == PictureFormat::Jpeg || format == PictureFormat::Tiff || format == PictureFormat::Photoshop;
}

} // namespace

bool keepsPixelGrid(const batchSetting& s, int resolution)
{
    return !s.scaling && !s.flip && !s.rotate && (!s.resKeepScale || s.resolution == (resolution > 0 ? resolution : 72));
}

BesidePixels besidePixelsIn(const QString& file, const batchSetting& s)
{
    BesidePixels fates;
    // Only the header of a file that keeps them is read further: another file's may be read whole.
    QFile source;
    if (globals::checkIfRaw(file) || !PictureSniffer::openRegularFile(source, file))
        return fates;
    const PictureFormat sniffed = PictureSniffer::format(source, file);
    if (!keepsResources(sniffed))
        return fates;
    const QByteArray resources = PictureHeaders::imageResourcesOf(source);
    PictureHeaders::JpegSegments segments;
    PictureHeaders::JpegTrailer trailer;
    if (keepsSegments(sniffed)) {
        segments = PictureHeaders::jpegOwnSegments(source, false);
        trailer = PictureHeaders::jpegTrailer(source, false);
    }
    const bool ownResources = PictureHeaders::holdsOwnImageResources(resources);
    const bool unreadIptc = PictureHeaders::holdsUnreadIptc(resources);
    const bool uncarriedSegments =
        keepsSegments(sniffed) && (!segments.fits || !PictureHeaders::imageResourcesWhole(resources));
    // The picture's header (its grid) is read only for a file that holds some.
    if (!ownResources && !unreadIptc && !uncarriedSegments && segments.count == 0 && trailer.size == 0)
        return fates;
    PictureImporter importer(file);
    if (importer.error() != PictureImporter::NoError || importer.format() != sniffed)
        return fates;
    fates.imageResources = fateOf(importer, s, kindOf(&StoredPixels::imageResources), ownResources);
    fates.unreadIptc = fateOf(importer, s, kindOf(&StoredPixels::unreadIptc), unreadIptc);
    if (!keepsSegments(sniffed))
        return fates;
    fates.ownSegments =
        fateOf(importer, s, kindOf(&StoredPixels::ownSegments), segments.count > 0, uncarriedSegments);
    fates.trailer = fateOf(importer, s, kindOf(&StoredPixels::trailer), trailer.size > 0, !trailer.fits);
    fates.furtherPictures = fateOf(importer, s, kindOf(&StoredPixels::trailer), trailer.pictures,
                                   trailer.pictures && !trailer.fits);
    return fates;
}

StoredPixels losableBy(const batchSetting& s)
{
    const auto format = exportFormatAt(s.format);
    return format ? lostBy(*format, StoredPixels::everything()) : StoredPixels();
}

bool keepsStoredPixels(const batchSetting& s)
{
    if (!exportFormatAt(s.format))
        return false;
    // A JPEG's own segments are carried beside the pixels: they ask for no richer decode.
    return StoredPixels::everything().without(losableBy(s)).richerThanDecoded();
}

std::optional<OpenedPicture> openPicture(const QString& file, const batchSetting& s)
{
    OpenedPicture opened;
    if (globals::checkIfRaw(file)) {
        const QSize size = rawPictureSize(file);
        opened.admission = DecodePool::admit(qint64(size.width()) * size.height());
        if (!opened.admission)
            return std::nullopt;
        int width = 0;
        int height = 0;
        opened.picture = OpenRawImage(file, width, height, s.rawWhiteBalance, rawDecoderFactor(s.rawRed),
                                      rawDecoderFactor(s.rawBlue), rawDecoderFactor(s.rawBrightness));
        if (opened.picture.isNull())
            return std::nullopt;
        if (width > 0 && height > 0 && opened.picture.size() != QSize(width, height))
            opened.picture = PictureScaler::ScaleInPixels(opened.picture, width, height);
        if (opened.picture.isNull())
            return std::nullopt;
        return opened;
    }
    PictureImporter importer;
    if (importer.openFile(file)) {
        opened.profile = importer.iccProfile();
        opened.tags = importer.tags();
        opened.resolution = sourceResolution(importer);
        // Read with the rest of the source: a file that changes after the run asked about it
        // carries what it holds now, and one without segments none.
        QFile source;
        const bool opens = PictureSniffer::openRegularFile(source, file);
        const auto carried = [&](bool StoredPixels::*item) {
            return opens && fateOf(importer, s, kindOf(item), true) == OwnSegments::Carried;
        };
        if (keepsSegments(importer.format()) && carried(&StoredPixels::ownSegments)) {
            opened.jpegSegments = PictureHeaders::jpegOwnSegments(source, true).bytes;
            opened.jpegTrailer = PictureHeaders::jpegTrailer(source, true).bytes;
            if (!opened.jpegTrailer.isEmpty())
                opened.multiPicture = PictureHeaders::jpegMultiPicture(source);
        } else if (importer.format() == PictureFormat::Gif && opens) {
            opened.jpegSegments = JpegWriter::commentSegments(PictureHeaders::gifComments(source));
        }
        if (keepsResources(importer.format()) && carried(&StoredPixels::imageResources))
            opened.imageResources = PictureHeaders::imageResourcesOf(source);
    }
    opened.fullSize = importer.bounds();
    const QSize target = reducedTarget(importer, s);
    const QSize decoded = target.isValid() ? JpegReducedDecoder::reducedSize(importer.bounds(), target) : importer.bounds();
    // A JPEG holds neither alpha nor 16-bit samples: it keeps its reduced decode. Kept
    // samples may take 8 bytes a pixel, twice the pool's pixels.
    const bool keeps = !target.isValid() && keepsStoredPixels(s);
    importer.setKeepsStoredPixels(keeps);
    opened.admission = DecodePool::admit(qint64(decoded.width()) * decoded.height() * (keeps ? 2 : 1));
    if (!opened.admission)
        return std::nullopt;
    opened.picture = target.isValid() ? importer.makeReducedPicture(target) : importer.makePicture();
    if (opened.picture.isNull())
        return std::nullopt;
    return opened;
}

QImage scale(const QImage& picture, int res, const batchSetting& s)
{
    const int w = s.scalingWidth;
    const int h = s.scalingHeight;
    // A picture decoded with its alpha or 16-bit samples keeps them; any other comes opaque.
    const auto kept = PictureScaler::Samples::AsStored;
    if (s.scaling) {
        if (s.scalingMode == 1)
            return s.constrainProportions ? PictureScaler::RatioScaleInPixels(picture, w, kept)
                                          : PictureScaler::ScaleInPixels(picture, w, h, kept);
        return s.constrainProportions ? PictureScaler::RatioScaleInPercent(picture, w, kept)
                                      : PictureScaler::ScaleInPercent(picture, w, h, kept);
    }
    if (!s.resKeepScale)
        return picture;
    // A picture that names no resolution is taken as 72 pixels per inch.
    const int source = res > 0 ? res : 72;
    const int percent = int(std::trunc(double(s.resolution) / source * 100));
    return PictureScaler::RatioScaleInPercent(picture, percent, kept);
}

QImage flipRotate(const QImage& picture, const batchSetting& s)
{
    QImage result = picture;
    if (s.flip)
        result = s.flipMode == 0 ? mic_FlipV(result) : mic_FlipH(result);
    if (s.rotate) {
        if (s.rotateMode == 0)
            result = mic_Rotate90(result);
        else if (s.rotateMode == 1)
            result = mic_Rotate270(result);
        else
            result = mic_Rotate180(result);
    }
    return result;
}

QByteArray convertPicture(const OpenedPicture& opened, const batchSetting& s, QImage* written)
{
    QImage picture;
    const QSize full = opened.fullSize;
    if (full.isValid() && opened.picture.size() != full) {
        // Decoded reduced: the final size follows from the whole picture's size, exactly as
        // the longer side rule gives it for the picture at full size.
        const double size = s.scalingWidth;
        const QSize target = full.width() >= full.height()
                                 ? QSize(s.scalingWidth, int(std::trunc(double(full.height()) / full.width() * size)))
                                 : QSize(int(std::trunc(double(full.width()) / full.height() * size)), s.scalingWidth);
        picture = PictureScaler::ScaleInPixels(opened.picture, target.width(), target.height());
    } else {
        picture = scale(opened.picture, opened.resolution, s);
    }
    if (picture.isNull())
        return QByteArray();
    picture = flipRotate(picture, s);
    SetPictureText(picture, s);
    const auto format = exportFormatAt(s.format);
    if (!format || picture.isNull())
        return QByteArray();
    ExportOptions options;
    const double resolution = s.setResolution ? s.resolution : opened.resolution;
    options.horizontalResolution = resolution;
    options.verticalResolution = resolution;
    options.quality = effectiveQuality(*format, s.quality);
    // Alpha is written where the format has it: a picture has it only when decoded kept.
    if (picture.hasAlphaChannel())
        options.depth = 32;
    options.iccProfile = opened.profile;
    options.embedProfile = s.embedColorSyncProfile;
    // The installed profile chosen: embedded where the format holds one, the colours
    // converted to it; a format that holds none gets sRGB (the run asked first).
    options.chosenProfile = chosenProfile(s);
    options.exif = opened.tags.exif;
    options.iptc = opened.tags.iptc;
    options.xmp = opened.tags.xmp;
    options.jpegSegments = opened.jpegSegments;
    options.imageResources = opened.imageResources;
    options.jpegTrailer = opened.jpegTrailer;
    options.jpegMultiPicture = opened.multiPicture.segment;
    options.multiPictureHeaderToEnd = opened.multiPicture.headerToEnd;
    const QByteArray bytes = encodePicture(*format, picture, options);
    if (written && !bytes.isEmpty())
        *written = picture;
    return bytes;
}

namespace {

QList<ColorProfiles::Entry> rgbProfiles()
{
    QList<ColorProfiles::Entry> profiles = ColorProfiles::installed();
    profiles.removeIf([](const ColorProfiles::Entry& entry) { return !entry.rgb; });
    return profiles;
}

} // namespace

QByteArray installedProfile(int row)
{
    const QList<ColorProfiles::Entry> profiles = rgbProfiles();
    if (row < 0 || row >= profiles.size())
        return QByteArray();
    QFile file(profiles[row].path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray chosenProfile(const batchSetting& s)
{
    return s.embedColorSyncProfile && s.colorSyncProfileMode != 0 ? installedProfile(s.colorSyncProfile) : QByteArray();
}

QString profileLostBy(const batchSetting& s)
{
    const auto format = exportFormatAt(s.format);
    if (!format || exportCapabilities(*format).iccProfile || chosenProfile(s).isEmpty())
        return QString();
    const QList<ColorProfiles::Entry> profiles = rgbProfiles();
    return s.colorSyncProfile < profiles.size() ? profiles[s.colorSyncProfile].name : QString();
}

QStringList installedProfileRows()
{
    QStringList rows;
    for (const ColorProfiles::Entry& entry : rgbProfiles())
        rows.append(entry.name + QStringLiteral(" (") + entry.path + QLatin1Char(')'));
    return rows;
}

} // namespace kelvara
