#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvara {

// One Huffman table of a baseline JPEG, arranged for fast decoding.
class HuffmanTable {
public:
    // `counts[l]` codes of length l (1..16) carrying `symbols` in order. False when the table
    // is not a valid canonical code (too many codes for a length, more than 256 symbols).
    bool build(const std::uint8_t counts[17], const std::uint8_t* symbols, bool dc);

    static constexpr int kLookBits = 10;
    static constexpr int kSkipBits = 12;

    // A code of up to kLookBits bits, with its extra bits when they fit too.
    static constexpr std::uint8_t kWhole = 0x80;
    struct Entry {
        std::int16_t value;      // the extended extra bits, when `length` has kWhole
        std::uint8_t length;     // bits to drop (code + extra with kWhole, else the code); 0 = longer code
        std::uint8_t symbol;     // run << 4 | size
    };
    // Several AC codes walked at once where only the block's end matters: bits dropped,
    // positions advanced, and `limit` = positions advanced + 1 when the walk ends the block.
    struct Skip {
        std::uint8_t length;     // 0 = no whole code within kSkipBits
        std::uint8_t advance;
        std::uint8_t limit;
        std::uint8_t ends;
    };

    // The symbol of a code longer than kLookBits at the top of `window` (16 bits), with its
    // length in `length`; -1 when no code matches.
    int slowSymbol(std::uint32_t window, int& length) const
    {
        for (int l = kLookBits + 1; l <= 16; ++l) {
            const std::int32_t code = std::int32_t(window >> (16 - l));
            if (code <= maxCode[l]) {
                length = l;
                return symbols[offset[l] + code];
            }
        }
        return -1;
    }

    Entry lookup[1 << kLookBits];
    Skip skip[1 << kSkipBits];
    // Canonical decoding of codes longer than kLookBits: the largest code of each length
    // (-1 when none) and where that length's symbols start.
    std::int32_t maxCode[17];
    std::int32_t offset[17];
    std::uint8_t symbols[256];

private:
    int symbolAt(std::uint32_t window, int bits, int& length) const;
    void buildLookup();
    void buildSkip();
};

// Reads the unstuffed scan most significant bit first, keeping up to 64 bits in a register
// refilled 8 bytes at a time (the scan's padding makes every load safe near the end).
class BitReader {
public:
    explicit BitReader(const std::uint8_t* at) : next_(at) {}

    // Leaves at least 56 bits to peek and drop.
    void refill()
    {
        std::uint64_t word;
        std::memcpy(&word, next_, sizeof word);
        buffer_ |= __builtin_bswap64(word) >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    std::uint32_t peek(int bits) const { return std::uint32_t(buffer_ >> (64 - bits)); }
    void drop(int bits)
    {
        buffer_ <<= bits;
        count_ -= bits;
    }
    // `size` bits read as a signed coefficient (JPEG's sign-by-leading-bit rule); 0 for size 0.
    int take(int size)
    {
        if (size == 0)
            return 0;
        const int raw = int(peek(size));
        drop(size);
        return raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
    }
    // Where the next unread bit lies, in bits from `start`.
    std::size_t position(const std::uint8_t* start) const
    {
        return std::size_t(next_ - start) * 8 - std::size_t(count_);
    }
    // The next byte to load; moved with the data when they move.
    const std::uint8_t* next() const { return next_; }
    void moveTo(const std::uint8_t* next) { next_ = next; }

private:
    std::uint64_t buffer_ = 0;
    int count_ = 0;
    const std::uint8_t* next_;
};

// Where the entropy-coded data of one restart interval lies in the unstuffed scan, in bytes
// from the scan's start.
struct EntropySegment {
    std::size_t begin;
    std::size_t end;
};

// The entropy-coded part of a scan with its 0xFF00 stuffing taken out, split at the restart
// markers. The file is handed over in pieces as it is read, and only a window of the scan is
// held: what the reader has passed is dropped. Zero bytes follow the data so the bit reader
// may load 8 bytes anywhere up to kPadding past its end.
class UnstuffedScan {
public:
    static constexpr std::size_t kPadding = 4096;

    // Restart markers, when `restarts`, must come in order (RST0..RST7, again and again),
    // `first` (0..7) the first of them.
    void start(bool restarts, int first = 0);
    // Takes the next piece of the file. False once the marker ending the scan was met: what
    // follows it is not needed.
    bool add(const std::uint8_t* data, std::size_t size);
    // Drops the window's first `count` bytes.
    void drop(std::size_t count);
    // Drops what `reader` has passed (but the bytes its register was loaded from, where the
    // next restart interval may begin), then asks `more` for the file (true while it gave
    // some) until `bytes` lie ahead of the reader. False when the file ends first without the
    // scan's end.
    template<typename More>
    bool keepAhead(BitReader& reader, std::size_t bytes, More&& more)
    {
        constexpr std::size_t kKept = 16;
        std::size_t offset = std::size_t(reader.next() - data());
        auto left = [&] { return size() > offset ? size() - offset : 0; };
        if (ended() || left() >= bytes)
            return true;
        if (offset > kKept) {
            const std::size_t passed = std::min(offset - kKept, size());
            drop(passed);
            offset -= passed;
        }
        while (!ended() && left() < bytes && more()) {
        }
        reader.moveTo(data() + offset);
        return ended() || left() >= bytes;
    }

    // The window: `size()` bytes (then the padding), the first of them `dropped()` bytes from
    // the scan's start.
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return written_; }
    std::size_t dropped() const { return dropped_; }
    // The segments whose end was met, the last one's included once the scan ended.
    const std::vector<EntropySegment>& segments() const { return segments_; }
    bool ended() const { return endMarker_ >= 0; }
    // The marker that ended the scan (0xD9 for the end of the picture), -1 before.
    int endMarker() const { return endMarker_; }

private:
    void takeMarker(std::uint8_t code);
    void reserve(std::size_t more);

    std::vector<std::uint8_t> bytes_;
    std::vector<EntropySegment> segments_;
    std::size_t written_ = 0;
    std::size_t dropped_ = 0;
    std::size_t begin_ = 0;
    int expected_ = 0;
    int endMarker_ = -1;
    bool restarts_ = false;
    bool pendingFF_ = false;
};

// The codes of one block, shared by both reduced decoders' inner loops (kept inline for them).
namespace JpegBaseline {

// Zigzag position -> natural position, with 16 more entries so a run past the block's end
// lands on its last coefficient, as libjpeg's own table does.
inline constexpr int kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The symbol at the reader, its code dropped; -1 for a code the table does not hold.
// `value` gets the extra bits' coefficient when the table entry carried them (then dropped).
inline int nextSymbol(BitReader& bits, const HuffmanTable& table, int& value)
{
    const HuffmanTable::Entry& entry = table.lookup[bits.peek(HuffmanTable::kLookBits)];
    if (entry.length & HuffmanTable::kWhole) {
        bits.drop(entry.length & 31);
        value = entry.value;
        return entry.symbol;
    }
    int symbol = entry.symbol;
    if (entry.length) {
        bits.drop(entry.length);
    } else {
        int length = 0;
        symbol = table.slowSymbol(bits.peek(16), length);
        if (symbol < 0)
            return -1;
        bits.drop(length);
    }
    value = bits.take(symbol & 15);
    return symbol;
}

// Adds the block's DC difference to `predictor`.
inline bool readDc(BitReader& bits, const HuffmanTable& table, int& predictor)
{
    bits.refill();
    int difference = 0;
    if (nextSymbol(bits, table, difference) < 0)
        return false;
    predictor += difference;
    // libjpeg stops on a predictor that overflows; far before that, leave such a file to it.
    return predictor > -(1 << 28) && predictor < (1 << 28);
}

// Walks a block's AC codes without keeping them.
inline bool skipAc(BitReader& bits, const HuffmanTable& table)
{
    int k = 1;
    while (k < 64) {
        bits.refill();
        const HuffmanTable::Skip walk = table.skip[bits.peek(HuffmanTable::kSkipBits)];
        // A walk that could run past position 63 might take the next block's codes as this one's.
        if (walk.length && k + walk.limit <= 64) {
            bits.drop(walk.length);
            k += walk.advance;
            if (walk.ends)
                return true;
            continue;
        }
        int value = 0;
        const int symbol = nextSymbol(bits, table, value);
        if (symbol < 0)
            return false;
        if ((symbol & 15) == 0) {
            if (symbol >> 4 != 15)
                return true;
            k += 16;
        } else {
            k += (symbol >> 4) + 1;
        }
    }
    return true;
}

// Reads a block's AC coefficients into `block` (natural order, zero on entry).
inline bool readAc(BitReader& bits, const HuffmanTable& table, std::int16_t* block)
{
    for (int k = 1; k < 64;) {
        bits.refill();
        int value = 0;
        const int symbol = nextSymbol(bits, table, value);
        if (symbol < 0)
            return false;
        if ((symbol & 15) == 0) {
            if (symbol >> 4 != 15)
                return true;
            k += 16;
            continue;
        }
        k += symbol >> 4;
        block[kNatural[k]] = std::int16_t(value);
        ++k;
    }
    return true;
}

// One block: its DC difference added to `predictor`, its AC codes walked and dropped. False
// for a code the tables do not hold or a predictor running wild.
inline bool skipBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac, int& predictor)
{
    return readDc(bits, dc, predictor) && skipAc(bits, ac);
}

// The same, the coefficients kept in `block` (natural order, zero on entry), the DC as
// libjpeg keeps it: the predictor cut to 16 bits.
inline bool readBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac, int& predictor,
                      std::int16_t* block)
{
    if (!readDc(bits, dc, predictor))
        return false;
    block[0] = std::int16_t(predictor);
    return readAc(bits, ac, block);
}

} // namespace JpegBaseline

} // namespace kelvara
