#pragma once

#include "platform/pictures/jpeg/JpegEntropy.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvara {

// Reads `count` bytes of a file from `offset` into `into`; answers how many it read.
using FileReader = std::function<std::size_t(std::size_t offset, std::uint8_t* into, std::size_t count)>;

// The scan seen from a place in the file on: the file is unstuffed a read at a time as the reader
// moves, and what it passed is dropped, so a span's decode holds a few kilobytes of the
// scan, never a copy of it all. Positions are in bits of the whole unstuffed scan. One window
// serves a run of restart intervals: their markers split its scan into segments.
class ScanWindow {
public:
    // The file is handed to the scan in reads of this size as its reader moves on, and this
    // much of the scan is kept ahead of the reader: far more than one MCU reads.
    static constexpr std::size_t kFeedBytes = 64 * 1024;
    static constexpr std::size_t kAhead = 8192;

    // From file offset `from`, which lies `base` bytes into the unstuffed scan, reading no
    // further than `size`. With `firstRestart` (0..7) the data holds restart markers, that
    // one first; -1 for a scan without.
    void open(const FileReader& read, std::size_t from, std::size_t size, std::size_t base, int firstRestart = -1);
    BitReader& reader() { return reader_; }
    std::size_t position() const { return (base_ + scan_.dropped()) * 8 + reader_.position(scan_.data()); }
    // Where segment `index` (of those the window's restart markers split) ends, once the
    // marker ending it was met; SIZE_MAX before.
    std::size_t segmentEnd(std::size_t index) const;
    // The marker that ended segment `index`; -1 before it was met.
    int markerAfter(std::size_t index) const;
    // Keeps kAhead bytes of the scan ahead of the reader, or all that is left of it.
    void ahead();
    // Moves the reader to `position`, which must not lie before what the window holds.
    bool seek(std::size_t position);

private:
    bool feed();

    const FileReader* read_ = nullptr;
    std::vector<std::uint8_t> chunk_;
    std::size_t at_ = 0;
    std::size_t size_ = 0;
    std::size_t base_ = 0;
    int firstRestart_ = 0;
    UnstuffedScan scan_;
    BitReader reader_{nullptr};
};

} // namespace kelvara
