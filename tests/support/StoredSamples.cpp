#include "tests/support/StoredSamples.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace kelvara::test {

namespace {

quint16 widened(const unsigned char* row, int index, int depth)
{
    if (depth == 16)
        return quint16((row[2 * index] << 8) | row[2 * index + 1]);
    return quint16(row[index] * 257);
}

// Channels of one pixel (grey or RGB, with or without alpha) at 16 bits.
QRgba64 pixelOf(const quint16* samples, int channels, bool alpha)
{
    const bool grey = channels - (alpha ? 1 : 0) == 1;
    const quint16 r = samples[0];
    const quint16 g = grey ? samples[0] : samples[1];
    const quint16 b = grey ? samples[0] : samples[2];
    return QRgba64::fromRgba64(r, g, b, alpha ? samples[channels - 1] : 65535);
}

std::optional<SamplesRead> pngSamples(const QString& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(QFile::encodeName(path).constData(), "rb"), std::fclose);
    if (!file)
        return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::optional<SamplesRead> read;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_init_io(png, file.get());
    // Palettes and grey below 8 bits are widened; 16-bit samples stay 16 bits, big-endian.
    png_read_png(png, info, PNG_TRANSFORM_EXPAND, nullptr);
    const int width = int(png_get_image_width(png, info));
    const int height = int(png_get_image_height(png, info));
    const int depth = png_get_bit_depth(png, info);
    const int channels = png_get_channels(png, info);
    const int type = png_get_color_type(png, info);
    png_bytepp rows = png_get_rows(png, info);
    read.emplace();
    read->depth = depth;
    read->alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
    read->pixels = QImage(width, height, QImage::Format_RGBA64);
    std::vector<quint16> samples(static_cast<std::size_t>(channels));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgba64*>(read->pixels.scanLine(y));
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c)
                samples[std::size_t(c)] = widened(rows[y], x * channels + c, depth);
            line[x] = pixelOf(samples.data(), channels, read->alpha);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

std::optional<SamplesRead> tiffSamples(const QString& path)
{
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(QFile::encodeName(path).constData(), "r"), TIFFClose);
    if (!tiff)
        return std::nullopt;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t channels = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if ((bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG || channels < 1)
        return std::nullopt;
    SamplesRead read;
    read.depth = bits;
    read.alpha = extraCount > 0;
    const bool associated = read.alpha && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    read.pixels = QImage(int(width), int(height), associated ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64);
    std::vector<unsigned char> row(std::size_t(TIFFScanlineSize(tiff.get())));
    std::vector<quint16> samples(static_cast<std::size_t>(channels));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), row.data(), y) < 0)
            return std::nullopt;
        auto* line = reinterpret_cast<QRgba64*>(read.pixels.scanLine(int(y)));
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int index = int(x) * channels + c;
                samples[std::size_t(c)] = bits == 16 ? reinterpret_cast<const quint16*>(row.data())[index]
                                                     : quint16(row[std::size_t(index)] * 257);
            }
            line[x] = pixelOf(samples.data(), channels, read.alpha);
        }
    }
    read.pixels.convertTo(QImage::Format_RGBA64);
    return read;
}

std::optional<SamplesRead> jpegSamples(const QString& path)
{
    QImageReader reader(path, "JPEG");
    const QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    SamplesRead read;
    read.depth = picture.depth() == 64 ? 16 : 8;
    read.alpha = picture.hasAlphaChannel();
    read.pixels = picture.convertToFormat(QImage::Format_RGBA64);
    return read;
}

bool writeTiff(const QImage& picture, int depth, bool alpha, const QString& path)
{
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(QFile::encodeName(path).constData(), "w"), TIFFClose);
    if (!tiff)
        return false;
    const int channels = alpha ? 4 : 3;
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, uint32_t(picture.width()));
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, uint32_t(picture.height()));
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(depth));
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(picture.height()));
    if (alpha) {
        const uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &unassociated);
    }
    const QImage samples = picture.convertToFormat(QImage::Format_RGBA64);
    std::vector<unsigned char> row(std::size_t(picture.width()) * channels * (depth / 8));
    for (int y = 0; y < samples.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgba64*>(samples.constScanLine(y));
        for (int x = 0; x < samples.width(); ++x) {
            const quint16 values[4] = {line[x].red(), line[x].green(), line[x].blue(), line[x].alpha()};
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = std::size_t(x) * channels + c;
                if (depth == 16)
                    reinterpret_cast<quint16*>(row.data())[at] = values[c];
                else
                    row[at] = (unsigned char)(values[c] / 257);
            }
        }
        if (TIFFWriteScanline(tiff.get(), row.data(), uint32_t(y)) < 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<SamplesRead> samplesOf(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("png"))
        return pngSamples(path);
    if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
        return tiffSamples(path);
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return jpegSamples(path);
    return std::nullopt;
}

bool writeSamples(const QImage& picture, int depth, bool alpha, const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
        return writeTiff(picture, depth, alpha, path);
    const QImage::Format format = depth == 16 ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                              : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return picture.convertToFormat(format).save(path, "PNG");
}

} // namespace kelvara::test
