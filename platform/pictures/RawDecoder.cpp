#include "platform/pictures/RawDecoder.h"

#include "platform/pictures/PictureLimits.h"
#include "platform/pictures/PictureSniffer.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <libraw/libraw.h>

#include <memory>

namespace kelvara {

namespace {

// Frees LibRaw's developed picture.
struct ProcessedImageDeleter {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter>;

void fullSize(const LibRaw& raw, int& width, int& height)
{
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const bool turned = sizes.flip & 4;
    width = turned ? sizes.height : sizes.width;
    height = turned ? sizes.width : sizes.height;
}

QImage toPicture(const libraw_processed_image_t& developed)
{
    if (developed.type != LIBRAW_IMAGE_BITMAP || developed.colors != 3 || developed.bits != 8)
        return QImage();
    QImage picture(developed.width, developed.height, QImage::Format_RGB888);
    if (picture.isNull())
        return picture;
    const qsizetype rowBytes = qsizetype(developed.width) * 3;
    for (int y = 0; y < picture.height(); ++y)
        memcpy(picture.scanLine(y), developed.data + y * rowBytes, size_t(rowBytes));
    return picture.convertToFormat(QImage::Format_RGB32);
}

// Whether the file holds all of the picture data its tags point at. LibRaw does not check:
// where the data is missing (a copy that stopped early, a file of metadata only) it develops
// whatever its buffer held into a blank or noisy picture.
bool dataInFile(LibRaw& raw)
{
    const libraw_internal_data_t* internal = raw.get_internal_data_pointer();
    if (!internal || !internal->internal_data.input)
        return false;
    const INT64 fileSize = internal->internal_data.input->size();
    const unpacker_data_t& unpacker = internal->unpacker_data;
    return unpacker.data_offset >= 0 && unpacker.data_offset < fileSize
        && INT64(unpacker.data_size) <= fileSize - unpacker.data_offset;
}

// LibRaw counts the data it could not decode and goes on; such a picture is damaged.
bool unpackedWhole(LibRaw& raw)
{
    return raw.unpack() == LIBRAW_SUCCESS && raw.error_count() == 0;
}

bool develop(LibRaw& raw)
{
    return raw.dcraw_process() == LIBRAW_SUCCESS && raw.error_count() == 0;
}

// The multipliers of the chosen balance, for scaling red and blue through user_mul. The
// automatic balance is only known once a first development has measured it.
bool chosenMultipliers(LibRaw& raw, int whiteBalance, float (&multipliers)[4])
{
    libraw_colordata_t& colour = raw.imgdata.color;
    const float* source = colour.pre_mul;
    if (whiteBalance == RawWhiteBalanceCamera && colour.cam_mul[0] > 0 && colour.cam_mul[1] > 0)
        source = colour.cam_mul;
    if (whiteBalance == RawWhiteBalanceAuto && !develop(raw))
        return false;
    for (int c = 0; c < 4; ++c)
        multipliers[c] = source[c];
    if (multipliers[3] <= 0)
        multipliers[3] = multipliers[1];
    return multipliers[0] > 0 && multipliers[1] > 0 && multipliers[2] > 0;
}

// LibRaw divides the multipliers by the smallest, so lowering one channel below the others
// would raise the rest (blue at 0 multiplies red and green a hundredfold, and they clip to
// white). Raising the saturation level by the same factor undoes that: the sliders change the
// balance between the channels, not the exposure.
void keepExposure(LibRaw& raw, const float (&chosenBalance)[4])
{
    libraw_output_params_t& params = raw.imgdata.params;
    float chosenLowest = 0;
    float balanceLowest = 0;
    for (int c = 0; c < 3; ++c) {
        if (chosenLowest == 0 || params.user_mul[c] < chosenLowest)
            chosenLowest = params.user_mul[c];
        if (balanceLowest == 0 || chosenBalance[c] < balanceLowest)
            balanceLowest = chosenBalance[c];
    }
    if (chosenLowest <= 0 || chosenLowest >= balanceLowest)
        return;
    const libraw_colordata_t& colour = raw.imgdata.color;
    const double range = double(colour.maximum) - double(colour.black);
    if (range <= 0)
        return;
    const double raised = double(colour.black) + range * (balanceLowest / chosenLowest);
    params.user_sat = int(std::min(raised, double(std::numeric_limits<int>::max())));
}

} // namespace

QSize rawPictureSize(const QString& file)
{
    ensurePictureLimits();
    QFile check;
    if (!PictureSniffer::openRegularFile(check, file))
        return QSize();
    try {
        auto raw = std::make_unique<LibRaw>();
        raw->imgdata.params.max_raw_memory_mb = unsigned(kPictureMemoryLimitMiB);
        if (raw->open_file(QFile::encodeName(file).constData()) != LIBRAW_SUCCESS)
            return QSize();
        int width = 0;
        int height = 0;
        fullSize(*raw, width, height);
        return QSize(width, height);
    } catch (...) {
        return QSize();
    }
}

QImage OpenRawImage(const QString& file, int& width, int& height, int whiteBalance, double redMultiplier,
                    double blueMultiplier, double brightness)
{
    ensurePictureLimits();
    width = 0;
    height = 0;
    {
        QFile check;
        if (!PictureSniffer::openRegularFile(check, file))
            return QImage();
    }
    try {
        auto raw = std::make_unique<LibRaw>();
        libraw_output_params_t& params = raw->imgdata.params;
        params.max_raw_memory_mb = unsigned(kPictureMemoryLimitMiB);
        if (raw->open_file(QFile::encodeName(file).constData()) != LIBRAW_SUCCESS)
            return QImage();
        fullSize(*raw, width, height);
        // LibRaw develops at four 16-bit channels a pixel: the stated size is held to the bound
        // before it unpacks.
        if (!pictureWithinLimits(QSize(width, height), 8) || !dataInFile(*raw) || !unpackedWhole(*raw))
            return QImage();
        params.output_bps = 8;
        params.use_camera_wb = whiteBalance == RawWhiteBalanceCamera ? 1 : 0;
        params.use_auto_wb = whiteBalance == RawWhiteBalanceAuto ? 1 : 0;
        params.bright = float(brightness);
        if (redMultiplier != 1.0 || blueMultiplier != 1.0) {
            float multipliers[4];
            if (!chosenMultipliers(*raw, whiteBalance, multipliers))
                return QImage();
            params.user_mul[0] = float(multipliers[0] * redMultiplier);
            params.user_mul[1] = multipliers[1];
            params.user_mul[2] = float(multipliers[2] * blueMultiplier);
            params.user_mul[3] = multipliers[3];
            params.use_camera_wb = 0;
            params.use_auto_wb = 0;
            keepExposure(*raw, multipliers);
        }
        if (!develop(*raw))
            return QImage();
        int error = 0;
        const ProcessedImage developed(raw->dcraw_make_mem_image(&error));
        if (!developed || error != LIBRAW_SUCCESS)
            return QImage();
        QImage picture = toPicture(*developed);
        if (!picture.isNull()) {
            width = picture.width();
            height = picture.height();
        }
        return picture;
    } catch (...) {
        return QImage();
    }
}

} // namespace kelvara
