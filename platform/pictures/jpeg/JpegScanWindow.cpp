/*
 * Feeds a scan to an UnstuffedScan one read of kFeedBytes at a time, with a BitReader kept on what
 * has been unstuffed. open() must come first: it sizes the read buffer, starts the scan and keeps
 * only the address of the FileReader, so that reader must outlive the window. seek() and ahead()
 * read more of the file only when the reader needs it.
 */
#include "platform/pictures/jpeg/JpegScanWindow.h"

#include <algorithm>

namespace kelvara {

void ScanWindow::open(const FileReader& read, std::size_t from, std::size_t size, std::size_t base, int firstRestart)
{
    read_ = &read;
    chunk_.resize(kFeedBytes);
    at_ = from;
    size_ = size;
    base_ = base;
    firstRestart_ = std::max(0, firstRestart);
    // A negative firstRestart tells the scan it has no restart markers. The clamped value is used
    // only to number markers.
    scan_.start(firstRestart >= 0, firstRestart_);
    feed();
    reader_ = BitReader(scan_.data());
}

std::size_t ScanWindow::segmentEnd(std::size_t index) const
{
    const std::vector<EntropySegment>& met = scan_.segments();
    return index < met.size() ? (base_ + met[index].end) * 8 : SIZE_MAX;
}

int ScanWindow::markerAfter(std::size_t index) const
{
    const std::vector<EntropySegment>& met = scan_.segments();
    if (index >= met.size())
        return -1;
    if (scan_.ended() && index + 1 == met.size())
        return scan_.endMarker();
    // Restart markers cycle through 0xD0 to 0xD7. With firstRestart 6, segment 3 ended with 0xD0 +
    // (6 + 3) % 8 = 0xD1. The last segment of an ended scan reports the marker that ended the scan
    // instead.
    return 0xD0 + (firstRestart_ + int(index)) % 8;
}

void ScanWindow::ahead()
{
    scan_.keepAhead(reader_, kAhead, [this] { return feed(); });
}

bool ScanWindow::seek(std::size_t position)
{
    // This is the bit position of the oldest byte the scan still holds. A position before it was
    // dropped and cannot be reached again.
    const std::size_t first = (base_ + scan_.dropped()) * 8;
    if (position < first)
        return false;
    const std::size_t local = position - first;
    // The loop feeds until the target byte plus kAhead is held, the scan ends, or the file gives
    // no more.
    while (!scan_.ended() && scan_.size() < local / 8 + kAhead && feed()) {
    }
    if (local / 8 > scan_.size())
        return false;
    reader_ = BitReader(scan_.data() + local / 8);
    reader_.refill();
    reader_.drop(int(local % 8));
    return true;
}

bool ScanWindow::feed()
{
    if (at_ >= size_ || scan_.ended())
        return false;
    const std::size_t got = (*read_)(at_, chunk_.data(), std::min(kFeedBytes, size_ - at_));
    if (got == 0)
        return false;
    scan_.add(chunk_.data(), got);
    at_ += got;
    return true;
}

} // namespace kelvara
