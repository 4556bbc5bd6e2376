/*
 * Builds the lookup tables HuffmanTable decodes with and keeps the unstuffed scan that BitReader
 * reads. build() turns a table's code counts into canonical codes. It then fills a 10-bit lookup
 * of single codes and, for AC tables, a 12-bit table of walks over several codes, both derived
 * through symbolAt(). UnstuffedScan takes the file in pieces through add(), which copies the
 * entropy-coded bytes with 0xFF00 turned into 0xFF and closes a segment at each marker. drop()
 * slides the window forward as the reader passes it; start() must come first and resets all of
 * this.
 */
#include "platform/pictures/jpeg/JpegEntropy.h"

#include <algorithm>

namespace kelvara {

bool HuffmanTable::build(const std::uint8_t counts[17], const std::uint8_t* values, bool dc)
{
    int total = 0;
    for (int l = 1; l <= 16; ++l)
        total += counts[l];
    // Only 256 symbol slots exist; counts[0] is never read.
    if (total > 256)
        return false;
    std::copy(values, values + total, symbols);
    // Canonical codes: each length continues from the last code of the one before, doubled.
    // A length may not use up its last code: no code is all ones.
    std::int32_t code = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
        // offset[l] maps a code of this length to its symbol: symbols[offset[l] + code]. With
        // counts[1] = 1 and counts[2] = 1 the codes are 0 and 10, offset[2] = 1 - 2 = -1, and code
        // 2 finds symbols[1]; counts[2] = 2 would reach 11, all ones, and be refused below.
        offset[l] = index - code;
        index += counts[l];
        code += counts[l];
        maxCode[l] = counts[l] ? code - 1 : -1;
        if (code >= (std::int32_t(1) << l))
            return false;
        code <<= 1;
    }
    // Readers take `symbol & 15` extra bits, so a DC category above 15 could not be read as one.
    if (dc) {
        for (int i = 0; i < total; ++i) {
            if (symbols[i] > 15)
                return false;
        }
    }
    buildLookup();
    if (!dc)
        buildSkip();
    return true;
}

int HuffmanTable::symbolAt(std::uint32_t window, int bits, int& length) const
{
    // Tries each length from the shortest; in a canonical code the first length whose top bits do
    // not exceed that length's largest code is the match.
    for (int l = 1; l <= bits; ++l) {
        const std::int32_t code = std::int32_t(window >> (bits - l));
        if (code <= maxCode[l]) {
            length = l;
            return symbols[offset[l] + code];
        }
    }
    return -1;
}

void HuffmanTable::buildLookup()
{
    for (std::uint32_t window = 0; window < (1u << kLookBits); ++window) {
        Entry& entry = lookup[window];
        // An all-zero entry (length 0) sends nextSymbol to slowSymbol for a code longer than
        // kLookBits.
        entry = Entry{0, 0, 0};
        int length = 0;
        const int symbol = symbolAt(window, kLookBits, length);
        if (symbol < 0)
            continue;
        entry.symbol = std::uint8_t(symbol);
        const int size = symbol & 15;
        if (length + size > kLookBits) {
            entry.length = std::uint8_t(length);
            continue;
        }
        entry.length = std::uint8_t((length + size) | kWhole);
        if (size) {
            const int raw = int((window >> (kLookBits - length - size)) & ((1u << size) - 1));
            // JPEG's sign rule: size 3 with raw bits 010 gives 2 - 8 + 1 = -5, raw 101 stays 5.
            entry.value = std::int16_t(raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw);
        }
    }
}

void HuffmanTable::buildSkip()
{
    for (std::uint32_t window = 0; window < (1u << kSkipBits); ++window) {
        int used = 0;
        int advance = 0;
        int ends = 0;
        // Walks codes from the window's top while code and extra bits fit in the bits left,
        // stopping at an end-of-block, a code that does not fit, or 64 positions. A run-2 size-1
        // code then an end-of-block gives advance 3, ends 1, limit 4, so skipAc takes it only
        // while k + 4 <= 64.
        while (advance < 64) {
            const int left = kSkipBits - used;
            int length = 0;
            const int symbol = symbolAt(window & ((1u << left) - 1), left, length);
            if (symbol < 0)
                break;
            const int size = symbol & 15;
            const int run = symbol >> 4;
            if (length + size > left)
                break;
            used += length + size;
            if (size == 0 && run != 15) {
                ends = 1;
                break;
            }
            // ZRL (run 15, size 0) moves 16 positions; any other code moves past its run and its
            // coefficient.
            advance += size ? run + 1 : 16;
        }
        skip[window] = Skip{std::uint8_t(used), std::uint8_t(advance), std::uint8_t(advance + ends),
                            std::uint8_t(ends)};
    }
}

void UnstuffedScan::start(bool restarts, int first)
{
    segments_.clear();
    written_ = 0;
    dropped_ = 0;
    begin_ = 0;
    expected_ = first & 7;
    endMarker_ = -1;
    restarts_ = restarts;
    pendingFF_ = false;
    // The first padding bytes are zeroed so a reader on an empty window loads zeros.
    reserve(0);
    std::memset(bytes_.data(), 0, kPadding);
}

void UnstuffedScan::reserve(std::size_t more)
{
    const std::size_t needed = written_ + more + kPadding;
    if (bytes_.size() < needed)
        bytes_.resize(needed);
}

void UnstuffedScan::takeMarker(std::uint8_t code)
{
    // FF00 is a stuffed 0xFF data byte.
    if (code == 0) {
        bytes_[written_++] = 0xFF;
        return;
    }
    // Segment bounds count from the scan's start, not the window's, so drop() leaves them valid.
    const std::size_t at = dropped_ + written_;
    segments_.push_back(EntropySegment{begin_, at});
    begin_ = at;
    // Only the expected RST keeps the scan going; any other code, or any RST without restarts,
    // ends it.
    if (restarts_ && code == 0xD0 + expected_) {
        expected_ = (expected_ + 1) & 7;
        return;
    }
    endMarker_ = code;
}

bool UnstuffedScan::add(const std::uint8_t* data, std::size_t size)
{
    if (endMarker_ >= 0)
        return false;
    // Unstuffing never lengthens the data, so one reserve covers the piece; resizing may move the
    // bytes, which is why keepAhead re-aims the reader after calling `more`.
    reserve(size);
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + size;
    // A piece that ended in 0xFF left its marker code to this piece's first byte.
    if (pendingFF_ && at < end) {
        pendingFF_ = false;
        takeMarker(*at++);
    }
    while (at < end && endMarker_ < 0) {
        const auto* mark = static_cast<const std::uint8_t*>(std::memchr(at, 0xFF, std::size_t(end - at)));
        const std::uint8_t* const stop = mark ? mark : end;
        std::memcpy(bytes_.data() + written_, at, std::size_t(stop - at));
        written_ += std::size_t(stop - at);
        if (!mark)
            break;
        if (mark + 1 == end) {
            pendingFF_ = true;
            break;
        }
        takeMarker(mark[1]);
        at = mark + 2;
    }
    // The bytes past the new end may hold older data, so the padding is zeroed again.
    std::memset(bytes_.data() + written_, 0, kPadding);
    return endMarker_ < 0;
}

void UnstuffedScan::drop(std::size_t count)
{
    count = std::min(count, written_);
    // The padding moves with the data, keeping zeros after the end.
    std::memmove(bytes_.data(), bytes_.data() + count, written_ - count + kPadding);
    written_ -= count;
    // dropped_ plus an offset in the window stays the position in the scan.
    dropped_ += count;
}

} // namespace kelvara
