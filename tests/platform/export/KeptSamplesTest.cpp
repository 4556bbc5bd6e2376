// Transparency and 16-bit samples from a file through the importer that keeps them and the
// writers, checked against what other readers (ImageMagick, LittleCMS) make of the files.
#include "platform/export/PictureExporter.h"
#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/MagickCodec.h"
#include "platform/pictures/PictureImporter.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/SavedProfile.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QtEndian>

#include <Magick++.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// A file's pixels as a reader other than the program's own takes them: four 16-bit words a
// pixel (8-bit samples scaled by 257, grey spread to R, G and B, alpha opaque where the file
// has none).
struct FileSamples {
    bool read = false;
    int width = 0;
    int height = 0;
    bool alpha = false;
    int depth = 0; // bits a channel
    QByteArray profile;
    std::vector<quint16> rgba;
};

FileSamples magickSamples(const QByteArray& file, const char* coder)
{
    MagickCodec::initialize();
    FileSamples samples;
    try {
        Magick::Image image;
        image.quiet(true);
        image.magick(coder);
        image.read(Magick::Blob(file.constData(), size_t(file.size())));
        samples.width = int(image.columns());
        samples.height = int(image.rows());
        samples.alpha = image.matte();
        samples.depth = int(image.depth());
        const Magick::Blob icc = image.iccColorProfile();
        samples.profile = QByteArray(static_cast<const char*>(icc.data()), qsizetype(icc.length()));
        samples.rgba.resize(std::size_t(samples.width) * samples.height * 4);
        image.write(0, 0, image.columns(), image.rows(), "RGBA", Magick::ShortPixel, samples.rgba.data());
        samples.read = true;
    } catch (const Magick::Exception& e) {
        ADD_FAILURE() << "ImageMagick cannot read it: " << e.what();
    }
    return samples;
}

struct PngSource {
    const QByteArray* bytes;
    qsizetype at = 0;
};

void readPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->at + qsizetype(length) > source->bytes->size())
        png_error(png, "cut short");
    std::memcpy(data, source->bytes->constData() + source->at, length);
    source->at += qsizetype(length);
}

FileSamples pngSamples(const QByteArray& file)
{
    FileSamples samples;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource source{&file};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng cannot read it";
        return FileSamples();
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    samples.width = int(png_get_image_width(png, info));
    samples.height = int(png_get_image_height(png, info));
    samples.depth = png_get_bit_depth(png, info);
    samples.alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length))
        samples.profile = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_swap(png);
#endif
    png_read_update_info(png, info);
    samples.rgba.resize(std::size_t(samples.width) * samples.height * 4);
    std::vector<png_bytep> rows(std::size_t(samples.height));
    for (int y = 0; y < samples.height; ++y)
        rows[std::size_t(y)] = reinterpret_cast<png_bytep>(&samples.rgba[std::size_t(y) * samples.width * 4]);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    samples.read = true;
    return samples;
}

FileSamples tiffSamples(const QByteArray& file, const QString& scratch)
{
    FileSamples samples;
    QFile out(scratch);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return samples;
    out.close();
    TIFF* tiff = TIFFOpen(QFile::encodeName(scratch).constData(), "r");
    if (!tiff) {
        ADD_FAILURE() << "libtiff cannot read it";
        return samples;
    }
    uint32_t width = 0, height = 0;
    uint16_t channels = 1, bits = 1, extraCount = 0;
    uint16_t* extra = nullptr;
    uint32_t profileLength = 0;
    void* profile = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile))
        samples.profile = QByteArray(static_cast<const char*>(profile), qsizetype(profileLength));
    samples.width = int(width);
    samples.height = int(height);
    samples.depth = bits;
    samples.alpha = extraCount > 0;
    const int colours = channels - extraCount;
    samples.rgba.resize(std::size_t(width) * height * 4);
    std::vector<quint8> row(std::size_t(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y) != 1) {
            TIFFClose(tiff);
            ADD_FAILURE() << "libtiff cannot read row " << y;
            return FileSamples();
        }
        for (uint32_t x = 0; x < width; ++x) {
            auto sample = [&](int c) {
                const std::size_t at = std::size_t(x) * channels + c;
                return bits == 16 ? reinterpret_cast<const quint16*>(row.data())[at] : quint16(row[at] * 257);
            };
            quint16* pixel = &samples.rgba[(std::size_t(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c)
                pixel[c] = sample(colours == 1 ? 0 : c);
            pixel[3] = extraCount > 0 ? sample(colours) : 0xFFFF;
        }
    }
    TIFFClose(tiff);
    samples.read = true;
    return samples;
}

// The samples of a file in `format`, read by libpng, libtiff, Qt's JPEG and BMP readers or
// ImageMagick.
FileSamples samplesOf(const QByteArray& file, ExportFormat format, const QString& scratch)
{
    switch (format) {
    case ExportFormat::Png:
        return pngSamples(file);
    case ExportFormat::Tiff:
        return tiffSamples(file, scratch);
    case ExportFormat::Jpeg:
    case ExportFormat::WindowsBmp: {
        const QImage image = QImage::fromData(file, format == ExportFormat::Jpeg ? "JPEG" : "BMP");
        FileSamples samples;
        samples.read = !image.isNull();
        samples.alpha = image.hasAlphaChannel();
        samples.depth = image.depth() > 32 ? 16 : 8;
        return samples;
    }
    case ExportFormat::Jpeg2000: return magickSamples(file, "JP2");
    case ExportFormat::Photoshop: return magickSamples(file, "PSD");
    case ExportFormat::ApplePict: return magickSamples(file, "PICT");
    case ExportFormat::SiliconGraphics: return magickSamples(file, "SGI");
    case ExportFormat::Targa: return magickSamples(file, "TGA");
    default: return {};
    }
}

// The words of a Format_RGBA64 picture.
FileSamples samplesOfPicture(const QImage& picture)
{
    FileSamples samples;
    samples.read = true;
    samples.width = picture.width();
    samples.height = picture.height();
    samples.rgba.resize(std::size_t(picture.width()) * picture.height() * 4);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(&samples.rgba[std::size_t(y) * picture.width() * 4], picture.constScanLine(y),
                    std::size_t(picture.width()) * 8);
    return samples;
}

// The largest difference of one sample; alpha words only with `alpha`.
int largestDifference(const FileSamples& a, const FileSamples& b, bool alpha)
{
    if (a.rgba.size() != b.rgba.size())
        return 65536;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 == 3 && !alpha)
            continue;
        largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    }
    return largest;
}

// Samples that differ from their neighbours in the low byte too, so a cut to 8 bits shows.
quint16 deepSample(int x, int y, int channel)
{
    return quint16((x * 4099 + y * 1543 + channel * 20011 + 77) % 65536);
}

QImage deepPicture(QImage::Format format, int width = 24, int height = 17)
{
    QImage picture(width, height, format);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Never quite clear: a writer may drop the colour of what cannot be seen.
            const quint16 alpha = format == QImage::Format_RGBA64 ? quint16(1000 + deepSample(x, y, 3) % 64000) : 0xFFFF;
            line[x] = QRgba64::fromRgba64(deepSample(x, y, 0), deepSample(x, y, 1), deepSample(x, y, 2), alpha);
        }
    }
    return picture;
}

QImage deepGrey(int width = 24, int height = 17)
{
    QImage picture(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = deepSample(x, y, 0);
    }
    return picture;
}

QImage translucentPicture()
{
    QImage picture = patternPicture(24, 17).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            picture.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 37 + y * 11) % 256));
        }
    }
    return picture;
}

QByteArray pngOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(picture));
    return bytes;
}

// A PNG with `profile` in an iCCP chunk right after its header.
QByteArray withIccChunk(const QByteArray& png, const QByteArray& profile)
{
    uLongf packedSize = compressBound(uLong(profile.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(profile.constData()),
             uLong(profile.size()));
    packed.resize(qsizetype(packedSize));
    const QByteArray body = QByteArray("iCCP") + QByteArray("grey\0\0", 6) + packed;
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(body.size() - 4), chunk.data());
    chunk += body;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc.data());
    chunk += crc;
    const qsizetype afterHeader = 8 + 25; // signature, then IHDR's length, type, 13 bytes and CRC
    QByteArray result = png;
    result.insert(afterHeader, chunk);
    return result;
}

QByteArray linearGreyProfile()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return withFixedDate(savedProfile(profile));
}

// An uncompressed TIFF written by libtiff: `channels` samples of `bits` a pixel, the fourth
// one unassociated alpha.
QByteArray libtiffBytes(const QString& path, int width, int height, int channels, int bits)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    EXPECT_TRUE(tiff);
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    if (channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<quint8> row(std::size_t(width) * channels * bits / 8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const quint16 value = deepSample(x, y, c);
                const std::size_t at = std::size_t(x) * channels + c;
                if (bits == 16)
                    reinterpret_cast<quint16*>(row.data())[at] = value;
                else
                    row[at] = quint8(value >> 8);
            }
        }
        TIFFWriteScanline(tiff, row.data(), uint32_t(y));
    }
    TIFFClose(tiff);
    return fileBytes(path);
}

// A file of 16-bit samples written by ImageMagick's `coder`.
QByteArray magickDeepBytes(const QImage& picture, const char* coder)
{
    MagickCodec::initialize();
    const bool alpha = picture.hasAlphaChannel();
    Magick::Image image(size_t(picture.width()), size_t(picture.height()), alpha ? "RGBA" : "RGBP", Magick::ShortPixel,
                        picture.constBits());
    image.depth(16);
    image.matte(alpha);
    Magick::Blob blob;
    image.write(&blob, coder);
    return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// A PNG of grey samples with alpha (colour type 4) of `bits` a sample, written by libpng.
QByteArray greyAlphaPng(int bits)
{
    const int width = 24;
    const int height = 17;
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng cannot write it";
        return QByteArray();
    }
    png_set_write_fn(png, &bytes, appendPngBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, PNG_COLOR_TYPE_GRAY_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uchar> row(std::size_t(width) * 2 * std::size_t(bits / 8));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int grey = (x * 2749 + y * 613) % 65536;
            const int alpha = ((x * 37 + y * 11) % 256) * 257;
            if (bits == 8) {
                row[std::size_t(2 * x)] = uchar(grey >> 8);
                row[std::size_t(2 * x + 1)] = uchar(alpha >> 8);
            } else {
                uchar* at = &row[std::size_t(4 * x)];
                at[0] = uchar(grey >> 8);
                at[1] = uchar(grey);
                at[2] = uchar(alpha >> 8);
                at[3] = uchar(alpha);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Grey samples in `profile` made sRGB by LittleCMS at 16 bits, as four words a pixel.
FileSamples greyToSrgb(const FileSamples& grey, const QByteArray& profile)
{
    FileSamples srgb = grey;
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_GRAY_16, to, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    EXPECT_TRUE(transform);
    const std::size_t pixels = grey.rgba.size() / 4;
    for (std::size_t i = 0; i < pixels && transform; ++i) {
        quint16 out[3];
        cmsDoTransform(transform, &grey.rgba[4 * i], out, 1);
        srgb.rgba[4 * i] = out[0];
        srgb.rgba[4 * i + 1] = out[1];
        srgb.rgba[4 * i + 2] = out[2];
    }
    if (transform)
        cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    srgb.profile.clear();
    return srgb;
}

} // namespace

class KeptSamples : public TempHomeTest {};

// Each source goes through the importer keeping its stored pixels into a PNG and a TIFF: the
// written file holds the source's samples (made sRGB where a grey profile says they are not),
// its alpha and its depth.
TEST_F(KeptSamples, AlphaAndSixteenBitSamplesSurviveIntoPngAndTiff)
{
    const QByteArray linear = linearGreyProfile();
    const struct {
        const char* name;
        QByteArray bytes; // empty: written by libtiff below
        int tiffChannels;
        int tiffBits;
        bool alpha;
        int depth;
        bool greyProfile; // the expected colours are LittleCMS's sRGB of the file's grey
    } sources[] = {
        {"rgba8.png", pngOf(translucentPicture()), 0, 0, true, 8, false},
        {"rgb16.png", pngOf(deepPicture(QImage::Format_RGBX64)), 0, 0, false, 16, false},
        {"rgba16.png", pngOf(deepPicture(QImage::Format_RGBA64)), 0, 0, true, 16, false},
        {"grey16.png", pngOf(deepGrey()), 0, 0, false, 16, false},
        {"rgb16.tif", {}, 3, 16, false, 16, false},
        {"rgba8.tif", {}, 4, 8, true, 8, false},
        {"grey16-linear.png", withIccChunk(pngOf(deepGrey()), linear), 0, 0, false, 16, true},
        {"grey-alpha8-linear.png", withIccChunk(greyAlphaPng(8), linear), 0, 0, true, 8, true},
        {"grey-alpha16-linear.png", withIccChunk(greyAlphaPng(16), linear), 0, 0, true, 16, true},
        {"rgba16.sgi", magickDeepBytes(deepPicture(QImage::Format_RGBA64), "SGI"), 0, 0, true, 16, false},
        {"rgb16.psd", magickDeepBytes(deepPicture(QImage::Format_RGBX64), "PSD"), 0, 0, false, 16, false},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const QString path = home.file(QLatin1String(source.name));
        const QByteArray bytes = source.bytes.isEmpty()
            ? libtiffBytes(path, 24, 17, source.tiffChannels, source.tiffBits)
            : source.bytes;
        ASSERT_TRUE(writeBytes(path, bytes));
        const QString suffix = QFileInfo(path).suffix();
        const FileSamples stored = source.tiffChannels  ? tiffSamples(bytes, home.file(QStringLiteral("read.tif")))
            : suffix == QLatin1String("png") ? pngSamples(bytes)
                                             : magickSamples(bytes, suffix.toUpper().toLatin1().constData());
        ASSERT_TRUE(stored.read);
        // The fixture is what its name says.
        ASSERT_EQ(stored.alpha, source.alpha);
        ASSERT_EQ(stored.depth, source.depth);
        ASSERT_EQ(!stored.profile.isEmpty(), source.greyProfile);
        const FileSamples expected = source.greyProfile ? greyToSrgb(stored, stored.profile) : stored;

        PictureImporter importer(path);
        importer.setKeepsStoredPixels(true);
        const QImage picture = importer.makePicture();
        ASSERT_FALSE(picture.isNull());
        ExportOptions options;
        options.iccProfile = importer.iccProfile();
        options.depth = importer.imageDescription()->depth;
        for (const ExportFormat format : {ExportFormat::Png, ExportFormat::Tiff}) {
            SCOPED_TRACE(exportFormatRow(format).menuText);
            const FileSamples written =
                samplesOf(encodePicture(format, picture, options), format, home.file(QStringLiteral("read.tif")));
            ASSERT_TRUE(written.read);
            EXPECT_EQ(written.alpha, source.alpha);
            EXPECT_EQ(written.depth, source.depth);
            EXPECT_TRUE(written.profile.isEmpty()) << "sRGB samples need no profile";
            // Converted at 8 bits, a sample may stand one level from LittleCMS's 16-bit answer.
            EXPECT_LE(largestDifference(written, expected, true), !source.greyProfile ? 0 : source.depth == 8 ? 257 : 1);
        }
    }
}

namespace {

// What a Maya IFF file's header says of its pixels: alpha in its flags, 16-bit samples in its
// bytes field.
struct IffHeader {
    bool alpha;
    int depth;
};

IffHeader iffHeaderOf(const QByteArray& file)
{
    const qsizetype at = file.indexOf("TBHD");
    if (at < 0 || file.size() < at + 8 + 20)
        return {false, 0};
    const quint32 flags = qFromBigEndian<quint32>(file.constData() + at + 8 + 12);
    const quint16 bytes = qFromBigEndian<quint16>(file.constData() + at + 8 + 16);
    return {(flags & 2) != 0, bytes ? 16 : 8};
}

} // namespace

// A 16-bit picture with alpha written in every format: what another reader finds in the file
// is what lostBy says the format keeps, and a lossless file that keeps 16 bits holds every
// sample as it was.
TEST_F(KeptSamples, WhatEachFormatLosesIsWhatLostBySays)
{
    const QImage picture = deepPicture(QImage::Format_RGBA64);
    const FileSamples original = samplesOfPicture(picture);
    FileSamples onWhite = original;
    for (std::size_t i = 0; i < onWhite.rgba.size(); i += 4) {
        const double alpha = onWhite.rgba[i + 3] / 65535.0;
        for (std::size_t c = i; c < i + 3; ++c)
            onWhite.rgba[c] = quint16(qRound(onWhite.rgba[c] * alpha + 65535 * (1 - alpha)));
        onWhite.rgba[i + 3] = 0xFFFF;
    }
    StoredPixels rich;
    rich.transparency = true;
    rich.deepChannels = true;
    for (const ExportFormatRow& row : exportFormatRows()) {
        const ExportFormat format = row.format;
        SCOPED_TRACE(row.menuText);
        const StoredPixels lost = lostBy(format, rich);
        ExportOptions options;
        options.quality = 1024;
        const QByteArray file = encodePicture(format, picture, options);
        ASSERT_FALSE(file.isEmpty());
        bool alpha = false;
        int depth = 0;
        if (format == ExportFormat::MayaIff) {
            const IffHeader header = iffHeaderOf(file);
            alpha = header.alpha;
            depth = header.depth;
        } else if (format == ExportFormat::MacPaint) {
            // A page of one bit a pixel, nothing else: netpbm's reader must take it as that.
            const QString path = home.file(QStringLiteral("page.mac"));
            ASSERT_TRUE(writeBytes(path, file));
            bool missing = false;
            const QImage page = readWithNetpbm(QStringLiteral("macptopbm"), path, &missing);
            if (missing)
                continue;
            ASSERT_FALSE(page.isNull());
            depth = 1;
        } else {
            const FileSamples written = samplesOf(file, format, home.file(QStringLiteral("read.tif")));
            ASSERT_TRUE(written.read);
            alpha = written.alpha;
            depth = written.depth;
            // Lossless and 16 bits: every sample as it was, or laid on white without alpha.
            if (!lost.deepChannels && format != ExportFormat::Jpeg2000) {
                const FileSamples& expected = lost.transparency ? onWhite : original;
                EXPECT_LE(largestDifference(written, expected, !lost.transparency), lost.transparency ? 1 : 0);
            }
        }
        EXPECT_EQ(alpha, !lost.transparency);
        EXPECT_EQ(depth == 16, !lost.deepChannels) << depth;
    }
}

namespace {

// Four-word pixels from one RGB profile to another by LittleCMS at 16 bits, alpha as it was.
FileSamples convertedSamples(const FileSamples& samples, const QByteArray& from, const QByteArray& to)
{
    FileSamples converted = samples;
    cmsHPROFILE source = cmsOpenProfileFromMem(from.constData(), cmsUInt32Number(from.size()));
    // sRGB as a file holds it: saved, its numbers rounded to the file's fixed-point fields.
    const QByteArray target = to.isEmpty() ? savedProfile(cmsCreate_sRGBProfile()) : to;
    cmsHPROFILE destination = cmsOpenProfileFromMem(target.constData(), cmsUInt32Number(target.size()));
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGBA_16, destination, TYPE_RGBA_16, INTENT_PERCEPTUAL,
                                                 cmsFLAGS_COPY_ALPHA);
    EXPECT_TRUE(transform);
    if (transform) {
        cmsDoTransform(transform, samples.rgba.data(), converted.rgba.data(),
                       cmsUInt32Number(samples.rgba.size() / 4));
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(source);
    cmsCloseProfile(destination);
    return converted;
}

} // namespace

// Colours converted for a file (to sRGB where no profile goes in, or to a profile the user
// chose) stay 16 bits deep and leave alpha alone.
TEST_F(KeptSamples, ColoursAreConvertedAtSixteenBitsAndAlphaIsLeftAlone)
{
    const QImage picture = deepPicture(QImage::Format_RGBA64);
    const FileSamples original = samplesOfPicture(picture);
    const QByteArray wide = makeIccProfile(true);
    const QByteArray srgb = ColorProfile::builtInSrgb().bytes();
    const struct {
        const char* name;
        QByteArray chosen;
        bool embed;
        QByteArray to; // the profile the written colours are in; empty: sRGB
    } cases[] = {
        {"made sRGB, no profile", {}, false, {}},
        {"converted to the chosen sRGB", srgb, true, srgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportOptions options;
        options.iccProfile = wide;
        options.chosenProfile = c.chosen;
        options.embedProfile = c.embed;
        const FileSamples expected = convertedSamples(original, wide, c.to);
        ASSERT_GT(largestDifference(expected, original, false), 1000) << "the profiles differ";
        for (const ExportFormat format : {ExportFormat::Png, ExportFormat::Tiff}) {
            SCOPED_TRACE(exportFormatRow(format).menuText);
            const FileSamples written =
                samplesOf(encodePicture(format, picture, options), format, home.file(QStringLiteral("read.tif")));
            ASSERT_TRUE(written.read);
            EXPECT_EQ(written.depth, 16);
            EXPECT_TRUE(written.alpha);
            EXPECT_LE(largestDifference(written, expected, true), 1);
        }
    }
}
