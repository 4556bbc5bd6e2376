#include "platform/pictures/LargeImage.h"

#include "platform/pictures/PictureLimits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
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
// How long, and how much, the pixels of pictures just let go are kept for the next picture of
// their size: a batch of one camera's pictures takes one block per decoder over and over.
constexpr auto kKeptFor = std::chrono::seconds(2);
constexpr std::size_t kKeptBytesMost = std::size_t(1) << 30;

// Blocks of pixels let go lately, still mapped. A batch that maps and unmaps 100 MB a
// picture on every decoder keeps the kernel changing the process's memory map, which the
// user's own decoders and the window's thread then wait on, and every fresh page costs a
// clearing fault. A kept block is taken again as it is; each is freed when a picture of
// another size is made, or once it has lain unused for kKeptFor.
class KeptBlocks {
public:
    static KeptBlocks& instance()
    {
        // Never destroyed: its thread may still wait when the process ends.
        static KeptBlocks* kept = new KeptBlocks;
        return *kept;
    }

    // A kept block of exactly `bytes`, or null. A miss frees every kept block first: the
    // memory goes to the picture asked for rather than stay kept for a size nobody asks for.
    void* take(std::size_t bytes)
    {
        std::vector<Block> freed;
        void* found = nullptr;
        {
            std::lock_guard lock(mutex_);
            const auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.bytes == bytes; });
            if (it != blocks_.end()) {
                found = it->pixels;
                blocks_.erase(it);
            } else {
                freed.swap(blocks_);
            }
            recount();
        }
        release(freed);
        return found;
    }

    qint64 bytes() const { return bytes_.load(); }

    void giveBack()
    {
        std::vector<Block> freed;
        {
            std::lock_guard lock(mutex_);
            freed.swap(blocks_);
            recount();
        }
        release(freed);
    }

    // Keeps a block let go; false when it is not kept and the caller frees it.
    bool keep(void* pixels, std::size_t bytes)
    {
        std::lock_guard lock(mutex_);
        std::size_t held = bytes;
        for (const Block& block : blocks_)
            held += block.bytes;
        if (held > kKeptBytesMost || blocks_.size() >= std::max(1u, std::thread::hardware_concurrency()))
            return false;
        if (!reaper_.joinable()) {
            try {
                reaper_ = std::thread([this] { reap(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        blocks_.push_back({pixels, bytes, std::chrono::steady_clock::now() + kKeptFor});
        recount();
        kept_.notify_all();
        return true;
    }

private:
    struct Block {
        void* pixels;
        std::size_t bytes;
        std::chrono::steady_clock::time_point until;
    };

    static void release(std::vector<Block>& blocks)
    {
        for (const Block& block : blocks)
            std::free(block.pixels);
        blocks.clear();
    }

    // Under the lock.
    void recount()
    {
        qint64 held = 0;
        for (const Block& block : blocks_)
            held += qint64(block.bytes);
        bytes_.store(held);
    }

    void reap()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            kept_.wait(lock, [this] { return !blocks_.empty(); });
            const auto soonest = std::min_element(blocks_.begin(), blocks_.end(),
                                                  [](const Block& a, const Block& b) { return a.until < b.until; })->until;
            if (kept_.wait_until(lock, soonest) == std::cv_status::no_timeout)
                continue; // kept, taken or freed meanwhile: look again
            std::vector<Block> stale;
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(blocks_, [&](const Block& block) {
                if (block.until > now)
                    return false;
                stale.push_back(block);
                return true;
            });
            recount();
            lock.unlock();
            release(stale);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable kept_;
    std::vector<Block> blocks_;
    std::atomic<qint64> bytes_{0};
    std::thread reaper_;
};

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
        if (!KeptBlocks::instance().keep(pixels, bytes))
            std::free(pixels);
    }
};

void release(void* info)
{
    delete static_cast<LargePixels*>(info);
}

// A thread of the idle class works for a run in the background: helpers would take cores
// from the user's work while adding none to the run's, whose decoders fill every core.
bool mapsPagesAhead()
{
    return ::sched_getscheduler(0) != SCHED_IDLE;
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
    large->pixels = KeptBlocks::instance().take(large->bytes);
    const bool mapped = large->pixels != nullptr;
    if (mapped) {
        // A new image reads as fresh memory does, whatever the last picture left in it.
        std::memset(large->pixels, 0, large->bytes);
    } else {
        large->pixels = std::aligned_alloc(kHugePage, large->bytes);
        if (!large->pixels) {
            delete large;
            return QImage();
        }
        // Only advice: without transparent huge pages the memory is ordinary memory.
        ::madvise(large->pixels, large->bytes, MADV_HUGEPAGE);
    }
    QImage image(static_cast<uchar*>(large->pixels), size.width(), size.height(), bytesPerLine, format, release,
                 large);
    if (image.isNull()) {
        delete large;
        return QImage();
    }
    if (mapped || !mapsPagesAhead())
        return image;
    try {
        large->start(std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxHelpers));
    } catch (const std::system_error&) {
        // No thread to spare: the decoder maps its pages itself.
    }
    return image;
}

qint64 keptPixelBytes()
{
    return KeptBlocks::instance().bytes();
}

void giveBackKeptPixels()
{
    KeptBlocks::instance().giveBack();
}

} // namespace kelvara
