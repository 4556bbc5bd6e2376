#include "platform/pictures/RawDecoder.h"

#include "platform/pictures/PictureLimits.h"
#include "platform/pictures/PictureSniffer.h"

#include <QFile>

#include <algorithm>
#include <atomic>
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

// The file as LibRaw reads it, counting what its unpacking took from the file and what it
// asked for past the end. LibRaw does not check that the picture data its tags point at is
// there: where it is missing (a copy that stopped early, a file of tags alone) it develops
// whatever its buffer held into a black, flat or noisy picture, and reports success.
class WatchedFile : public LibRaw_file_datastream {
public:
    using LibRaw_file_datastream::LibRaw_file_datastream;

    int read(void* ptr, size_t size, size_t count) override
    {
        const int got = LibRaw_file_datastream::read(ptr, size, count);
        if (watching_) {
            const INT64 wanted = INT64(size) * INT64(count);
            const INT64 delivered = got > 0 ? INT64(got) * INT64(size) : 0;
            add(taken_, delivered);
            if (delivered < wanted)
                shortOf(wanted - delivered);
        }
        return got;
    }

    int get_char() override
    {
        const int c = LibRaw_file_datastream::get_char();
        if (watching_) {
            if (c < 0)
                shortOf(1);
            else
                add(taken_, 1);
        }
        return c;
    }

    int seek(INT64 offset, int whence) override
    {
        const int result = LibRaw_file_datastream::seek(offset, whence);
        if (watching_)
            atOrPastEnd_.store(tell() >= size(), std::memory_order_relaxed);
        return result;
    }

    void watch() { watching_ = true; }
    INT64 taken() const { return taken_.load(std::memory_order_relaxed); }
    INT64 missing() const { return missing_.load(std::memory_order_relaxed); }
    bool readPastEnd() const { return pastEnd_.load(std::memory_order_relaxed); }

private:
    // LibRaw may read from several threads at once; a count that loses a step there still
    // tells a picture from none, and costs no locked instruction a byte.
    static void add(std::atomic<INT64>& counter, INT64 amount)
    {
        counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }

    // A read past the end, or at the end right after a seek there, follows a tag pointing out
    // of the file (a tile of a copy that stopped early); one that runs out reading on from
    // inside the file may only be a decoder reading ahead.
    void shortOf(INT64 amount)
    {
        add(missing_, amount);
        if (pastEnd_.load(std::memory_order_relaxed))
            return;
        if (atOrPastEnd_.load(std::memory_order_relaxed) || tell() > size())
            pastEnd_.store(true, std::memory_order_relaxed);
    }

    bool watching_ = false;
    std::atomic<bool> atOrPastEnd_{false};
    std::atomic<INT64> taken_{0};
    std::atomic<INT64> missing_{0};
    std::atomic<bool> pastEnd_{false};
};

// Whether the file holds all of the picture data its tags point at, as far as the header tells.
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

// Whether every photosite of the unpacked mosaic holds the same value.
bool singleValued(const LibRaw& raw)
{
    const ushort* samples = raw.imgdata.rawdata.raw_image;
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    if (!samples || sizes.raw_width == 0 || sizes.raw_height == 0)
        return false;
    const size_t count = size_t(sizes.raw_width) * sizes.raw_height;
    return std::all_of(samples + 1, samples + count, [&](ushort sample) { return sample == samples[0]; });
}

// LibRaw counts the data it could not decode and goes on; such a picture is damaged. So is one
// whose unpacking read past the end of the file (more than a decoder reads ahead), or took
// less from it than the smallest picture data could be: no raw compression packs 4096
// photosites into one byte, so what was read was no picture but the tags' leftovers, and the
// buffer LibRaw develops holds nothing of the file. A mosaic of one value is refused where
// data was missing, or where the file holds less than a bit a photosite from where its data
// starts: the decoder read the same few bytes (a table of zeros) over and over.
bool unpackedWhole(LibRaw& raw, WatchedFile& file)
{
    file.watch();
    if (raw.unpack() != LIBRAW_SUCCESS || raw.error_count() != 0)
        return false;
    constexpr INT64 kReadAhead = 64 * 1024;
    constexpr INT64 kPhotositesPerByte = 4096;
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const INT64 photosites = INT64(sizes.raw_width) * INT64(sizes.raw_height);
    if (file.readPastEnd() || file.missing() > kReadAhead || file.taken() * kPhotositesPerByte < photosites)
        return false;
    const INT64 held = file.size() - raw.get_internal_data_pointer()->unpacker_data.data_offset;
    return !singleValued(raw) || (file.missing() == 0 && held * 8 >= photosites);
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
        // Declared first, so that LibRaw, which reads from it, goes first.
        WatchedFile input(QFile::encodeName(file).constData());
        if (!input.valid())
            return QImage();
        auto raw = std::make_unique<LibRaw>();
        libraw_output_params_t& params = raw->imgdata.params;
        params.max_raw_memory_mb = unsigned(kPictureMemoryLimitMiB);
        if (raw->open_datastream(&input) != LIBRAW_SUCCESS)
            return QImage();
        fullSize(*raw, width, height);
        // LibRaw develops at four 16-bit channels a pixel: the stated size is held to the bound
        // before it unpacks.
        if (!pictureWithinLimits(QSize(width, height), 8) || !dataInFile(*raw) || !unpackedWhole(*raw, input))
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
