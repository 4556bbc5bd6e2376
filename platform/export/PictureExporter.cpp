#include "platform/export/PictureExporter.h"

#include "platform/export/Jpeg2000Boxes.h"
#include "platform/export/JpegWriter.h"
#include "platform/export/MacPaintWriter.h"
#include "platform/export/MagickEncoder.h"
#include "platform/export/MayaIffWriter.h"
#include "platform/export/MetadataWriter.h"
#include "platform/export/PictureTransforms.h"
#include "platform/export/TiffWriter.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/pictures/StatedResolution.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QtEndian>

namespace kelvara {

namespace {

// What each row's writer does with alpha, 16-bit and grey pixels.
struct PixelSupport {
    bool alpha;
    bool deep;
    bool grey;
};

PixelSupport pixelSupport(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Jpeg:
        return {false, false, true};
    case ExportFormat::Png:
    case ExportFormat::Tiff:
        return {true, true, true};
    case ExportFormat::Jpeg2000:
    case ExportFormat::SiliconGraphics:
        return {true, true, false};
    case ExportFormat::Photoshop:
        // Readers take a Photoshop file's merged picture as laid on white where it is clear,
        // which ImageMagick's writer does not do: the picture is laid on white here instead.
        return {false, true, false};
    case ExportFormat::Targa:
    case ExportFormat::MayaIff:
        return {true, false, false};
    case ExportFormat::WindowsBmp:
    case ExportFormat::ApplePict:
    case ExportFormat::MacPaint:
        break;
    }
    return {false, false, false};
}

// The samples a file of a row holds of a picture (see ExportOptions::depth).
struct FileSamples {
    bool alpha;
    bool deep;
    bool grey;
};

// Whether `depth`, a source's bits per pixel, names opaque 8- or 16-bit colour.
bool opaqueColourDepth(int depth)
{
    return depth == 24 || depth == 48;
}

FileSamples fileSamples(ExportFormat format, const QImage& picture, const ExportOptions& options)
{
    const PixelSupport support = pixelSupport(format);
    FileSamples samples;
    samples.alpha = support.alpha && picture.hasAlphaChannel() && !opaqueColourDepth(options.depth);
    samples.deep = support.deep && holdsDeepSamples(picture.format());
    samples.grey = support.grey && !samples.alpha
        && (picture.format() == QImage::Format_Grayscale16 || (options.depth > 0 && options.depth <= 8));
    return samples;
}

// The resolution the file gets: the options', else the picture's own.
QSize fileDotsPerMeter(const QImage& picture, const ExportOptions& options)
{
    if (isStatedResolution(options.horizontalResolution) && isStatedResolution(options.verticalResolution))
        return {dotsPerMetreOf(options.horizontalResolution), dotsPerMetreOf(options.verticalResolution)};
    return {picture.dotsPerMeterX(), picture.dotsPerMeterY()};
}

// The same pixels under a resolution and colour space of their own. A QImage that shares its
// pixels with another copies all of them when only its metadata is set, 100 MB for a camera
// picture; this one reads them where they are, and copies them only if written to.
QImage withOwnMetadata(const QImage& image)
{
    if (image.isNull() || image.isDetached())
        return image;
    auto* owner = new QImage(image);
    QImage view(owner->constBits(), image.width(), image.height(), image.bytesPerLine(), image.format(),
                [](void* held) { delete static_cast<QImage*>(held); }, owner);
    if (view.isNull()) {
        delete owner;
        return image;
    }
    view.setColorTable(image.colorTable());
    view.setColorSpace(image.colorSpace());
    view.setDotsPerMeterX(image.dotsPerMeterX());
    view.setDotsPerMeterY(image.dotsPerMeterY());
    view.setOffset(image.offset());
    for (const QString& key : image.textKeys())
        view.setText(key, image.text(key));
    return view;
}

// The pixels as the file will hold them: alpha and 16-bit samples where the picture has them
// and the format holds them, else composed over white and 8 bits; grey for a grey source where
// the format stores grey; the resolution of the options; no colour space, so Qt's writers add
// no profile of their own.
QImage preparedPixels(ExportFormat format, const QImage& picture, const ExportOptions& options)
{
    const FileSamples samples = fileSamples(format, picture, options);
    QImage pixels;
    if (samples.alpha)
        pixels = picture.convertToFormat(samples.deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    else if (picture.hasAlphaChannel())
        pixels = laidOnWhite(picture, samples.deep);
    else
        pixels = picture.convertToFormat(samples.deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    if (samples.grey && samples.deep && picture.format() == QImage::Format_Grayscale16)
        pixels = picture; // as it is: a round trip through colour is not exact
    else if (samples.grey && (picture.format() == QImage::Format_Grayscale16 || pixels.allGray()))
        pixels = pixels.convertToFormat(samples.deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    pixels = withOwnMetadata(pixels);
    pixels.setColorSpace(QColorSpace());
    const QSize dpm = fileDotsPerMeter(picture, options);
    pixels.setDotsPerMeterX(dpm.width());
    pixels.setDotsPerMeterY(dpm.height());
    return pixels;
}

QByteArray encodeWithQt(const QImage& pixels, const char* format, int quality, int compression)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (compression >= 0)
        writer.setCompression(compression);
    if (!writer.write(pixels))
        return {};
    return bytes;
}

const char* magickCoder(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Jpeg2000:
        return "JP2";
    case ExportFormat::Photoshop:
        return "PSD";
    case ExportFormat::ApplePict:
        return "PICT";
    case ExportFormat::SiliconGraphics:
        return "SGI";
    case ExportFormat::Targa:
        return "TGA";
    default:
        return nullptr;
    }
}

// The rows whose profile and EXIF go in through Exiv2 after encoding.
bool metadataByExiv2(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Jpeg:
    case ExportFormat::Jpeg2000:
    case ExportFormat::Photoshop:
    case ExportFormat::Png:
        return true;
    default:
        return false;
    }
}

QByteArray encodePixels(ExportFormat format, const QImage& pixels, const ExportOptions& options,
                        const QByteArray& profile, double hDpi, double vDpi)
{
    const int quality = libraryQuality(format, effectiveQuality(format, options.quality));
    switch (format) {
    case ExportFormat::Jpeg:
        return JpegWriter::encode(pixels, quality, options.chromaSampling);
    case ExportFormat::WindowsBmp:
        return encodeWithQt(pixels, "bmp", -1, -1);
    case ExportFormat::Png:
        return encodeWithQt(pixels, "png", -1, -1);
    case ExportFormat::MayaIff:
        return MayaIffWriter::encode(pixels, pixels.hasAlphaChannel());
    case ExportFormat::MacPaint:
        return MacPaintWriter::encode(pixels);
    case ExportFormat::ApplePict:
        // PICT keeps a profile only when ImageMagick puts it in while encoding.
        return MagickEncoder::encode(pixels, "PICT", -1, hDpi, vDpi, profile);
    default:
        return MagickEncoder::encode(pixels, magickCoder(format), quality, hDpi, vDpi, {});
    }
}

// A version 2 PICT file: a 512-byte preamble, size and frame, then the version opcode.
bool isPict(const QByteArray& bytes)
{
    return bytes.size() > 530 && bytes.mid(522, 4) == QByteArray("\x00\x11\x02\xFF", 4);
}

// Whole pixels per inch of a resolution in dots per metre, as the writers state it.
int wholePixelsPerInch(int dotsPerMetre)
{
    return qRound(dotsPerMetre * 0.0254);
}

// An EXIF resource's TIFF structure (its first directory's XResolution and YResolution, whole
// pixels per inch) stating `dotsPerMetre`, in place: nothing moves, so every offset in it stays
// true. A unit of centimetres becomes inches. What cannot be read is left as it was.
void stateExifResolution(char* tiff, qsizetype size, QSize dotsPerMetre)
{
    if (size < 8 || !(qstrncmp(tiff, "II", 2) == 0 || qstrncmp(tiff, "MM", 2) == 0))
        return;
    const bool little = tiff[0] == 'I';
    const auto get16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at);
    };
    const auto get32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at);
    };
    const auto put16 = [&](qsizetype at, quint16 value) {
        little ? qToLittleEndian(value, tiff + at) : qToBigEndian(value, tiff + at);
    };
    const auto put32 = [&](qsizetype at, quint32 value) {
        little ? qToLittleEndian(value, tiff + at) : qToBigEndian(value, tiff + at);
    };
    const qsizetype ifd = get32(4);
    if (ifd < 8 || ifd + 2 > size)
        return;
    const int entries = get16(ifd);
    for (int i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        const quint16 tag = get16(entry);
        const quint16 type = get16(entry + 2);
        const quint32 count = get32(entry + 4);
        if ((tag == 0x011a || tag == 0x011b) && type == 5 && count == 1) {
            const qsizetype value = get32(entry + 8);
            if (value < 8 || value + 8 > size)
                continue;
            put32(value, quint32(wholePixelsPerInch(tag == 0x011a ? dotsPerMetre.width() : dotsPerMetre.height())));
            put32(value + 4, 1);
        } else if (tag == 0x0128 && type == 3 && count == 1 && get16(entry + 8) == 3) {
            put16(entry + 8, 2);
        }
    }
}

// The block with every ResolutionInfo resource stating `dotsPerMetre` (16.16 pixels per inch;
// the units it is shown in stay as they were), and with it the EXIF a Photoshop file keeps
// in a resource of its own.
QByteArray withResolutionInfo(const QByteArray& block, QSize dotsPerMetre)
{
    constexpr quint16 resolutionInfo = 0x03ed;
    constexpr quint16 exifData = 0x0422;
    const auto fixed = [](int dpm) {
        return quint32(qMin<qint64>(qint64(wholePixelsPerInch(dpm)) << 16, 0xffffffff));
    };
    QByteArray out;
    qsizetype read = 0;
    for (const auto& resource : PictureHeaders::imageResources(block)) {
        read += resource.whole.size();
        QByteArray whole = resource.whole;
        // Signature, id, the name padded to even, the size: then the data.
        const qsizetype dataAt = 6 + ((quint8(whole[6]) + 2) & ~1) + 4;
        if (resource.id == resolutionInfo && resource.data.size() >= 16) {
            qToBigEndian(fixed(dotsPerMetre.width()), whole.data() + dataAt);
            qToBigEndian(fixed(dotsPerMetre.height()), whole.data() + dataAt + 8);
        } else if (resource.id == exifData) {
            // Some writers lead it with the name a JPEG's EXIF segment has.
            const qsizetype tiffAt = resource.data.startsWith(QByteArray("Exif\0\0", 6)) ? dataAt + 6 : dataAt;
            stateExifResolution(whole.data() + tiffAt, dataAt + resource.data.size() - tiffAt, dotsPerMetre);
        }
        out += whole;
    }
    return out + block.mid(read);
}

// The source's image resources as a file of the row carries them. A resolution the file is
// given anew (Image Size, the batch's own) is stated in their ResolutionInfo too, so no reader
// finds the old one there. A Photoshop file leaves out those of no data: ImageMagick, and so
// the program's own importer, refuses such a file, and they hold nothing to carry.
QByteArray carriedResources(ExportFormat format, const QImage& picture, const ExportOptions& options)
{
    QByteArray block = options.imageResources;
    if (block.isEmpty())
        return block;
    if (format == ExportFormat::Photoshop) {
        QByteArray kept;
        qsizetype read = 0;
        for (const auto& resource : PictureHeaders::imageResources(block)) {
            read += resource.whole.size();
            if (!resource.data.isEmpty())
                kept += resource.whole;
        }
        block = kept + block.mid(read);
    }
    const QSize written = fileDotsPerMeter(picture, options);
    if (wholePixelsPerInch(written.width()) != wholePixelsPerInch(picture.dotsPerMeterX())
        || wholePixelsPerInch(written.height()) != wholePixelsPerInch(picture.dotsPerMeterY()))
        block = withResolutionInfo(block, written);
    return block;
}

// A TIFF as the file will hold it; libtiff converts the picture's rows a band at a time, so
// nothing here copies its pixels.
TiffWriter::Content tiffContent(const QImage& picture, const ExportOptions& options)
{
    const ExportCapabilities can = exportCapabilities(ExportFormat::Tiff);
    ColorRule::FileColors colors = ColorRule::forFile(picture, options.iccProfile, options.chosenProfile,
                                                      can.iccProfile && options.embedProfile);
    const FileSamples samples = fileSamples(ExportFormat::Tiff, colors.pixels, options);
    TiffWriter::Content content;
    content.picture = std::move(colors.pixels);
    content.samples = TiffWriter::samplesFor(content.picture, samples.alpha, samples.grey);
    content.bitsPerSample = samples.deep ? 16 : 8;
    const QSize dpm = fileDotsPerMeter(picture, options);
    content.dotsPerMeterX = dpm.width();
    content.dotsPerMeterY = dpm.height();
    content.iccProfile = colors.profile;
    MetadataWriter::Carried carried;
    carried.iccProfile = colors.profile;
    carried.exif = options.exif;
    carried.iptc = options.iptc;
    carried.xmp = options.xmp;
    carried.imageResources = carriedResources(ExportFormat::Tiff, picture, options);
    content.tags = MetadataWriter::tiffTags(carried, picture.size(), qRound(dpm.width() * 0.0254),
                                            qRound(dpm.height() * 0.0254));
    return content;
}

// A source's own segments as they are now: a file that changed since it was asked about
// gives what it holds, one that is gone or no JPEG none. A GIF's comments become comment
// segments.
QByteArray jpegOwnSegmentsOf(const QString& source)
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source))
        return {};
    const QList<QByteArray> comments = PictureHeaders::gifComments(file);
    return comments.isEmpty() ? PictureHeaders::jpegOwnSegments(file, true).bytes : JpegWriter::commentSegments(comments);
}

// Whether a file of the row carries a JPEG source's Photoshop image resources.
bool holdsImageResources(ExportFormat format)
{
    return format == ExportFormat::Jpeg || format == ExportFormat::Tiff || format == ExportFormat::Photoshop;
}

// A source's image resources as they are now (see jpegOwnSegmentsOf).
QByteArray imageResourcesOf(const QString& source)
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source))
        return {};
    return PictureHeaders::imageResourcesOf(file);
}

// A JPEG source's trailer as it is now (see jpegOwnSegmentsOf); none past the bound.
QByteArray jpegTrailerOf(const QString& source)
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, source))
        return {};
    return PictureHeaders::jpegTrailer(file, true).bytes;
}

} // namespace

SourceParts readSourceParts(const QString& source)
{
    SourceParts parts{jpegOwnSegmentsOf(source), imageResourcesOf(source), jpegTrailerOf(source)};
    QFile file;
    if (!parts.jpegTrailer.isEmpty() && PictureSniffer::openRegularFile(file, source)) {
        const PictureHeaders::JpegMultiPicture index = PictureHeaders::jpegMultiPicture(file);
        parts.jpegMultiPicture = index.segment;
        parts.multiPictureHeaderToEnd = index.headerToEnd;
    }
    return parts;
}

WrittenCheck readBackCheck(ExportFormat format, QSize size)
{
    return [format, size](const QString& temporary) {
        // Told by the row's own extension: the temporary's name tells no format.
        const QString named = QFileInfo(temporary).dir().filePath(
            QStringLiteral("written.") + QLatin1String(exportFormatRow(format).extension));
        PictureImporter importer;
        importer.openFile(named, temporary);
        const QString fault = QStringLiteral("the file written cannot be read back as a picture");
        // A picture past the program's own limits was read as far as its header says so.
        if (importer.error() == PictureImporter::TooLarge)
            return QString();
        if (importer.error() != PictureImporter::NoError || exportFormatOf(importer.format()) != format)
            return fault;
        // A MacPaint file is always of one size, the picture laid in it.
        const QSize read = importer.bounds();
        if (format != ExportFormat::MacPaint && read != size && read != size.transposed())
            return fault;
        return QString();
    };
}

ExportCapabilities exportCapabilities(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Jpeg:
    case ExportFormat::Tiff:
    case ExportFormat::Png:
    case ExportFormat::Photoshop:
    case ExportFormat::Jpeg2000:
        return {true, true, true};
    case ExportFormat::WindowsBmp:
        return {true, false, false};
    case ExportFormat::ApplePict:
        return {false, true, false};
    case ExportFormat::SiliconGraphics:
    case ExportFormat::MayaIff:
    case ExportFormat::Targa:
        return {false, false, false};
    case ExportFormat::MacPaint:
        return {false, false, false};
    }
    return {false, false, false};
}

StoredPixels lostBy(ExportFormat format, const StoredPixels& stored)
{
    const PixelSupport support = pixelSupport(format);
    StoredPixels lost;
    lost.transparency = stored.transparency && !support.alpha;
    lost.deepChannels = stored.deepChannels && !support.deep;
    // Every writer is handed RGB pixels (decoders make sRGB of inks): none keeps inks.
    lost.cmyk = stored.cmyk;
    lost.ownSegments = stored.ownSegments && format != ExportFormat::Jpeg;
    lost.comment = stored.comment && format != ExportFormat::Jpeg;
    lost.uncarriedSegments = stored.uncarriedSegments;
    lost.imageResources = stored.imageResources && !holdsImageResources(format);
    lost.trailer = stored.trailer && format != ExportFormat::Jpeg;
    lost.uncarriedTrailer = stored.uncarriedTrailer;
    lost.furtherPictures = stored.furtherPictures && (lost.trailer || lost.uncarriedTrailer);
    lost.unreadIptc = stored.unreadIptc && !holdsImageResources(format);
    return lost;
}

StoredPixels lostBy(ExportFormat format, const StoredPixels& stored, bool onStoredGrid)
{
    StoredPixels lost = lostBy(format, stored);
    lost.ownSegments = stored.ownSegments && (lost.ownSegments || !onStoredGrid);
    lost.imageResources = stored.imageResources && (lost.imageResources || !onStoredGrid);
    lost.trailer = stored.trailer && (lost.trailer || !onStoredGrid);
    lost.furtherPictures = stored.furtherPictures && (lost.trailer || lost.uncarriedTrailer);
    lost.unreadIptc = stored.unreadIptc && (lost.unreadIptc || !onStoredGrid);
    return lost;
}

namespace {

// The JPEG with its metadata, the source's own segments and its multi-picture index, then the
// source's trailer. All of them lie ahead of the scans: they are put into the file's Head, and
// the Head into the file where it stands, so a camera-sized file is not copied once for every
// step (each copy fresh memory the whole machine waits for).
QByteArray finishedJpeg(QByteArray encoded, const MetadataWriter::Carried& carried, QSize pixelSize, double hDpi,
                        double vDpi, const ExportOptions& options)
{
    const auto finished = [&](const QByteArray& jpeg, qint64 beyond) -> std::optional<QByteArray> {
        const auto withMetadata =
            MetadataWriter::insert(ExportFormat::Jpeg, jpeg, carried, pixelSize, hDpi, vDpi);
        if (!withMetadata)
            return std::nullopt;
        QByteArray out = JpegWriter::withSegments(*withMetadata, options.jpegSegments);
        // The index of the further pictures is true only of the trailer that holds them.
        if (!options.jpegTrailer.isEmpty() && !options.jpegMultiPicture.isEmpty())
            out = JpegWriter::withMultiPictureIndex(out, options.jpegMultiPicture, options.multiPictureHeaderToEnd,
                                                    options.jpegTrailer.size(), beyond);
        return out;
    };
    if (const auto head = JpegWriter::headOf(encoded)) {
        const auto rewritten = finished(head->bytes, head->beyond);
        if (rewritten && JpegWriter::putHead(encoded, *head, *rewritten, options.jpegTrailer))
            return encoded;
    }
    const auto whole = finished(encoded, 0);
    return whole ? *whole + options.jpegTrailer : QByteArray();
}

} // namespace

QByteArray encodePicture(ExportFormat format, const QImage& picture, const ExportOptions& options)
{
    if (picture.isNull())
        return {};
    if (format == ExportFormat::Tiff)
        return TiffWriter::encode(tiffContent(picture, options));
    const ExportCapabilities can = exportCapabilities(format);
    const ColorRule::FileColors colors = ColorRule::forFile(picture, options.iccProfile, options.chosenProfile,
                                                            can.iccProfile && options.embedProfile);
    const QImage pixels = preparedPixels(format, colors.pixels, options);
    const double hDpi = qRound(pixels.dotsPerMeterX() * 0.0254);
    const double vDpi = qRound(pixels.dotsPerMeterY() * 0.0254);
    QByteArray encoded = encodePixels(format, pixels, options, colors.profile, hDpi, vDpi);
    if (encoded.isEmpty() || !metadataByExiv2(format))
        return encoded;

    MetadataWriter::Carried carried;
    carried.iccProfile = colors.profile;
    if (can.exif) {
        carried.exif = options.exif;
        carried.iptc = options.iptc;
        carried.xmp = options.xmp;
    }
    carried.imageResources = carriedResources(format, picture, options);
    if (format == ExportFormat::Jpeg)
        return finishedJpeg(std::move(encoded), carried, pixels.size(), hDpi, vDpi, options);
    const auto withMetadata = MetadataWriter::insert(format, encoded, carried, pixels.size(), hDpi, vDpi);
    if (!withMetadata)
        return QByteArray();
    // ImageMagick's writer states no resolution in the file.
    if (format == ExportFormat::Jpeg2000 && hDpi > 0 && vDpi > 0)
        return Jpeg2000Boxes::withResolution(*withMetadata, hDpi, vDpi).value_or(QByteArray());
    return *withMetadata;
}

QString PictureExporter::CodecList()
{
    return exportCodecList();
}

bool PictureExporter::OpenExporter(const QString& type)
{
    format_ = exportFormatForType(type);
    return format_.has_value();
}

void PictureExporter::OpenExporter(ExportFormat format)
{
    format_ = format;
}

void PictureExporter::setOutputFile(const QString& path, ExistingFile existing)
{
    path_ = path;
    existing_ = existing;
}

void PictureExporter::SetResolution(double horizontal, double vertical)
{
    options_.horizontalResolution = horizontal;
    options_.verticalResolution = vertical;
}

bool PictureExporter::failWith(Error error, const QString& reason)
{
    error_ = error;
    errorString_ = reason;
    return false;
}

bool PictureExporter::Export()
{
    return encode() && commit();
}

bool PictureExporter::encode()
{
    error_ = Error::None;
    errorString_.clear();
    encoded_.clear();
    pending_.reset();
    if (!format_)
        return failWith(Error::NoFormat, QStringLiteral("No format was chosen."));
    if (picture_.isNull())
        return failWith(Error::NoPicture, QStringLiteral("There is no picture to write."));
    if (path_.isEmpty())
        return failWith(Error::NoFile, QStringLiteral("No file was given."));

    ExportOptions options = options_;
    options.exif = exifEnabled_ ? exif_ : QByteArray();
    options.iptc = exifEnabled_ ? iptc_ : QByteArray();
    options.xmp = exifEnabled_ ? xmp_ : QByteArray();
    if (sourceParts_ || !segmentsFrom_.isEmpty()) {
        const SourceParts parts = sourceParts_ ? *sourceParts_ : readSourceParts(segmentsFrom_);
        if (*format_ == ExportFormat::Jpeg) {
            options.jpegSegments = parts.jpegSegments;
            options.jpegTrailer = parts.jpegTrailer;
            options.jpegMultiPicture = parts.jpegMultiPicture;
            options.multiPictureHeaderToEnd = parts.multiPictureHeaderToEnd;
        }
        if (holdsImageResources(*format_))
            options.imageResources = parts.imageResources;
    }
    if (*format_ == ExportFormat::Tiff)
        return writeTiff(options);
    encoded_ = encodePicture(*format_, picture_, options);
    if (encoded_.isEmpty())
        return failWith(Error::Encoding, QStringLiteral("The picture could not be encoded."));
    return true;
}

bool PictureExporter::writeTiff(const ExportOptions& options)
{
    auto pending = std::make_unique<PendingFile>(path_, existing_);
    if (!pending->valid())
        return failWith(Error::Writing, pending->error());
    QString reason;
    if (!TiffWriter::write(pending->fd(), tiffContent(picture_, options), &reason, stop_)) {
        if (stop_ && *stop_)
            return failWith(Error::Stopped, QStringLiteral("stopped before %1 was written").arg(path_));
        return failWith(Error::Writing, QStringLiteral("cannot write %1: %2").arg(path_, reason));
    }
    pending_ = std::move(pending);
    return true;
}

bool PictureExporter::commit()
{
    if (!format_)
        return failWith(Error::NoFormat, QStringLiteral("No format was chosen."));
    // Nothing takes the name that the program could not open again.
    const WrittenCheck check = readBackCheck(*format_, picture_.size());
    if (pending_) {
        const bool placed = pending_->commit(check);
        const QString reason = pending_->error();
        pending_.reset();
        return placed || failWith(Error::Writing, reason);
    }
    if (encoded_.isEmpty())
        return error_ != Error::None ? false : failWith(Error::Encoding, QStringLiteral("Nothing was encoded."));
    QString reason;
    const bool written = commitFile(path_, encoded_, existing_, &reason, check);
    encoded_ = QByteArray();
    if (!written)
        return failWith(Error::Writing, reason);
    return true;
}

bool embedProfileInFile(const QString& path, const QByteArray& profile)
{
    if (profile.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    QByteArray rewritten;
    if (const auto format = MetadataWriter::insertableFormatOf(bytes)) {
        MetadataWriter::Carried carried;
        carried.iccProfile = profile;
        const auto withProfile = MetadataWriter::insert(*format, bytes, carried, {}, 0, 0);
        if (!withProfile)
            return false;
        rewritten = *withProfile;
    } else if (isPict(bytes)) {
        // PICT keeps its profile among its drawing commands, which only ImageMagick rewrites;
        // the format is lossless, so the pixels come back as they were.
        rewritten = MagickEncoder::withIccProfile(bytes, "PICT", profile);
    }
    return !rewritten.isEmpty() && commitFile(path, rewritten, ExistingFile::Replace);
}

} // namespace kelvara
