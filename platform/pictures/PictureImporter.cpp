#include "platform/pictures/PictureImporter.h"

#include "platform/pictures/AlphaTiffReader.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/InkPictures.h"
#include "platform/pictures/jpeg/JpegReducedDecoder.h"
#include "platform/pictures/LargeImage.h"
#include "platform/pictures/MacPaintReader.h"
#include "platform/pictures/MagickCodec.h"
#include "platform/pictures/MayaIffReader.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureLimits.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/pictures/PlainTiffReader.h"
#include "platform/pictures/ProgressDevice.h"
#include "platform/pictures/RawDecoder.h"
#include "platform/pictures/StatedResolution.h"
#include "platform/pictures/StoredPixels.h"

#include <QFile>

#include <algorithm>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

namespace kelvara {

// What is read only when asked for: metadata and the header facts behind the description.
struct PictureImporter::Details {
    bool metadataRead = false;
    MetadataReader::Result metadata;
    std::optional<int> quality;
    // ImageMagick gives a file's profile only with its pixels.
    std::optional<QByteArray> magickIcc;
    bool resolutionRead = false;
    std::optional<QPointF> resolution;
};

namespace {

enum class Family { Qt, Magick, Own, Raw, None };

// How much of a file the ImageMagick formats' header is read from; past it only a file whose
// header ImageMagick cannot read from its head alone (SGI, PICT) is read whole for it, and
// only up to the second bound.
constexpr qint64 kMagickHeadBytes = 1 << 20;
constexpr qint64 kMagickWholeHeaderBytes = 64 << 20;
constexpr qint64 kWholeFileLimitBytes = qint64(kPictureMemoryLimitMiB) << 20;

Family familyOf(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Png:
    case PictureFormat::Gif:
    case PictureFormat::Tiff:
    case PictureFormat::WebP:
    case PictureFormat::WindowsBmp:
        return Family::Qt;
    case PictureFormat::Jpeg2000:
    case PictureFormat::Photoshop:
    case PictureFormat::ApplePict:
    case PictureFormat::SiliconGraphics:
    case PictureFormat::Targa:
        return Family::Magick;
    case PictureFormat::MayaIff:
    case PictureFormat::MacPaint:
        return Family::Own;
    case PictureFormat::CameraRaw:
        return Family::Raw;
    case PictureFormat::Unknown:
        break;
    }
    return Family::None;
}

QByteArray qtFormatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Png: return "png";
    case PictureFormat::Gif: return "gif";
    case PictureFormat::Tiff: return "tiff";
    case PictureFormat::WebP: return "webp";
    case PictureFormat::WindowsBmp: return "bmp";
    case PictureFormat::Targa: return "tga";
    default: return QByteArray();
    }
}

// The formats whose files Exiv2 reads metadata from.
bool carriesMetadata(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Png:
    case PictureFormat::Tiff:
    case PictureFormat::WebP:
    case PictureFormat::Jpeg2000:
    case PictureFormat::Photoshop:
    case PictureFormat::CameraRaw:
        return true;
    default:
        return false;
    }
}

// The formats whose decoders do not apply the orientation that the file's EXIF gives.
bool orientedByUs(PictureFormat format)
{
    return format == PictureFormat::Png || format == PictureFormat::WebP || format == PictureFormat::Jpeg2000
        || format == PictureFormat::Photoshop;
}

// An EXIF orientation (1 to 8) applied to a picture as stored, the way Qt's readers do.
QImage oriented(QImage image, int orientation)
{
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.mirrored(false, true).transformed(QTransform().rotate(90));
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

int depthOfQtFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return 8;
    case QImage::Format_Grayscale16:
        return 16;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_A2BGR30_Premultiplied:
        return 32;
    case QImage::Format_RGBX64:
        return 48;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return 64;
    default:
        return 24;
    }
}

// The EXIF orientation (1 to 8) that Qt's reader turns into `transformation`.
int orientationOf(QImageIOHandler::Transformations transformation)
{
    switch (int(transformation)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

bool swapsSides(QImageIOHandler::Transformations transformation)
{
    return transformation & QImageIOHandler::TransformationRotate90;
}

// The program's pictures are opaque: anything transparent is laid on white.
QImage opaque(const QImage& image)
{
    if (image.isNull())
        return image;
    if (!image.hasAlphaChannel())
        return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    QImage result(image.size(), QImage::Format_RGB32);
    if (result.isNull())
        return result;
    result.setDotsPerMeterX(image.dotsPerMeterX());
    result.setDotsPerMeterY(image.dotsPerMeterY());
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(0, 0, image);
    painter.end();
    return result;
}

// Qt's JPEG and BMP readers fill what a cut-off file lacks with grey or black and still call
// the picture read. The JPEG reader takes its bytes in blocks, so a short last block is
// normal; only a call for more at the very end means the scan data ran out before its end
// marker. The BMP reader asks for exactly the rows it needs.
bool cutOffBy(PictureFormat format, const ProgressDevice& device)
{
    switch (format) {
    case PictureFormat::Jpeg: return device.readAtEnd();
    case PictureFormat::WindowsBmp: return device.shortRead();
    default: return false;
    }
}

// A picture as its file holds it, in the formats the writers take: 8-bit colour with alpha
// as Format_ARGB32, 16-bit samples as Format_RGBA64 or Format_RGBX64, 16-bit grey as
// Format_Grayscale16 or, with a grey profile, as sRGB at 16 bits. Null when its memory
// cannot be had.
QImage keptPixels(const QImage& picture, const QByteArray& greyProfile)
{
    const bool deep = holdsDeepSamples(picture.format());
    if (picture.hasAlphaChannel())
        return picture.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    if (picture.format() == QImage::Format_Grayscale16)
        return ColorRule::deepGreyToSrgb(picture, greyProfile);
    return picture.convertToFormat(QImage::Format_RGBX64);
}

QSize fitted(QSize bounds, QSize box)
{
    if (!box.isValid() || box.isEmpty())
        return bounds;
    if (bounds.width() <= box.width() && bounds.height() <= box.height())
        return bounds;
    QSize size = bounds.scaled(box, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

} // namespace

PictureImporter::PictureImporter() : details_(std::make_unique<Details>())
{
    ensurePictureLimits();
}

PictureImporter::PictureImporter(const QString& path) : PictureImporter()
{
    openFile(path);
}

PictureImporter::~PictureImporter() = default;

void PictureImporter::reset()
{
    path_.clear();
    source_.clear();
    error_ = CannotOpenFile;
    format_ = PictureFormat::Unknown;
    head_.clear();
    bytes_.clear();
    qtFormat_.clear();
    bounds_ = QSize();
    swapsSides_ = false;
    orientation_ = 1;
    qtOrientation_ = 1;
    magickOriented_ = false;
    tooLarge_ = false;
    depth_ = 0;
    storedSamples_.reset();
    frameCount_ = 1;
    magickResolution_.reset();
    aborted_ = false;
    details_ = std::make_unique<Details>();
}

PictureImporter::Details& PictureImporter::details()
{
    return *details_;
}

bool PictureImporter::openFile(const QString& path, const QString& readFrom)
{
    reset();
    path_ = path;
    source_ = readFrom.isEmpty() ? path : readFrom;
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source_))
        return false;
    head_ = file.read(PictureSniffer::kHeadSize);
    // The name tells the formats without a signature of their own.
    format_ = PictureSniffer::format(file, path);
    file.close();
    if (format_ == PictureFormat::Unknown) {
        error_ = NotAPicture;
        return false;
    }
    bool read = false;
    switch (familyOf(format_)) {
    case Family::Qt: read = readQtHeader(); break;
    case Family::Magick: read = readMagickHeader(); break;
    case Family::Own: read = readOwnHeader(); break;
    case Family::Raw: read = readRawHeader(); break;
    case Family::None: break;
    }
    if (read && orientedByUs(format_) && !magickOriented_) {
        // Read here already, as the orientation decides the bounds; kept for the metadata.
        Details& d = details();
        d.metadataRead = true;
        d.metadata = MetadataReader::read(source_);
        orientation_ = d.metadata.orientation;
        if (orientation_ < 1 || orientation_ > 8)
            orientation_ = 1;
        if (orientation_ >= 5) {
            swapsSides_ = true;
            bounds_.transpose();
        }
    }
    // Every decoder, Qt's as well, is held to the size the file states before it takes memory.
    if (read && !withinLimits(bounds_))
        read = false;
    error_ = read && !bounds_.isEmpty() ? NoError : tooLarge_ ? TooLarge : DamagedHeader;
    if (error_ != NoError)
        bounds_ = QSize();
    return error_ == NoError;
}

bool PictureImporter::readQtHeader()
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source_))
        return false;
    const QByteArray name = qtFormatName(format_);
    QImageReader reader(&file, name);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return false;
    swapsSides_ = swapsSides(reader.transformation());
    qtOrientation_ = orientationOf(reader.transformation());
    if (swapsSides_)
        size.transpose();
    qtFormat_ = name;
    bounds_ = size;
    // A GIF is a palette picture whatever Qt answers before decoding; PNG and TIFF state
    // their stored bits, which Qt widens to the format it decodes into.
    depth_ = format_ == PictureFormat::Gif ? 8 : depthOfQtFormat(reader.imageFormat());
    if (format_ == PictureFormat::Png) {
        if (const auto bits = PictureHeaders::pngBitsPerPixel(head_))
            depth_ = *bits;
    }
    if (format_ == PictureFormat::Gif || format_ == PictureFormat::WebP)
        frameCount_ = qMax(1, reader.imageCount());
    // TIFF pages are counted from the file's directories: Qt's reader loses its place when
    // asked for a count.
    if (format_ == PictureFormat::Tiff) {
        if (const auto facts = PictureHeaders::tiffFacts(file)) {
            frameCount_ = facts->pages;
            if (facts->bitsPerPixel > 0)
                depth_ = facts->bitsPerPixel;
        }
    }
    return true;
}

bool PictureImporter::loadBytes()
{
    if (!bytes_.isEmpty())
        return true;
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source_))
        return false;
    if (file.size() > kWholeFileLimitBytes) {
        tooLarge_ = true;
        return false;
    }
    // What the file holds, not the limit: QIODevice::read() sizes its buffer to what it is
    // asked for before it reads.
    bytes_ = file.read(std::min<qint64>(file.size(), kWholeFileLimitBytes));
    return !bytes_.isEmpty();
}

bool PictureImporter::withinLimits(QSize size)
{
    // Qt decodes pictures of more than 8 bits a channel at 16; LibRaw develops at four 16-bit
    // channels a pixel.
    const bool wide = familyOf(format_) == Family::Raw || (!qtFormat_.isEmpty() && depth_ > 32);
    const bool within = pictureWithinLimits(size, wide ? 8 : 4);
    if (!within)
        tooLarge_ = true;
    return within;
}

bool PictureImporter::readMagickHeader()
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source_))
        return false;
    const qint64 fileSize = file.size();
    if (fileSize > kWholeFileLimitBytes) {
        tooLarge_ = true;
        return false;
    }
    const QByteArray head = file.read(kMagickHeadBytes);
    file.close();
    const auto stated = PictureHeaders::magickDimensions(format_, head);
    if (stated && !withinLimits(stated->size))
        return false;
    const QByteArray coder = PictureSniffer::magickCoder(format_, head_);
    const bool whole = fileSize <= head.size();
    if (whole)
        bytes_ = head;
    auto header = MagickCodec::ping(head, coder);
    if (!header && !whole && fileSize <= kMagickWholeHeaderBytes && loadBytes())
        header = MagickCodec::ping(bytes_, coder);
    if (!header && !whole && stated) {
        // Only what the header states; ImageMagick gives the rest when it decodes.
        bounds_ = stated->size;
        depth_ = stated->depth;
        return true;
    }
    if (!header) {
        // Qt's Targa reader stands in for files ImageMagick refuses.
        bytes_.clear();
        return format_ == PictureFormat::Targa && readQtHeader();
    }
    bounds_ = header->size;
    depth_ = header->depth;
    storedSamples_ = StoredSamples{header->alpha, header->inks, header->deep};
    magickResolution_ = QPointF(header->xResolution, header->yResolution);
    // An orientation ImageMagick applies itself is not applied again.
    magickOriented_ = header->orientation != 1;
    return true;
}

bool PictureImporter::readOwnHeader()
{
    if (format_ == PictureFormat::MacPaint) {
        bounds_ = QSize(MacPaintReader::kWidth, MacPaintReader::kHeight);
        depth_ = 1;
        return true;
    }
    const auto header = MayaIffReader::readHeader(head_);
    if (!header)
        return false;
    bounds_ = header->size;
    depth_ = (header->alpha ? 4 : 3) * header->bitsPerChannel;
    storedSamples_ = StoredSamples{header->alpha, false, header->bitsPerChannel > 8};
    return true;
}

bool PictureImporter::readRawHeader()
{
    bounds_ = rawPictureSize(source_);
    depth_ = 24;
    return !bounds_.isEmpty();
}

void PictureImporter::close()
{
    reset();
}

bool PictureImporter::report(double fraction)
{
    if (!reportsProgress_ || aborted_)
        return aborted_;
    // Decoders that work in passes start each pass from 0; the part done never goes back.
    reported_ = qMax(reported_, qBound(0.0, fraction, 1.0));
    if (progressUpdatePercent(reported_))
        aborted_ = true;
    return aborted_;
}

QImage PictureImporter::makePicture(QSize size)
{
    if (error_ != NoError)
        return QImage();
    const bool scaled = size.isValid() && !size.isEmpty() && size != bounds_;
    if (scaled && size.width() <= bounds_.width() && size.height() <= bounds_.height()) {
        // A JPEG made smaller is decoded reduced by libjpeg itself: the pixels Qt's reader
        // gives, without its small reads.
        QImage reduced = reducedJpeg(size, true);
        if (!reduced.isNull())
            return reduced;
    }
    QSize storedScale;
    if (scaled && !qtFormat_.isEmpty()) {
        storedScale = size;
        if (swapsSides_)
            storedScale.transpose();
    }
    QImage picture = decode(storedScale);
    // The whole picture carries the resolution the file states (72 where it states none),
    // which the decoders leave at the screen's when they find none of their own, and take
    // from JFIF alone in a JPEG: every writer that keeps the picture's own resolution keeps it.
    if (!scaled && !picture.isNull()) {
        const QPointF resolution = fileResolution().value_or(QPointF(72, 72));
        picture.setDotsPerMeterX(dotsPerMetreOf(resolution.x()));
        picture.setDotsPerMeterY(dotsPerMetreOf(resolution.y()));
    }
    // Callers size their pictures by the bounds; a damaged file whose pixels disagree with
    // its header (a GIF screen wider than its frame) is brought to them as well.
    const QSize target = scaled ? size : bounds_;
    if (picture.isNull() || picture.size() == target)
        return picture;
    return picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage PictureImporter::makeReducedPicture(QSize minimum, const SpreadWork& spread)
{
    if (error_ != NoError)
        return QImage();
    QImage picture = reducedJpeg(minimum, false, spread);
    return picture.isNull() ? makePicture() : picture;
}

QImage PictureImporter::makeScaledPicture(QSize box)
{
    if (error_ != NoError)
        return QImage();
    return makePicture(fitted(bounds_, box));
}

QImage PictureImporter::reducedJpeg(QSize size, bool exact, const SpreadWork& spread)
{
    if (format_ != PictureFormat::Jpeg || qtFormat_.isEmpty() || reportsProgress_ || !size.isValid())
        return QImage();
    QSize stored = size;
    if (swapsSides_)
        stored.transpose();
    QImage picture = JpegReducedDecoder::decode(source_, stored, spread);
    if (picture.isNull())
        return picture;
    // Scaled as stored, then turned upright: the same steps, and so the same pixels, as
    // Qt's reader scaling a decode it reduced itself.
    if (exact && picture.size() != stored)
        picture = picture.scaled(stored, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int orientation = orientation_ != 1 ? orientation_ : qtOrientation_;
    return orientation != 1 ? oriented(std::move(picture), orientation) : picture;
}

QImage PictureImporter::decode(QSize storedScale)
{
    aborted_ = false;
    reported_ = 0.0;
    if (reportsProgress_)
        progressOpen();
    QImage picture;
    if (!qtFormat_.isEmpty())
        picture = decodeWithQt(storedScale);
    else if (familyOf(format_) == Family::Magick)
        picture = decodeWithMagick();
    else if (familyOf(format_) == Family::Raw)
        picture = decodeRaw();
    else
        picture = decodeOwn();
    if (!picture.isNull() && orientation_ != 1)
        picture = oriented(std::move(picture), orientation_);
    if (!aborted_ && !picture.isNull())
        report(1.0);
    if (reportsProgress_)
        progressClose();
    if (aborted_)
        return QImage();
    // Qt's readers give grey with alpha as colour: its grey profile is applied here. (What
    // ImageMagick reads comes already made sRGB.)
    if (!qtFormat_.isEmpty() && picture.hasAlphaChannel())
        picture = ColorRule::seeThroughGreyToSrgb(picture, iccProfile());
    if (keepsStoredPixels_ && (picture.hasAlphaChannel() || holdsDeepSamples(picture.format())))
        return keptPixels(picture, picture.format() == QImage::Format_Grayscale16 ? iccProfile() : QByteArray());
    // Grey pictures leave the importer as sRGB, as every other model does (see ColorRule).
    if (picture.format() == QImage::Format_Grayscale8 || picture.format() == QImage::Format_Grayscale16)
        picture = ColorRule::greyToSrgb(picture, iccProfile());
    return opaque(picture);
}

QImage PictureImporter::decodeWithQt(QSize storedScale)
{
    if (std::optional<QImage> inks = decodeInks(storedScale))
        return *inks;
    if (format_ == PictureFormat::Tiff && !storedScale.isValid()) {
        std::function<bool(double)> progress;
        if (reportsProgress_) {
            report(0.0);
            progress = [this](double fraction) { return report(fraction); };
        }
        if (std::optional<QImage> plain = readPlainTiff(source_, progress))
            return *plain;
        if (keepsStoredPixels_) {
            if (std::optional<QImage> clear = readUnassociatedAlphaTiff(source_, progress))
                return *clear;
        }
    }
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source_))
        return QImage();
    ProgressDevice::Report progress;
    if (reportsProgress_) {
        report(0.0);
        progress = [this](double fraction) { return report(fraction); };
    }
    ProgressDevice device(&file, progress);
    QImageReader reader(&device, qtFormat_);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (storedScale.isValid())
        reader.setScaledSize(storedScale);
    // The decoder fills an image of the size and format it will make when it is given one;
    // Qt's own allocation limit does not apply to it, so the bound is checked here again.
    // Kept at 16 bits, any deep picture ends as 8 bytes a pixel (16-bit grey made sRGB).
    const QSize made = storedScale.isValid() ? storedScale : reader.size();
    const bool keptDeep = keepsStoredPixels_ && holdsDeepSamples(reader.imageFormat());
    if (!pictureWithinLimits(made, depth_ > 32 || keptDeep ? 8 : 4))
        return QImage();
    QImage picture = largeImage(made, reader.imageFormat());
    if (!reader.read(&picture) || cutOffBy(format_, device))
        return QImage();
    return picture;
}

std::optional<QImage> PictureImporter::decodeInks(QSize storedScale)
{
    if (!storedAsInks(source_, format_))
        return std::nullopt;
    InkPictures::Progress progress;
    if (reportsProgress_) {
        report(0.0);
        progress = [this](double fraction) { return report(fraction); };
    }
    const QByteArray profile = iccProfile();
    std::optional<QImage> picture = format_ == PictureFormat::Jpeg
        ? InkPictures::readJpeg(source_, storedScale, profile, progress)
        : InkPictures::readTiff(source_, profile, progress, keepsStoredPixels_);
    // Qt's reader turns a JPEG upright itself; this one is turned here the same way.
    if (picture && !picture->isNull() && qtOrientation_ != 1)
        *picture = oriented(std::move(*picture), qtOrientation_);
    return picture;
}

QImage PictureImporter::decodeWithMagick()
{
    if (!loadBytes())
        return QImage();
    MagickCodec::Monitor monitor;
    if (reportsProgress_) {
        report(0.0);
        monitor = [this](double fraction) { return report(fraction); };
    }
    const auto picture = MagickCodec::decode(bytes_, PictureSniffer::magickCoder(format_, head_), monitor,
                                             keepsStoredPixels_);
    if (!picture)
        return QImage();
    details().magickIcc = picture->header.iccProfile;
    return picture->image;
}

QImage PictureImporter::decodeRaw()
{
    report(0.0);
    // Neutral settings: no white balance, multipliers and brightness unchanged.
    int width = 0;
    int height = 0;
    return OpenRawImage(source_, width, height, RawWhiteBalanceNone, 1.0, 1.0, 1.0);
}

QImage PictureImporter::decodeOwn()
{
    if (!loadBytes())
        return QImage();
    report(0.0);
    return format_ == PictureFormat::MacPaint ? MacPaintReader::read(bytes_) : MayaIffReader::read(bytes_);
}

int PictureImporter::quality()
{
    if (error_ != NoError)
        return 0;
    Details& d = details();
    if (d.quality)
        return *d.quality;
    int quality = 1024;
    QFile file;
    const bool open = PictureSniffer::openRegularFile(file, source_);
    if (format_ == PictureFormat::Jpeg) {
        // The inverse of the export's mapping of 0-1024 onto Qt's 0-100.
        const auto ijg = open ? PictureHeaders::jpegQuality(file) : std::nullopt;
        quality = ijg ? qRound(*ijg * 1024.0 / 100.0) : 768;
    } else if (format_ == PictureFormat::Jpeg2000) {
        quality = open && PictureHeaders::jpeg2000Reversible(file) ? 1024 : 768;
    } else if (format_ == PictureFormat::WebP) {
        quality = PictureHeaders::webpLossless(head_) ? 1024 : 768;
    }
    d.quality = quality;
    return quality;
}

std::optional<ImageDescription> PictureImporter::imageDescription()
{
    if (error_ != NoError)
        return std::nullopt;
    ImageDescription description;
    description.codecType = pictureCodecType(format_);
    description.codecName = pictureCodecName(format_);
    const Family family = familyOf(format_);
    description.vendor = !qtFormat_.isEmpty() ? QStringLiteral("Qt")
        : family == Family::Magick           ? QStringLiteral("ImageMagick")
                                             : QStringLiteral("Kelvara");
    description.fileType = fileType();
    description.depth = depth_;
    description.width = bounds_.width();
    description.height = bounds_.height();
    description.spatialQuality = quality();
    description.frameCount = frameCount_;

    const std::optional<QPointF> resolution = fileResolution();
    if (resolution) {
        description.horizontalResolution = resolution->x();
        description.verticalResolution = resolution->y();
    }
    return description;
}

const MetadataReader::Result& PictureImporter::metadata()
{
    Details& d = details();
    if (!d.metadataRead && error_ == NoError) {
        d.metadataRead = true;
        if (carriesMetadata(format_))
            d.metadata = MetadataReader::read(source_);
    }
    return d.metadata;
}

std::optional<QPointF> PictureImporter::tagResolution()
{
    const MetadataReader::Result& tags = metadata();
    if (!tags.xResolution)
        return std::nullopt;
    return QPointF(*tags.xResolution, tags.yResolution.value_or(*tags.xResolution));
}

std::optional<QPointF> PictureImporter::fileResolution()
{
    Details& d = details();
    if (d.resolutionRead)
        return d.resolution;
    d.resolutionRead = true;
    std::optional<QPointF> resolution;
    QFile file;
    const bool open = PictureSniffer::openRegularFile(file, source_);
    // Each place read in turn: one that states nothing a picture could (see StatedResolution)
    // leaves the next its say.
    const auto take = [&](std::optional<QPointF> read) {
        if (!resolution)
            resolution = statedResolution(read);
    };
    switch (format_) {
    case PictureFormat::Jpeg:
        // Cameras and editors keep EXIF's resolution up to date; many tools write JFIF with an
        // aspect ratio only, or leave it at 72 whatever the picture is meant for.
        take(tagResolution());
        if (!resolution && open)
            take(PictureHeaders::jpegResolution(file));
        // A file saved by an editor may state it only among its Photoshop resources.
        if (!resolution && open)
            take(PictureHeaders::resourceResolution(PictureHeaders::jpegImageResources(file)));
        break;
    case PictureFormat::Png:
        if (open)
            take(PictureHeaders::pngResolution(file));
        take(tagResolution());
        break;
    case PictureFormat::WindowsBmp:
        take(PictureHeaders::bmpResolution(head_));
        break;
    case PictureFormat::Tiff:
    case PictureFormat::WebP:
        take(tagResolution());
        break;
    case PictureFormat::Jpeg2000:
        // ImageMagick's reader leaves the resolution box unread.
        if (open)
            take(PictureHeaders::jpeg2000Resolution(file));
        break;
    default:
        break;
    }
    // What ImageMagick read of a file it decodes.
    if (magickResolution_)
        take(QPointF(std::round(magickResolution_->x() * 10) / 10.0, std::round(magickResolution_->y() * 10) / 10.0));
    // The stored picture's sides: the upright one is turned a quarter from them.
    if (resolution && swapsSides_)
        resolution = resolution->transposed();
    d.resolution = resolution;
    return resolution;
}

QByteArray PictureImporter::metadataBlock()
{
    return metadata().exifBlock;
}

MetadataItems PictureImporter::metadataItems()
{
    return metadata().items;
}

QByteArray PictureImporter::iptcBlock()
{
    return metadata().iptcBlock;
}

QByteArray PictureImporter::xmpPacket()
{
    return metadata().xmpPacket;
}

PictureTags PictureImporter::tags()
{
    const MetadataReader::Result& read = metadata();
    return {read.exifBlock, read.iptcBlock, read.xmpPacket};
}

QByteArray PictureImporter::iccProfile()
{
    if (error_ != NoError)
        return QByteArray();
    if (familyOf(format_) == Family::Magick && qtFormat_.isEmpty()) {
        Details& d = details();
        if (!d.magickIcc && loadBytes()) {
            const auto picture = MagickCodec::decode(bytes_, PictureSniffer::magickCoder(format_, head_));
            d.magickIcc = picture ? picture->header.iccProfile : QByteArray();
        }
        if (d.magickIcc && !d.magickIcc->isEmpty())
            return *d.magickIcc;
    }
    return metadata().iccProfile;
}

} // namespace kelvara
