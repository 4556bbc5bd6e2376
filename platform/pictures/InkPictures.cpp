#include "platform/pictures/InkPictures.h"

#include "platform/pictures/ColorRule.h"
#include "platform/pictures/LargeImage.h"
#include "platform/pictures/jpeg/LibjpegErrors.h"
#include "platform/pictures/LibtiffHelpers.h"
#include "platform/pictures/PictureLimits.h"
#include "platform/pictures/StatedResolution.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace kelvara::InkPictures {

using namespace LibtiffHelpers;

namespace {

bool withinLimits(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kPictureMaxSide && height <= kPictureMaxSide
        && width * height <= kPictureMaxPixels;
}

// Where decoded rows of inks go: the picture, through the colour rule.
class InkRows {
public:
    InkRows(const QByteArray& profile, const Progress& progress) : profile_(profile), progress_(progress) {}

    // False when the picture cannot be had (beyond the limits, no memory, no world).
    bool start(int width, int height, bool inverted)
    {
        if (!withinLimits(width, height))
            return false;
        world_ = ColorRule::samplesToSrgb(inverted ? ColorWorld::Samples::InvertedInks : ColorWorld::Samples::Inks,
                                          profile_);
        if (!world_)
            return false;
        picture_ = largeImage(QSize(width, height), QImage::Format_RGB32);
        if (picture_.isNull())
            picture_ = QImage(width, height, QImage::Format_RGB32);
        bits_ = picture_.isNull() ? nullptr : picture_.bits();
        return bits_ != nullptr;
    }
    // False when the progress asks to stop.
    bool row(int y, const uchar* samples)
    {
        world_->matchSamples(samples, reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * picture_.bytesPerLine()),
                             picture_.width());
        return !progress_ || !progress_(double(y + 1) / picture_.height());
    }
    QImage picture() const { return picture_; }

private:
    QByteArray profile_;
    const Progress& progress_;
    std::unique_ptr<ColorWorld> world_;
    QImage picture_;
    uchar* bits_ = nullptr;
};

enum class Read { NotInks, Done, Failed };

// Kept apart: no object with a destructor may live in a frame that longjmp leaves.
Read decodeJpeg(std::FILE* file, QSize minimum, InkRows& rows)
{
    jpeg_decompress_struct info{};
    LibjpegErrors error{};
    error.attach(info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return Read::Failed;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return Read::Failed;
    }
    if (info.num_components != 4 || (info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK)) {
        jpeg_destroy_decompress(&info);
        return Read::NotInks;
    }
    info.out_color_space = JCS_CMYK;
    info.scale_denom = 8;
    for (info.scale_num = 1; minimum.isValid() && info.scale_num < 8; ++info.scale_num) {
        jpeg_calc_output_dimensions(&info);
        if (int(info.output_width) >= minimum.width() && int(info.output_height) >= minimum.height())
            break;
    }
    if (!minimum.isValid())
        info.scale_num = 8;
    jpeg_start_decompress(&info);
    // Adobe's programs store inks inverted and say so with their segment; libjpeg reports it.
    if (!rows.start(int(info.output_width), int(info.output_height), info.saw_Adobe_marker)) {
        jpeg_destroy_decompress(&info);
        return Read::Failed;
    }
    JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * 4, 1);
    bool going = true;
    while (going && info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        jpeg_read_scanlines(&info, line, 1);
        going = rows.row(y, line[0]);
    }
    if (going)
        jpeg_finish_decompress(&info);
    // A cut-off or damaged scan decodes with warnings, its missing part filled in: no picture.
    const bool whole = going && error.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return whole ? Read::Done : Read::Failed;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// How a TIFF of inks lays out its samples.
struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int samples = 4;   // a pixel's samples: the four inks, then any extra ones
    int bytes = 1;     // a sample's: 1 or 2
    bool planar = false; // each sample in a plane of its own
    bool tiled = false;
    uint32_t blockWidth = 0;  // a tile's sides, or the picture's width and a strip's rows
    uint32_t blockHeight = 0;
    uint16_t alpha = 0; // the first extra sample's meaning: EXTRASAMPLE_ASSOCALPHA, _UNASSALPHA, or 0
};

// The layout of a TIFF whose first page holds CMYK inks of 8 or 16 bits; none for any other.
// A layout the file cannot hold (no tiles, no rows) is the file's damage, found when it is read.
std::optional<TiffLayout> inkLayout(TIFF* t)
{
    TiffLayout layout;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const uint16_t bits = field<uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 1);
    layout.samples = field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &layout.width) != 1
        || TIFFGetField(t, TIFFTAG_IMAGELENGTH, &layout.height) != 1
        || field<uint16_t>(t, TIFFTAG_PHOTOMETRIC, 0xFFFF) != PHOTOMETRIC_SEPARATED
        || field<uint16_t>(t, TIFFTAG_INKSET, INKSET_CMYK) != INKSET_CMYK || layout.samples != 4 + extraCount
        || (bits != 8 && bits != 16)
        || field<uint16_t>(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT)
        return std::nullopt;
    layout.bytes = bits / 8;
    layout.planar = field<uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
    layout.tiled = TIFFIsTiled(t);
    if (layout.tiled) {
        layout.blockWidth = field<uint32_t>(t, TIFFTAG_TILEWIDTH, 0);
        layout.blockHeight = field<uint32_t>(t, TIFFTAG_TILELENGTH, 0);
    } else {
        layout.blockWidth = layout.width;
        layout.blockHeight = std::min(field<uint32_t>(t, TIFFTAG_ROWSPERSTRIP, layout.height), layout.height);
    }
    if (extraCount > 0 && extra && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA))
        layout.alpha = extra[0];
    return layout;
}

// The largest side of a tile taken from a file whose picture is smaller: writers use tiles of
// a few hundred pixels whatever the picture's size; a side past this is the file lying.
constexpr uint32_t kLargestTileSide = 4096;

// Where a band of rows (a strip, or a row of tiles) is put together, its samples interleaved
// as a contiguous file holds them, before the inks of each row go through the colour rule.
class InkBand {
public:
    InkBand(const TiffLayout& layout, std::vector<uchar>& samples) : layout_(layout), samples_(samples) {}

    // `rows` rows of `columns` pixels from a decoded block whose rows are `blockWidth` pixels,
    // into the band from column `x`: every sample, or the one of `plane`.
    void place(const uchar* block, uint32_t x, uint32_t columns, uint32_t rows, int plane) const
    {
        const std::size_t pixel = std::size_t(layout_.samples) * layout_.bytes;
        const std::size_t bandRow = std::size_t(layout_.width) * pixel;
        if (!layout_.planar) {
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(samples_.data() + r * bandRow + x * pixel, block + r * layout_.blockWidth * pixel,
                            columns * pixel);
            return;
        }
        const std::size_t bytes = std::size_t(layout_.bytes);
        for (uint32_t r = 0; r < rows; ++r) {
            const uchar* from = block + std::size_t(r) * layout_.blockWidth * bytes;
            uchar* to = samples_.data() + r * bandRow + x * pixel + std::size_t(plane) * bytes;
            for (uint32_t i = 0; i < columns; ++i, from += bytes, to += pixel)
                std::memcpy(to, from, bytes);
        }
    }

private:
    const TiffLayout& layout_;
    std::vector<uchar>& samples_;
};

// The inks of one band row, four samples a pixel (associated alpha divided out), and each
// pixel's alpha of 8 bits when the file has one.
template <typename Sample>
void splitRow(const TiffLayout& layout, const uchar* row, uchar* inks, uchar* alpha)
{
    const auto* from = reinterpret_cast<const Sample*>(row);
    auto* to = reinterpret_cast<Sample*>(inks);
    constexpr uint32_t full = std::numeric_limits<Sample>::max();
    for (uint32_t x = 0; x < layout.width; ++x, from += layout.samples, to += 4) {
        const uint32_t a = layout.alpha ? from[4] : full;
        for (int i = 0; i < 4; ++i) {
            // Associated alpha: the file holds each ink multiplied by the pixel's coverage.
            to[i] = layout.alpha != EXTRASAMPLE_ASSOCALPHA ? from[i]
                : a == 0 ? Sample(0)
                         : Sample(std::min<uint32_t>(full, (uint32_t(from[i]) * full + a / 2) / a));
        }
        if (alpha)
            alpha[x] = uchar((a * 255 + full / 2) / full);
    }
}

QImage readInkTiff(TIFF* t, const TiffLayout& layout, const QByteArray& profile, const Progress& progress,
                   bool deep)
{
    const QSize size(int(std::min<uint32_t>(layout.width, INT_MAX)), int(std::min<uint32_t>(layout.height, INT_MAX)));
    if (!withinLimits(layout.width, layout.height) || layout.blockWidth == 0 || layout.blockHeight == 0)
        return QImage();
    // 16-bit inks kept deep become four 16-bit words a pixel.
    const bool keepDeep = deep && layout.bytes == 2;
    if (keepDeep && !pictureWithinLimits(size, 8))
        return QImage();
    if (layout.tiled
        && ((layout.blockWidth > layout.width && layout.blockWidth > kLargestTileSide)
            || (layout.blockHeight > layout.height && layout.blockHeight > kLargestTileSide)))
        return QImage();
    const int planes = layout.planar ? layout.samples : 1;
    const int blockSamples = layout.samples / planes;
    const std::size_t pixel = std::size_t(layout.samples) * layout.bytes;
    const uint32_t bandRows = std::min(layout.blockHeight, layout.height);
    const std::size_t blockRow = std::size_t(layout.blockWidth) * blockSamples * layout.bytes;
    const qint64 blockBytes = qint64(blockRow) * (layout.tiled ? layout.blockHeight : bandRows);
    // What libtiff decodes each block into must be what these sides say, and every buffer is
    // within the picture bound before it is taken.
    if ((layout.tiled ? TIFFTileSize64(t) : TIFFStripSize64(t)) != uint64_t(blockBytes)
        || !pictureWithinLimits(QSize(int(layout.width), int(bandRows)), int(pixel))
        || !pictureWithinLimits(QSize(int(std::min<uint32_t>(layout.blockWidth, INT_MAX)),
                                      int(std::min<uint32_t>(layout.blockHeight, INT_MAX))),
                                blockSamples * layout.bytes))
        return QImage();
    const auto world = ColorRule::samplesToSrgb(layout.bytes == 2 ? ColorWorld::Samples::Inks16 : ColorWorld::Samples::Inks,
                                                profile, keepDeep ? ColorWorld::Pixels::Rgbx64 : ColorWorld::Pixels::Rgb32);
    if (!world)
        return QImage();
    const QImage::Format format = keepDeep ? (layout.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                           : (layout.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage picture = largeImage(size, format);
    if (picture.isNull())
        picture = QImage(size, format);
    if (picture.isNull())
        return QImage();
    // Interleaved strips decode straight into the band; tiles and planes go through a block.
    const bool direct = !layout.tiled && !layout.planar;
    std::vector<uchar> band;
    std::vector<uchar> block;
    std::vector<uchar> inks;
    std::vector<uchar> alpha;
    try {
        band.resize(std::size_t(layout.width) * bandRows * pixel);
        block.resize(direct ? 0 : std::size_t(blockBytes));
        inks.resize(std::size_t(layout.width) * 4 * layout.bytes);
        alpha.resize(layout.alpha ? layout.width : 0);
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    const InkBand into(layout, band);
    for (uint32_t top = 0; top < layout.height; top += bandRows) {
        const uint32_t rows = std::min(bandRows, layout.height - top);
        for (int plane = 0; plane < planes; ++plane) {
            for (uint32_t x = 0; x < layout.width; x += layout.blockWidth) {
                const uint32_t columns = std::min(layout.blockWidth, layout.width - x);
                // A block that decodes short is a damaged or shortened file: no picture.
                if (layout.tiled) {
                    const ttile_t tile = TIFFComputeTile(t, x, top, 0, uint16_t(plane));
                    if (TIFFReadEncodedTile(t, tile, block.data(), blockBytes) != blockBytes)
                        return QImage();
                } else {
                    const tstrip_t strip = TIFFComputeStrip(t, top, uint16_t(plane));
                    const tmsize_t wanted = tmsize_t(blockRow * rows);
                    if (TIFFReadEncodedStrip(t, strip, direct ? band.data() : block.data(), wanted) != wanted)
                        return QImage();
                }
                if (!direct)
                    into.place(block.data(), x, columns, rows, plane);
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uchar* row = band.data() + std::size_t(r) * layout.width * pixel;
            uchar* const alphas = alpha.empty() ? nullptr : alpha.data();
            if (layout.bytes == 2)
                splitRow<uint16_t>(layout, row, inks.data(), alphas);
            else
                splitRow<uint8_t>(layout, row, inks.data(), alphas);
            if (keepDeep) {
                // Alpha comes in 8 bits (see splitRow), widened to the picture's 16.
                auto* line = reinterpret_cast<QRgba64*>(picture.scanLine(int(top + r)));
                world->matchSamples(inks.data(), line, int(layout.width));
                for (uint32_t x = 0; alphas && x < layout.width; ++x)
                    line[x].setAlpha(quint16(alphas[x] * 257));
                continue;
            }
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(int(top + r)));
            world->matchSamples(inks.data(), line, int(layout.width));
            for (uint32_t x = 0; alphas && x < layout.width; ++x)
                line[x] = (line[x] & 0x00FFFFFFu) | (QRgb(alphas[x]) << 24);
        }
        if (progress && progress(double(top + rows) / layout.height))
            return QImage();
    }
    return picture;
}

} // namespace

std::optional<QImage> readJpeg(const QString& path, QSize minimum, const QByteArray& profile, const Progress& progress)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!file)
        return QImage();
    InkRows rows(profile, progress);
    switch (decodeJpeg(file.get(), minimum, rows)) {
    case Read::NotInks: return std::nullopt;
    case Read::Failed: return QImage();
    case Read::Done: break;
    }
    return rows.picture();
}

std::optional<QImage> readTiff(const QString& path, const QByteArray& profile, const Progress& progress, bool deep)
{
    const TiffFile tiff = openForReading(path);
    if (!tiff)
        return std::nullopt;
    TIFF* t = tiff.get();
    const std::optional<TiffLayout> layout = inkLayout(t);
    if (!layout)
        return std::nullopt;
    QImage picture = readInkTiff(t, *layout, profile, progress, deep);
    if (picture.isNull())
        return picture;
    const uint16_t unit = field<uint16_t>(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    float x = 0;
    float y = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) == 1 && x > 0
        && y > 0 && unit != RESUNIT_NONE) {
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1;
        picture.setDotsPerMeterX(dotsPerMetreOf(x * perInch));
        picture.setDotsPerMeterY(dotsPerMetreOf(y * perInch));
    }
    return picture;
}

} // namespace kelvara::InkPictures
