#include "platform/pictures/LargeImage.h"

#include "platform/pictures/PictureLimits.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace kelvara {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this the kernel's small pages cost little, and rounding up to a huge page would not.
constexpr std::size_t kLargeBytes = std::size_t(16) << 20;
constexpr unsigned kMaxHelpers = 4;

// The pixels of a large image, and the threads that map its pages in while the decoder
// fills it. The kernel clears each page on its first touch; done by one thread ahead of the
// decoder, that clearing costs the decoder as much as decoding (fresh memory of a virtual
// machine more still). The helpers only ask the kernel to map the pages, which writes none
// of their bytes, so the decoder may write the same pages at the same time.
struct LargePixels {
    void* pixels = nullptr;
    std::size_t bytes = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> helpers;

    void start(unsigned count)
    {
        const std::size_t pages = bytes / kHugePage;
        for (unsigned i = 0; i < count; ++i) {
            // Helper i takes pages i, i + count, ...: from the top down, as the decoder goes.
            helpers.emplace_back([this, i, count, pages] {
                for (std::size_t page = i; page < pages && !stop.load(std::memory_order_relaxed); page += count) {
                    if (::madvise(static_cast<char*>(pixels) + page * kHugePage, kHugePage, MADV_POPULATE_WRITE) != 0)
                        return; // an older kernel: the decoder's own touches map the pages
                }
            });
        }
    }

    ~LargePixels()
    {
        stop = true;
        for (std::thread& helper : helpers)
            helper.join();
        std::free(pixels);
    }
};

void release(void* info)
{
    delete static_cast<LargePixels*>(info);
}

} // namespace

QImage largeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth <= 0 || !pictureWithinLimits(size, (depth + 7) / 8))
        return QImage();
    // The line length QImage itself would use: whole 32-bit words.
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth + 31) / 32 * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
    if (bytes < kLargeBytes)
        return QImage(size, format);
    auto* large = new LargePixels;
    large->bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    large->pixels = std::aligned_alloc(kHugePage, large->bytes);
    if (!large->pixels) {
        delete large;
        return QImage();
    }
    // Only advice: without transparent huge pages the memory is ordinary memory.
    ::madvise(large->pixels, large->bytes, MADV_HUGEPAGE);
    QImage image(static_cast<uchar*>(large->pixels), size.width(), size.height(), bytesPerLine, format, release,
                 large);
    if (image.isNull()) {
        delete large;
        return QImage();
    }
    try {
        large->start(std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxHelpers));
    } catch (const std::system_error&) {
        // No thread to spare: the decoder maps its pages itself.
    }
    return image;
}

} // namespace kelvara
