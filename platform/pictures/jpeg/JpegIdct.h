#pragma once

#include <cstdint>

// The last steps of the reduced decoders: libjpeg-turbo's reduced inverse DCTs, as its SIMD
// code computes them, and libjpeg's colour conversion.
namespace kelvara::JpegBaseline {

// libjpeg-turbo's 2x2 inverse DCT of a block (natural order), as its SSE2 code computes it.
void idct2x2(const std::int16_t* coefficients, const std::int16_t* quant, std::uint8_t out[2][2]);
// Its 4x4 inverse DCT, the rows `stride` bytes apart.
void idct4x4(const std::int16_t* coefficients, const std::int16_t* quant, std::uint8_t* out, int stride);

// libjpeg's integer YCbCr -> RGB conversion of a row, into B, G, R, 0xFF.
void writeColours(const std::uint8_t* luma, const std::uint8_t* blue, const std::uint8_t* red, int width,
                  std::uint32_t* out);

} // namespace kelvara::JpegBaseline
