#include "platform/pictures/PlainTiffReader.h"

#include "platform/pictures/LargeImage.h"
#include "platform/pictures/LibtiffHelpers.h"
#include "platform/pictures/PictureLimits.h"

#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

using namespace LibtiffHelpers;

namespace {

// The file open for reading at offsets. Its strips are read with pread(), not mapped: a file
// another program shortens while it is read then gives a short read, where a mapping would
// fault on the first page past its new end and take the program down.
class OpenFile {
public:
    explicit OpenFile(const QString& path) : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
            size_ = quint64(info.st_size);
    }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // 0 when the file could not be opened or is no regular file.
    quint64 size() const { return size_; }

    // Exactly `count` bytes from `offset`, or false (the file ended or could not be read).
    bool read(quint64 offset, uchar* into, std::size_t count) const
    {
        while (count > 0) {
            const ssize_t got = ::pread(fd_, into, count, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            into += got;
            offset += quint64(got);
            count -= std::size_t(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    quint64 size_ = 0;
};

// Rows are read a few at a time into a buffer of about this size, then spread into the picture.
constexpr std::size_t kReadBytes = std::size_t(1) << 20;

constexpr int kMaxHelpers = 3;

} // namespace

std::optional<QImage> readPlainTiff(const QString& path, const std::function<bool(double)>& progress)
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
    const bool rgb = samples == 3 && photometric == PHOTOMETRIC_RGB;
    const bool grey = samples == 1 && photometric == PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (TIFFIsTiled(t) || width == 0 || height == 0 || width > 0x7FFFFFF || height > 0x7FFFFFF || !(rgb || grey)
        || extraCount != 0 || field<uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 1) != 8
        || field<uint16_t>(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) != COMPRESSION_NONE
        || field<uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG
        || field<uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != ORIENTATION_TOPLEFT
        || field<uint16_t>(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT)
        return std::nullopt;
    const uint32_t rowsPerStrip = std::min<uint32_t>(field<uint32_t>(t, TIFFTAG_ROWSPERSTRIP, height), height);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (rowsPerStrip == 0 || TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) != 1
        || TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || !offsets || !counts)
        return std::nullopt;
    const uint32_t strips = TIFFNumberOfStrips(t);
    if (strips != (height + rowsPerStrip - 1) / rowsPerStrip)
        return std::nullopt;

    const OpenFile file(path);
    if (file.size() == 0)
        return std::nullopt;
    const quint64 rowBytes = quint64(width) * samples;
    for (uint32_t s = 0; s < strips; ++s) {
        const quint64 rows = std::min<quint64>(rowsPerStrip, height - quint64(s) * rowsPerStrip);
        if (offsets[s] > file.size() || rows * rowBytes > file.size() - offsets[s])
            return std::nullopt; // a truncated or damaged file: the usual reader says what it can
    }

    // Strips may all point at the same bytes, so a small file can state any size: the bound is
    // checked before the picture's memory is taken.
    const QSize size{int(width), int(height)};
    if (!pictureWithinLimits(size))
        return QImage();
    QImage picture = largeImage(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (picture.isNull())
        picture = QImage(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (picture.isNull())
        return std::nullopt;
    // A few threads share the strips, each taking every n-th: spreading 8-bit samples into
    // 32-bit pixels is the work here, and fresh memory is mapped in as it is written. This
    // thread takes its share too and reports the progress.
    const int helpers = int(std::clamp<qint64>(qint64(width) * height / (4 << 20), 0, kMaxHelpers));
    const uint32_t step = uint32_t(helpers) + 1;
    std::atomic<quint64> rowsDone{0};
    // Set on an abort, and when the file ends early (cut short while it is read).
    std::atomic<bool> stop{false};
    const uint32_t rowsARead = uint32_t(std::max<quint64>(1, kReadBytes / rowBytes));
    // The bits are taken once, here: scanLine() would ask every time whether to detach.
    uchar* const bits = picture.bits();
    const qsizetype bytesPerLine = picture.bytesPerLine();
    auto spread = [&](uint32_t firstStrip) {
        std::vector<uchar> buffer;
        try {
            buffer.resize(std::size_t(std::min<quint64>(rowsARead, rowsPerStrip) * rowBytes));
        } catch (const std::bad_alloc&) {
            stop = true;
            return;
        }
        for (uint32_t s = firstStrip; s < strips && !stop.load(std::memory_order_relaxed); s += step) {
            const uint32_t first = s * rowsPerStrip;
            const uint32_t rows = std::min<uint32_t>(rowsPerStrip, height - first);
            for (uint32_t done = 0; done < rows;) {
                const uint32_t count = std::min(rows - done, rowsARead);
                if (!file.read(offsets[s] + done * rowBytes, buffer.data(), std::size_t(count * rowBytes))) {
                    stop = true;
                    return;
                }
                const uchar* from = buffer.data();
                for (uint32_t y = first + done; y < first + done + count; ++y, from += rowBytes) {
                    uchar* line = bits + qsizetype(y) * bytesPerLine;
                    if (grey) {
                        std::memcpy(line, from, width);
                        continue;
                    }
                    auto* to = reinterpret_cast<QRgb*>(line);
                    const uchar* p = from;
                    for (uint32_t x = 0; x < width; ++x, p += 3)
                        to[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                }
                done += count;
            }
            rowsDone += rows;
            if (firstStrip == 0 && progress && progress(double(rowsDone) / height))
                stop = true;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i <= helpers; ++i)
        threads.emplace_back(spread, uint32_t(i));
    spread(0);
    for (std::thread& thread : threads)
        thread.join();
    if (stop)
        return QImage();

    setResolutionAndSpace(t, picture);
    return picture;
}

} // namespace kelvara
