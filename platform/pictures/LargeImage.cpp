#include "platform/pictures/LargeImage.h"

#include <cstdlib>

#include <sys/mman.h>

namespace kelvara {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this the kernel's small pages cost little, and rounding up to a huge page would not.
constexpr std::size_t kLargeBytes = std::size_t(16) << 20;

void release(void* pixels)
{
    std::free(pixels);
}

} // namespace

QImage largeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth <= 0)
        return QImage();
    // The line length QImage itself would use: whole 32-bit words.
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth + 31) / 32 * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
    if (bytes < kLargeBytes)
        return QImage(size, format);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* pixels = std::aligned_alloc(kHugePage, rounded);
    if (!pixels)
        return QImage();
    // Only advice: without transparent huge pages the memory is ordinary memory.
    ::madvise(pixels, rounded, MADV_HUGEPAGE);
    QImage image(static_cast<uchar*>(pixels), size.width(), size.height(), bytesPerLine, format, release, pixels);
    if (image.isNull())
        std::free(pixels);
    return image;
}

} // namespace kelvara
