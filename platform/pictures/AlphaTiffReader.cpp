#include "platform/pictures/AlphaTiffReader.h"

#include "platform/pictures/LibtiffHelpers.h"
#include "platform/pictures/PictureLimits.h"

#include <QFile>

#include <tiffio.h>

#include <memory>
#include <vector>

namespace kelvara {

using namespace LibtiffHelpers;

std::optional<QImage> readUnassociatedAlphaTiff(const QString& path, const std::function<bool(double)>& progress)
{
    const TiffFile tiff = openForReading(path);
    if (!tiff)
        return std::nullopt;
    TIFF* t = tiff.get();
    uint32_t width = 0;
    uint32_t height = 0;
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) != 1)
        return std::nullopt;
    const uint16_t samples = field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint16_t photometric = field<uint16_t>(t, TIFFTAG_PHOTOMETRIC, 0xFFFF);
    const bool rgb = samples == 4 && photometric == PHOTOMETRIC_RGB;
    const bool grey = samples == 2 && photometric == PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (TIFFIsTiled(t) || width == 0 || height == 0 || !(rgb || grey) || extraCount != 1 || !extra
        || extra[0] != EXTRASAMPLE_UNASSALPHA || field<uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 1) != 8
        || field<uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG
        || field<uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != ORIENTATION_TOPLEFT
        || field<uint16_t>(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT)
        return std::nullopt;
    const QSize size{int(qMin<uint32_t>(width, INT_MAX)), int(qMin<uint32_t>(height, INT_MAX))};
    if (!pictureWithinLimits(size))
        return QImage();
    if (TIFFScanlineSize64(t) != uint64_t(width) * samples)
        return std::nullopt;
    QImage picture(size, QImage::Format_ARGB32);
    if (picture.isNull())
        return std::nullopt;
    std::vector<uchar> row(std::size_t(width) * samples);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, row.data(), y) != 1)
            return std::nullopt; // damaged: the usual reader says what it can
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(int(y)));
        const uchar* p = row.data();
        for (uint32_t x = 0; x < width; ++x, p += samples)
            line[x] = grey ? qRgba(p[0], p[0], p[0], p[1]) : qRgba(p[0], p[1], p[2], p[3]);
        if (progress && (y % 64 == 63 || y + 1 == height) && progress(double(y + 1) / height))
            return QImage();
    }
    setResolutionAndSpace(t, picture);
    return picture;
}

} // namespace kelvara
