#pragma once

#include "platform/pictures/jpeg/JpegEntropy.h"

#include <array>
#include <cstdint>
#include <memory>

// The steps of a baseline JPEG decode the reduced decoders share: the header as libjpeg reads
// it, one block's codes, libjpeg-turbo's 2x2 inverse DCT and its colour conversion.
namespace kelvara::JpegBaseline {

// An 8-bit Huffman file with one interleaved scan of three YCbCr components, luma sampled
// 1x1, 2x1 or 2x2 and chroma 1x1.
struct Header {
    int width = 0;
    int height = 0;
    int lumaH = 1;
    int lumaV = 1;
    int restartInterval = 0;
    std::size_t scanStart = 0;
    std::array<std::array<std::int16_t, 64>, 3> quant{}; // natural order
    std::unique_ptr<HuffmanTable[]> dcTables;
    std::unique_ptr<HuffmanTable[]> acTables;
    int dcTable[3] = {};
    int acTable[3] = {};

    const HuffmanTable& dc(int component) const { return dcTables[dcTable[component]]; }
    const HuffmanTable& ac(int component) const { return acTables[acTable[component]]; }
};

// False when the file is not one the reduced decoders take (libjpeg then decodes it). The
// tables of a header read before are built again in the same memory.
bool readHeader(const std::uint8_t* file, std::size_t size, Header& header);

// One block: its DC difference added to `predictor`, its AC codes walked and dropped. False
// for a code the tables do not hold or a predictor running wild.
bool skipBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac, int& predictor);
// The same, the coefficients kept in `block` (natural order, zero on entry), the DC as
// libjpeg keeps it: the predictor cut to 16 bits.
bool readBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac, int& predictor,
               std::int16_t* block);

// libjpeg-turbo's SIMD inverse DCTs keep sums in 32 bits and passes in 16: a value as it
// wraps, and as it saturates.
inline std::int32_t wrapped(std::int64_t value)
{
    return std::int32_t(std::uint32_t(std::uint64_t(value)));
}

inline std::int32_t saturated16(std::int32_t value)
{
    return value < -32768 ? -32768 : value > 32767 ? 32767 : value;
}

// libjpeg-turbo's 2x2 inverse DCT of a block, as its SSE2 code computes it.
void idct2x2(const std::int16_t* coefficients, const std::int16_t* quant, std::uint8_t out[2][2]);

// libjpeg's integer YCbCr -> RGB conversion of a row, into B, G, R, 0xFF.
void writeColours(const std::uint8_t* luma, const std::uint8_t* blue, const std::uint8_t* red, int width,
                  std::uint32_t* out);

} // namespace kelvara::JpegBaseline
