#include "platform/pictures/JpegEntropy.h"

#include <algorithm>

namespace kelvara {

bool HuffmanTable::build(const std::uint8_t counts[17], const std::uint8_t* values, bool dc)
{
    int total = 0;
    for (int l = 1; l <= 16; ++l)
        total += counts[l];
    if (total > 256)
        return false;
    std::copy(values, values + total, symbols);
    // Canonical codes: each length continues from the last code of the one before, doubled.
    // A length may not use up its last code: no code is all ones.
    std::int32_t code = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
        offset[l] = index - code;
        index += counts[l];
        code += counts[l];
        maxCode[l] = counts[l] ? code - 1 : -1;
        if (code >= (std::int32_t(1) << l))
            return false;
        code <<= 1;
    }
    maxCode[17] = 0x7fffffff;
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
            advance += size ? run + 1 : 16;
        }
        skip[window] = Skip{std::uint8_t(used), std::uint8_t(advance), std::uint8_t(advance + ends),
                            std::uint8_t(ends)};
    }
}

bool UnstuffedScan::read(const std::uint8_t* file, std::size_t size, std::size_t data, bool restarts)
{
    segments.clear();
    if (data > size)
        return false;
    bytes.resize(size - data + kPadding);
    std::uint8_t* out = bytes.data();
    std::size_t written = 0;
    std::size_t begin = 0;
    int expected = 0;
    std::size_t at = data;
    for (;;) {
        const auto* mark = static_cast<const std::uint8_t*>(std::memchr(file + at, 0xFF, size - at));
        if (!mark || mark + 1 >= file + size)
            return false;
        const std::size_t run = std::size_t(mark - (file + at));
        std::memcpy(out + written, file + at, run);
        written += run;
        at += run + 2;
        const std::uint8_t code = mark[1];
        if (code == 0) {
            out[written++] = 0xFF;
            continue;
        }
        segments.push_back(EntropySegment{begin, written});
        begin = written;
        if (restarts && code == 0xD0 + expected) {
            expected = (expected + 1) & 7;
            continue;
        }
        markerAt = std::size_t(mark - file);
        break;
    }
    std::memset(out + written, 0, kPadding);
    bytes.resize(written + kPadding);
    return true;
}

} // namespace kelvara
