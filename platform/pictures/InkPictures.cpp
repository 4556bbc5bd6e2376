#include "platform/pictures/InkPictures.h"

#include "platform/pictures/ColorRule.h"
#include "platform/pictures/LargeImage.h"
#include "platform/pictures/jpeg/LibjpegErrors.h"
#include "platform/pictures/LibtiffHelpers.h"
#include "platform/pictures/PictureLimits.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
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

std::optional<QImage> readTiff(const QString& path, const QByteArray& profile, const Progress& progress)
{
    TIFFSetErrorHandler(silence);
    TIFFSetWarningHandler(silence);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(QFile::encodeName(path).constData(), "r"));
    if (!tiff)
        return std::nullopt;
    TIFF* t = tiff.get();
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) != 1
        || field<uint16_t>(t, TIFFTAG_PHOTOMETRIC, 0xFFFF) != PHOTOMETRIC_SEPARATED
        || field<uint16_t>(t, TIFFTAG_INKSET, INKSET_CMYK) != INKSET_CMYK
        || field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 1) != 4 || extraCount != 0
        || field<uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 1) != 8
        || field<uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG
        || field<uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != ORIENTATION_TOPLEFT
        || field<uint16_t>(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT || TIFFIsTiled(t))
        return std::nullopt;
    InkRows rows(profile, progress);
    if (qint64(TIFFScanlineSize64(t)) != qint64(width) * 4 || !rows.start(int(width), int(height), false))
        return QImage();
    std::vector<uchar> line(std::size_t(width) * 4);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) != 1 || !rows.row(int(y), line.data()))
            return QImage();
    }
    QImage picture = rows.picture();
    const uint16_t unit = field<uint16_t>(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    float x = 0;
    float y = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) == 1 && x > 0
        && y > 0 && unit != RESUNIT_NONE) {
        const double perMetre = unit == RESUNIT_CENTIMETER ? 100.0 : 1 / 0.0254;
        picture.setDotsPerMeterX(qRound(x * perMetre));
        picture.setDotsPerMeterY(qRound(y * perMetre));
    }
    return picture;
}

} // namespace kelvara::InkPictures
