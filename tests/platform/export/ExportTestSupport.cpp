/*
 * Support for the export tests. It builds synthetic pictures and compares them channel by channel.
 * It decodes written files with readers independent of the exporter: Qt, ImageMagick reading from
 * an in-memory blob, and external netpbm tools whose output is parsed here. It also builds ICC
 * profiles with LittleCMS and EXIF blocks with Exiv2, and reads EXIF facts and profiles back with
 * Exiv2. Every reader reports failure as a null picture, an empty array, none or -1 rather than
 * throwing. ImageMagick is set up once per process before its first read.
 */
#include "tests/platform/export/ExportTestSupport.h"

#include "platform/pictures/MagickCodec.h"
#include "tests/support/SavedProfile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

#include <Magick++.h>
#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include <mutex>

namespace kelvara::test {

// Each channel mixes x and y differently, so neighbouring pixels differ. For example, pixel (1,0)
// is red 7, green 3 and blue 11.
QImage patternPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5 + x * 3) % 256, (x * y + 11) % 256));
    return picture;
}

// Red rises with x and green with y but never reach 255, while blue stays at 128. For example,
// with width 40, x=39 gives 39*255/40 = 248.
QImage gradientPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return picture;
}

int largestChannelDifference(const QImage& a, const QImage& b)
{
    // A size mismatch gives -1, which no real difference can produce.
    if (a.size() != b.size())
        return -1;
    // Both pictures are converted to ARGB32 so that pictures of different formats compare. Opaque
    // formats then give an alpha of 255.
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
            const QRgb p = pa.pixel(x, y), q = pb.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An unopenable file gives an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage readWithQt(const QString& path)
{
    QImageReader reader(path);
    return reader.read();
}

namespace {

std::optional<Magick::Image> magickImage(const QString& path, const char* coder)
{
    // call_once runs the codec setup and the one-thread resource limit a single time, even when
    // tests read from several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        MagickCodec::initialize();
        Magick::ResourceLimits::thread(1);
    });
    const QByteArray bytes = fileBytes(path);
    try {
        Magick::Image image;
        // Setting the coder before reading makes ImageMagick decode the blob as that format
        // instead of guessing it.
        image.magick(coder);
        image.read(Magick::Blob(bytes.constData(), size_t(bytes.size())));
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

double resolutionWithMagick(const QString& path, const char* coder)
{
    auto image = magickImage(path, coder);
    if (!image)
        return -1;
    const double x = image->xResolution();
    // A resolution given per centimetre is turned into one per inch by multiplying by 2.54; for
    // example, 118.11 becomes 300. Any other unit is returned as read.
    return image->resolutionUnits() == Magick::PixelsPerCentimeterResolution ? x * 2.54 : x;
}

QByteArray iccProfileWithMagick(const QString& path, const char* coder)
{
    auto image = magickImage(path, coder);
    if (!image)
        return {};
    const Magick::Blob blob = image->iccColorProfile();
    return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
}

QImage readWithMagick(const QString& path, const char* coder)
{
    auto found = magickImage(path, coder);
    if (!found)
        return {};
    Magick::Image& image = *found;
    try {
        // In memory, Format_ARGB32 pixels are stored as B, G, R, A bytes on little-endian hosts.
        // Rows of a 32-bit format have no padding, so ImageMagick can write straight into bits().
        QImage picture(int(image.columns()), int(image.rows()), QImage::Format_ARGB32);
        // Without a matte ImageMagick 6 leaves the opacity of some pixels undefined: ask for
        // an opaque pad byte instead of alpha then.
        image.write(0, 0, image.columns(), image.rows(), image.matte() ? "BGRA" : "BGRP",
                    Magick::CharPixel, picture.bits());
        if (!image.matte())
            picture = picture.convertToFormat(QImage::Format_RGB32);
        return picture;
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// Reads one whitespace-separated header number of a netpbm file.
std::optional<int> headerNumber(const QByteArray& data, int& at)
{
    // This skips whitespace and whole '#' comment lines. The ++at after the inner loop steps past
    // the newline that ends a comment.
    while (at < data.size() && (QChar(data[at]).isSpace() || data[at] == '#')) {
        if (data[at] == '#')
            while (at < data.size() && data[at] != '\n')
                ++at;
        ++at;
    }
    // Counting digits makes a missing number give none rather than 0.
    int value = 0, digits = 0;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
        value = value * 10 + (data[at++] - '0');
        ++digits;
    }
    return digits ? std::optional<int>(value) : std::nullopt;
}

QImage parseNetpbm(const QByteArray& data)
{
    // P4 is read as a packed bitmap and P7 as PAM. Every other kind is read as one byte a sample,
    // with three samples for P6 and one otherwise.
    if (data.size() < 3 || data[0] != 'P')
        return {};
    const char kind = data[1];
    int at = 2;
    int width = 0, height = 0, depth = 0, maxval = 1;
    if (kind == '7') {
        // PAM: a header of KEY VALUE lines ending with ENDHDR.
        const int end = int(data.indexOf("ENDHDR\n"));
        if (end < 0)
            return {};
        // The header lines lie between "P7\n" (3 bytes) and ENDHDR. Keys not listed are ignored.
        for (const QByteArray& line : data.mid(3, end - 3).split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "WIDTH") width = parts[1].toInt();
            if (parts[0] == "HEIGHT") height = parts[1].toInt();
            if (parts[0] == "DEPTH") depth = parts[1].toInt();
            if (parts[0] == "MAXVAL") maxval = parts[1].toInt();
        }
        // The raster begins right after the 7 bytes of "ENDHDR\n".
        at = end + 7;
    } else {
        const auto w = headerNumber(data, at), h = headerNumber(data, at);
        if (!w || !h)
            return {};
        width = *w;
        height = *h;
        if (kind != '4') {
            const auto m = headerNumber(data, at);
            if (!m)
                return {};
            maxval = *m;
        }
        ++at; // the single whitespace before the raster
        depth = kind == '6' ? 3 : 1;
    }
    // Only 8-bit samples are accepted. P4 keeps maxval 1 and is exempt.
    if (maxval != 255 && kind != '4')
        return {};
    QImage picture(width, height, QImage::Format_ARGB32);
    const auto* raster = reinterpret_cast<const uchar*>(data.constData()) + at;
    const qsizetype available = data.size() - at;
    if (kind == '4') {
        // Rows are padded to whole bytes; for example, a width of 10 takes 2 bytes a row.
        const int rowBytes = (width + 7) / 8;
        if (available < qsizetype(rowBytes) * height)
            return {};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Bits run from the most significant first, and a set bit is black. For example,
                // x=9 reads byte 1 with mask 0x40.
                const bool black = raster[y * rowBytes + x / 8] & (0x80 >> (x % 8));
                picture.setPixel(x, y, black ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        return picture;
    }
    // The whole raster must be present before any pixel is read.
    if (available < qsizetype(width) * height * depth)
        return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uchar* p = raster + (qsizetype(y) * width + x) * depth;
            QRgb rgb = 0;
            // The depth picks the layout: 1 is grey, 2 is grey and alpha, 3 is RGB, and anything
            // larger is read as its first four bytes, RGBA.
            switch (depth) {
            case 1: rgb = qRgb(p[0], p[0], p[0]); break;
            case 2: rgb = qRgba(p[0], p[0], p[0], p[1]); break;
            case 3: rgb = qRgb(p[0], p[1], p[2]); break;
            default: rgb = qRgba(p[0], p[1], p[2], p[3]); break;
            }
            picture.setPixel(x, y, rgb);
        }
    return picture;
}

} // namespace

QImage readWithNetpbm(const QString& tool, const QString& path, bool* missing)
{
    const QString program = QStandardPaths::findExecutable(tool);
    // missing is set before any run, so it is true only when the tool is not on the PATH.
    if (missing)
        *missing = program.isEmpty();
    if (program.isEmpty())
        return {};
    QProcess process;
    process.start(program, {path});
    // A tool that runs past 30 seconds, crashes or exits nonzero gives a null picture.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    return parseNetpbm(process.readAllStandardOutput());
}

QByteArray makeIccProfile(bool wide)
{
    cmsHPROFILE profile = nullptr;
    if (wide) {
        cmsCIExyY white;
        // 6504 K gives the D65 white point. The one 2.2 gamma curve serves all three channels and
        // is freed once the profile has been made.
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(gamma);
    } else {
        profile = cmsCreate_sRGBProfile();
    }
    return savedProfile(profile);
}

QByteArray makeExifBlock(quint16 orientation)
{
    Exiv2::ExifData data;
    data["Exif.Image.Make"] = "Kelvara Test";
    data["Exif.Image.Orientation"] = uint16_t(orientation);
    data["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    data["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    // Under the EXIF standard, ResolutionUnit 2 means inches.
    data["Exif.Image.ResolutionUnit"] = uint16_t(2);
    data["Exif.Photo.PixelXDimension"] = uint32_t(4000);
    data["Exif.Photo.PixelYDimension"] = uint32_t(3000);
    QByteArray thumbnail;
    {
        QBuffer buffer(&thumbnail);
        buffer.open(QIODevice::WriteOnly);
        gradientPicture(16, 12).save(&buffer, "JPEG");
    }
    // The 16 by 12 gradient is embedded as a JPEG thumbnail with its own 72 per-inch resolution,
    // so the thumbnail's resolution can be told apart from the main one.
    Exiv2::ExifThumb(data).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                            long(thumbnail.size()), Exiv2::URational(72, 1),
                                            Exiv2::URational(72, 1), 2);
    Exiv2::Blob blob;
    // The block is encoded as a little-endian TIFF structure.
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

namespace {

long numberOf(const Exiv2::ExifData& data, const char* key)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    // An absent key gives -1, matching the defaults in ExifFacts.
    return it == data.end() ? -1 : it->toLong();
}

} // namespace

std::optional<ExifFacts> exifFactsOf(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               long(bytes.size()));
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        const auto make = data.findKey(Exiv2::ExifKey("Exif.Image.Make"));
        // A file without Make is treated as carrying no EXIF at all.
        if (make == data.end())
            return std::nullopt;
        ExifFacts facts;
        facts.make = QString::fromStdString(make->toString());
        facts.orientation = numberOf(data, "Exif.Image.Orientation");
        facts.pixelX = numberOf(data, "Exif.Photo.PixelXDimension");
        facts.pixelY = numberOf(data, "Exif.Photo.PixelYDimension");
        // The thumbnail counts as present when the copied thumbnail is not empty.
        facts.thumbnail = Exiv2::ExifThumbC(data).copy().size_ > 0;
        facts.colorSpace = numberOf(data, "Exif.Photo.ColorSpace");
        const auto interop = data.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
        if (interop != data.end())
            facts.interopIndex = QString::fromStdString(interop->toString());
        return facts;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gives an empty array when Exiv2 finds no profile or cannot read the file.
QByteArray iccProfileInFile(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               long(bytes.size()));
        image->readMetadata();
        if (!image->iccProfileDefined())
            return {};
        return QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                          qsizetype(image->iccProfile()->size_));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kelvara::test
