#include "platform/export/TiffWriter.h"

#include "platform/export/PictureTransforms.h"
#include "platform/runtime/AtomicFile.h"


#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

// The Exif directory's field table; libtiff exports it without declaring it.
extern "C" const TIFFFieldArray* _TIFFGetExifFields(void);

namespace kelvara::TiffWriter {

namespace {

using Directory = MetadataWriter::TiffField::Directory;

// Rows are converted a band at a time: big enough for libtiff's strips, small beside the picture.
constexpr qint64 kBandPixels = 4 * 1024 * 1024;
// Strips of about 4 MiB, as Qt's TIFF writer makes them: LZW starts afresh in every strip.
constexpr qint64 kStripBytes = 4 * 1024 * 1024;

int bandRows(const QImage& picture)
{
    return int(std::max<qint64>(1, kBandPixels / std::max(1, picture.width())));
}

// The rows [top, top + count) composed over white, as 32-bit RGB, or 64-bit for `deep`.
QImage opaqueRows(const QImage& picture, int top, int count, bool deep = false)
{
    const QImage part = picture.copy(0, top, picture.width(), count);
    if (!part.hasAlphaChannel())
        return part.convertToFormat(deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    return laidOnWhite(part, deep);
}

// Rows of 16-bit R, G, B, X words packed as 16-bit R, G, B: Qt has no 48-bit format.
QImage withoutFourthWord(const QImage& rows)
{
    QImage packed(rows.width() * 3, rows.height(), QImage::Format_Grayscale16);
    for (int y = 0; y < rows.height(); ++y) {
        const auto* from = reinterpret_cast<const quint16*>(rows.constScanLine(y));
        auto* to = reinterpret_cast<quint16*>(packed.scanLine(y));
        for (int x = 0; x < rows.width(); ++x) {
            to[3 * x] = from[4 * x];
            to[3 * x + 1] = from[4 * x + 1];
            to[3 * x + 2] = from[4 * x + 2];
        }
    }
    return packed;
}

// The rows [top, top + count) as the file stores them; 16-bit samples in the machine's order,
// which libtiff turns to the file's as it writes them.
QImage storedRows(const QImage& picture, int top, int count, Samples samples, bool deep)
{
    switch (samples) {
    case Samples::Rgba:
        return picture.copy(0, top, picture.width(), count)
            .convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    case Samples::Grey:
        if (deep && picture.format() == QImage::Format_Grayscale16)
            return picture.copy(0, top, picture.width(), count);
        return opaqueRows(picture, top, count, deep)
            .convertToFormat(deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    case Samples::Rgb:
        break;
    }
    if (deep)
        return withoutFourthWord(opaqueRows(picture, top, count, true));
    return opaqueRows(picture, top, count).convertToFormat(QImage::Format_RGB888);
}

// Where libtiff's bytes go: an open file, or a growing buffer.
struct Sink {
    int fd = -1;
    QByteArray* bytes = nullptr;
    qint64 at = 0;
    int failure = 0; // the errno of the first failed write
    QString message; // libtiff's first error
    const std::atomic<bool>* stop = nullptr;
};

tmsize_t readProc(thandle_t handle, void* data, tmsize_t size)
{
    auto* sink = static_cast<Sink*>(handle);
    if (sink->bytes) {
        const qint64 count = std::clamp<qint64>(sink->bytes->size() - sink->at, 0, size);
        std::memcpy(data, sink->bytes->constData() + sink->at, size_t(count));
        sink->at += count;
        return tmsize_t(count);
    }
    ssize_t got;
    do
        got = ::read(sink->fd, data, size_t(size));
    while (got < 0 && errno == EINTR);
    return got;
}

tmsize_t writeProc(thandle_t handle, void* data, tmsize_t size)
{
    auto* sink = static_cast<Sink*>(handle);
    if (sink->bytes) {
        const qint64 end = sink->at + size;
        if (sink->at == sink->bytes->size()) {
            sink->bytes->append(static_cast<const char*>(data), size);
        } else {
            if (end > sink->bytes->size())
                sink->bytes->resize(end);
            std::memcpy(sink->bytes->data() + sink->at, data, size_t(size));
        }
        sink->at = end;
        return size;
    }
    if (!writeAll(sink->fd, QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(size)))) {
        if (!sink->failure)
            sink->failure = errno;
        return -1;
    }
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* sink = static_cast<Sink*>(handle);
    if (!sink->bytes)
        return toff_t(::lseek(sink->fd, off_t(offset), whence));
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink->at : sink->bytes->size();
    sink->at = base + qint64(offset);
    return toff_t(sink->at);
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    auto* sink = static_cast<Sink*>(handle);
    if (sink->bytes)
        return toff_t(sink->bytes->size());
    struct stat info {};
    return ::fstat(sink->fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int noteError(TIFF*, void* handle, const char* module, const char* format, va_list arguments)
{
    auto* sink = static_cast<Sink*>(handle);
    if (sink->message.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        sink->message = QString::fromUtf8(module ? module : "libtiff") + QStringLiteral(": ") + QString::fromUtf8(text);
    }
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Tags of the main directory that describe how the pixels are stored: the writer sets those
// for the file it writes, whatever the block says of the file it came from. The resolution is
// the picture's, and the profile, IPTC, XMP and the sub-directories come in their own way.
bool isStorageTag(quint16 tag)
{
    static const std::set<quint16> tags = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a, 0x0111,
        0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011a, 0x011b, 0x011c, 0x0120, 0x0121, 0x0122, 0x0123,
        0x0124, 0x0125, 0x0128, 0x0129, 0x012d, 0x013d, 0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145,
        0x014a, 0x014c, 0x014d, 0x014e, 0x0150, 0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x015b, 0x0200,
        0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211, 0x0212, 0x0213, 0x0214,
        0x02bc, 0x80e5, 0x80e6, 0x83bb, 0x8769, 0x8773, 0x8825,
    };
    return tags.count(tag) > 0;
}

// The Exif directory's pointer to its interoperability directory.
constexpr quint16 kInteroperabilityTag = 0xa005;

bool isRealType(TIFFDataType type)
{
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}

bool isSignedType(TIFFDataType type)
{
    return type == TIFF_SBYTE || type == TIFF_SSHORT || type == TIFF_SLONG || type == TIFF_SLONG8;
}

template <typename T>
void appendValue(QByteArray& packed, T value)
{
    packed.append(reinterpret_cast<const char*>(&value), qsizetype(sizeof value));
}

void appendElement(QByteArray& packed, double n, TIFFDataType type, int size)
{
    if (isRealType(type)) {
        size == 4 ? appendValue(packed, float(n)) : appendValue(packed, n);
    } else if (isSignedType(type)) {
        const auto v = qint64(n);
        size == 1 ? appendValue(packed, qint8(v)) : size == 2 ? appendValue(packed, qint16(v))
            : size == 4 ? appendValue(packed, qint32(v)) : appendValue(packed, v);
    } else {
        const auto v = quint64(n);
        size == 1 ? appendValue(packed, quint8(v)) : size == 2 ? appendValue(packed, quint16(v))
            : size == 4 ? appendValue(packed, quint32(v)) : appendValue(packed, v);
    }
}

// The values of a carried field as `size`-byte elements of `type`, libtiff's way of taking them.
QByteArray packedValues(const MetadataWriter::TiffField& field, TIFFDataType type, int size)
{
    QByteArray packed;
    if (field.numbers.empty()) {
        for (const char c : field.bytes)
            appendElement(packed, double(quint8(c)), type, size);
    }
    for (const double n : field.numbers)
        appendElement(packed, n, type, size);
    return packed;
}

// libtiff's description of a tag in the current directory; a tag its tables lack is added
// with the type the block gave it.
const TIFFField* fieldFor(TIFF* tiff, const MetadataWriter::TiffField& field)
{
    if (const TIFFField* known = TIFFFindField(tiff, field.tag, TIFF_ANY))
        return known;
    if (field.type < TIFF_BYTE || field.type > TIFF_IFD)
        return nullptr;
    static char name[] = "CarriedTag";
    const TIFFFieldInfo added{field.tag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFFDataType(field.type), FIELD_CUSTOM, 1, 1, name};
    if (TIFFMergeFieldInfo(tiff, &added, 1) != 0)
        return nullptr;
    return TIFFFindField(tiff, field.tag, TIFF_ANY);
}

// Sets a carried field in the current directory in the type libtiff's tables give its tag.
// A field whose values do not fit that type's count is left out: it costs the file a tag,
// not its pixels.
void setCarriedField(TIFF* tiff, const MetadataWriter::TiffField& field)
{
    const TIFFField* info = fieldFor(tiff, field);
    if (!info)
        return;
    const TIFFDataType type = TIFFFieldDataType(info);
    const int writeCount = TIFFFieldWriteCount(info);
    const bool passCount = TIFFFieldPassCount(info);
    if (type == TIFF_ASCII) {
        const QByteArray text = field.bytes + '\0';
        if (passCount)
            TIFFSetField(tiff, field.tag, uint32_t(text.size()), text.constData());
        else
            TIFFSetField(tiff, field.tag, text.constData());
        return;
    }
    const int size = TIFFFieldSetGetSize(info);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return;
    const QByteArray values = packedValues(field, type, size);
    const qsizetype count = values.size() / size;
    if (count == 0)
        return;
    if (passCount) {
        if (TIFFFieldSetGetCountSize(info) == 4)
            TIFFSetField(tiff, field.tag, uint32_t(count), values.constData());
        else if (count <= 0xffff)
            TIFFSetField(tiff, field.tag, int(count), values.constData());
        return;
    }
    if (writeCount > 1 && count >= writeCount) {
        TIFFSetField(tiff, field.tag, values.constData());
    } else if (writeCount == 1 && count == 1) {
        const double n = field.numbers.empty() ? double(quint8(field.bytes[0])) : field.numbers[0];
        if (isRealType(type))
            TIFFSetField(tiff, field.tag, n);
        else if (size <= 4 && isSignedType(type))
            TIFFSetField(tiff, field.tag, qint32(n));
        else if (size <= 4)
            TIFFSetField(tiff, field.tag, quint32(n));
        else
            TIFFSetField(tiff, field.tag, quint64(n));
    }
}

bool hasFieldsOf(const Content& content, Directory directory)
{
    return std::any_of(content.tags.exif.begin(), content.tags.exif.end(),
                       [&](const MetadataWriter::TiffField& field) { return field.directory == directory; });
}

void setCarriedFields(TIFF* tiff, const Content& content, Directory directory)
{
    for (const MetadataWriter::TiffField& field : content.tags.exif) {
        if (field.directory != directory)
            continue;
        if (directory == Directory::Image && isStorageTag(field.tag))
            continue;
        if (directory == Directory::Photo && field.tag == kInteroperabilityTag)
            continue;
        setCarriedField(tiff, field);
    }
}

int createSubDirectory(TIFF* tiff, Directory directory)
{
    switch (directory) {
    case Directory::Gps:
        return TIFFCreateGPSDirectory(tiff);
    case Directory::Interoperability:
        // Its two tags are added by their types in the block (libtiff has no table of its own).
        return TIFFCreateCustomDirectory(tiff, _TIFFGetExifFields());
    default:
        return TIFFCreateEXIFDirectory(tiff);
    }
}

// Writes the Exif, GPS or interoperability directory ahead of the image (`interoperability`:
// the offset the Exif directory points to); answers its offset, 0 when it has no fields or
// could not be written.
uint64_t writeSubDirectory(TIFF* tiff, const Content& content, Directory directory, uint64_t interoperability = 0)
{
    if (!hasFieldsOf(content, directory))
        return 0;
    if (createSubDirectory(tiff, directory) != 0)
        return 0;
    setCarriedFields(tiff, content, directory);
    if (interoperability)
        setCarriedField(tiff, {Directory::Photo, kInteroperabilityTag, TIFF_LONG, {double(interoperability)}, {}});
    uint64_t offset = 0;
    return TIFFWriteCustomDirectory(tiff, &offset) ? offset : 0;
}

void setResolution(TIFF* tiff, const Content& content)
{
    const int x = content.dotsPerMeterX;
    const int y = content.dotsPerMeterY;
    if (x <= 0 || y <= 0)
        return;
    // Whole dots per centimetre stay exact in centimetres; anything else goes in whole dots
    // per inch, rounded as everywhere in the program.
    if (x % 100 == 0 && y % 100 == 0) {
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, x / 100.0);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, y / 100.0);
    } else {
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(qRound(x * 0.0254)));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(qRound(y * 0.0254)));
    }
}

bool setLayout(TIFF* tiff, const Content& content)
{
    const int channels = content.samples == Samples::Rgba ? 4 : content.samples == Samples::Rgb ? 3 : 1;
    const uint16_t photometric = content.samples == Samples::Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(content.picture.width()))
           && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(content.picture.height()))
           && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
           && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
           && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric)
           && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW)
           && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels)
           && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, content.bitsPerSample == 16 ? 16 : 8);
    if (ok && content.samples == Samples::Rgba) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const qint64 rowBytes = qint64(content.picture.width()) * channels * (content.bitsPerSample == 16 ? 2 : 1);
    const qint64 rows = std::max<qint64>(1, kStripBytes / std::max<qint64>(1, rowBytes));
    return ok && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(std::min<qint64>(rows, UINT32_MAX)));
}

void setMetadata(TIFF* tiff, const Content& content)
{
    if (!content.iccProfile.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(content.iccProfile.size()), content.iccProfile.constData());
    if (!content.tags.xmp.isEmpty())
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(content.tags.xmp.size()), content.tags.xmp.constData());
    if (!content.tags.imageResources.isEmpty())
        TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, uint32_t(content.tags.imageResources.size()),
                     content.tags.imageResources.constData());
    const TIFFField* iptc = TIFFFindField(tiff, TIFFTAG_RICHTIFFIPTC, TIFF_ANY);
    if (!content.tags.iptc.isEmpty() && iptc) {
        // libtiff's table may count the tag in 32-bit words, as Photoshop writes it.
        const int size = std::max(1, TIFFFieldSetGetSize(iptc));
        QByteArray padded = content.tags.iptc;
        padded.append((size - padded.size() % size) % size, '\0');
        TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, uint32_t(padded.size() / size), padded.constData());
    }
}

bool writeRows(TIFF* tiff, const Content& content, const Sink& sink)
{
    const bool toFile = sink.fd >= 0;
    const QImage& picture = content.picture;
    const int band = bandRows(picture);
    const int half = picture.height() / 2;
    for (int top = 0; top < picture.height(); top += band) {
        const int count = std::min(band, picture.height() - top);
        QImage rows = storedRows(picture, top, count, content.samples, content.bitsPerSample == 16);
        if (rows.isNull())
            return false;
        for (int y = 0; y < count; ++y) {
            if (sink.stop && *sink.stop)
                return false;
            // libtiff may swap a row's bytes in place for a file of the other byte order.
            if (TIFFWriteScanline(tiff, rows.scanLine(y), uint32_t(top + y)) != 1)
                return false;
        }
        if (toFile && top <= half && half < top + count)
            reachWriteStep(WriteStep::HalfWritten);
    }
    return true;
}

// A file past what 32-bit offsets reach, counting LZW's worst case, is a BigTIFF.
bool needsBigTiff(const Content& content)
{
    const int channels = content.samples == Samples::Rgba ? 4 : content.samples == Samples::Rgb ? 3 : 1;
    const qint64 raw = qint64(content.picture.width()) * content.picture.height() * channels
        * (content.bitsPerSample == 16 ? 2 : 1);
    return raw / 2 * 3 + (qint64(64) << 20) > std::numeric_limits<uint32_t>::max();
}

bool writeTo(Sink& sink, const Content& content, QString* error)
{
    auto failed = [&](const QString& what) {
        if (error) {
            *error = what;
            if (sink.failure)
                *error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(sink.failure));
            else if (!sink.message.isEmpty())
                *error += QStringLiteral(": ") + sink.message;
        }
        return false;
    };
    if (content.picture.isNull())
        return failed(QStringLiteral("no picture"));
    // The EXIF block goes first, where its offsets hold; libtiff puts its header over the
    // block's and everything else after it. A BigTIFF's directories are of another shape.
    const bool big = needsBigTiff(content);
    const MetadataWriter::TiffTags& tags = content.tags;
    const bool exifBlock = !tags.exifBlock.isEmpty() && !big;
    if (exifBlock) {
        if (sink.bytes) {
            *sink.bytes = tags.exifBlock;
            sink.at = sink.bytes->size();
        } else if (!writeAll(sink.fd, tags.exifBlock)) {
            sink.failure = errno;
            return failed(QStringLiteral("cannot write the metadata"));
        }
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &noteError, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &ignoreWarning, &sink);
    const char* mode = big ? "wl8" : exifBlock && tags.exifBlockBigEndian ? "wb" : "wl";
    TIFF* tiff = TIFFClientOpenExt("kelvara", mode, &sink, &readProc, &writeProc, &seekProc, &closeProc, &sizeProc,
                                   &mapProc, &unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return failed(QStringLiteral("cannot start the file"));

    uint64_t exif = exifBlock ? tags.exifDirectoryAt : 0;
    uint64_t gps = exifBlock ? tags.gpsDirectoryAt : 0;
    if (!exifBlock) {
        // The sub-directories go first, so the directories that point at them know where they are.
        const uint64_t interoperability = writeSubDirectory(tiff, content, Directory::Interoperability);
        exif = writeSubDirectory(tiff, content, Directory::Photo, interoperability);
        gps = writeSubDirectory(tiff, content, Directory::Gps);
        if (hasFieldsOf(content, Directory::Photo) || hasFieldsOf(content, Directory::Gps)
            || hasFieldsOf(content, Directory::Interoperability)) {
            TIFFFreeDirectory(tiff);
            TIFFCreateDirectory(tiff);
        }
    }
    if (!setLayout(tiff, content)) {
        TIFFClose(tiff);
        return failed(QStringLiteral("cannot describe the picture"));
    }
    setResolution(tiff, content);
    setCarriedFields(tiff, content, Directory::Image);
    setMetadata(tiff, content);
    if (exif)
        TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif);
    if (gps)
        TIFFSetField(tiff, TIFFTAG_GPSIFD, gps);

    const bool written = writeRows(tiff, content, sink) && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    if (sink.stop && *sink.stop)
        return failed(QStringLiteral("stopped"));
    if (!written || sink.failure)
        return failed(QStringLiteral("cannot write the picture"));
    return true;
}

} // namespace

Samples samplesFor(const QImage& picture, bool keepAlpha, bool greyAllowed)
{
    if (picture.hasAlphaChannel() && keepAlpha)
        return Samples::Rgba;
    if (!greyAllowed)
        return Samples::Rgb;
    if (picture.format() == QImage::Format_Grayscale16 || picture.format() == QImage::Format_Grayscale8)
        return Samples::Grey;
    const int band = bandRows(picture);
    for (int top = 0; top < picture.height(); top += band) {
        if (!opaqueRows(picture, top, std::min(band, picture.height() - top)).allGray())
            return Samples::Rgb;
    }
    return Samples::Grey;
}

bool write(int fd, const Content& content, QString* error, const std::atomic<bool>* stop)
{
    Sink sink;
    sink.fd = fd;
    sink.stop = stop;
    return writeTo(sink, content, error);
}

QByteArray encode(const Content& content)
{
    QByteArray bytes;
    Sink sink;
    sink.bytes = &bytes;
    return writeTo(sink, content, nullptr) ? bytes : QByteArray();
}

} // namespace kelvara::TiffWriter
