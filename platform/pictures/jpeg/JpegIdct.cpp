#include "platform/pictures/jpeg/JpegIdct.h"

#include <initializer_list>

namespace kelvara::JpegBaseline {

namespace {

// libjpeg-turbo's SIMD inverse DCTs keep sums in 32 bits and passes in 16: a value as it
// wraps, and as it saturates.
std::int32_t wrapped(std::int64_t value)
{
    return std::int32_t(std::uint32_t(std::uint64_t(value)));
}

std::int32_t saturated16(std::int32_t value)
{
    return value < -32768 ? -32768 : value > 32767 ? 32767 : value;
}

std::uint8_t clampSample(int value)
{
    return std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// libjpeg's integer YCbCr -> RGB tables (16 fraction bits, rounded the same way).
struct ColourTables {
    int crRed[256];
    int cbBlue[256];
    std::int64_t crGreen[256];
    std::int64_t cbGreen[256];

    ColourTables()
    {
        auto fix = [](double x) { return std::int64_t(x * 65536.0 + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const std::int64_t x = i - 128;
            crRed[i] = int((fix(1.40200) * x + 32768) >> 16);
            cbBlue[i] = int((fix(1.77200) * x + 32768) >> 16);
            crGreen[i] = -fix(0.71414) * x;
            cbGreen[i] = -fix(0.34414) * x + 32768;
        }
    }
};

const ColourTables& colourTables()
{
    static const ColourTables tables;
    return tables;
}

} // namespace

// The 2x2 inverse DCT libjpeg uses at 1/4, and at 1/8 for chroma it scales to twice luma's
// reduced size: only rows and columns 0, 1, 3, 5 and 7 count. On x86-64 libjpeg-turbo runs its SSE2 version,
// whose arithmetic differs from its C one where values run out of range (damaged data, wild
// coefficients): dequantized values keep 16 bits, sums wrap at 32 bits, the first pass's odd
// columns saturate to 16 bits and the result saturates instead of wrapping. Followed here
// step by step. `coefficients` in natural order.
void idct2x2(const std::int16_t* coefficients, const std::int16_t* quant, std::uint8_t out[2][2])
{
    constexpr std::int32_t k0720959822 = 5906;
    constexpr std::int32_t k0850430095 = 6967;
    constexpr std::int32_t k1272758580 = 10426;
    constexpr std::int32_t k3624509785 = 29692;
    auto odd = [&](std::int32_t z1, std::int32_t z3, std::int32_t z5, std::int32_t z7) {
        return z1 * k3624509785 - z3 * k1272758580 + z5 * k0850430095 - z7 * k0720959822;
    };
    auto dequantized = [&](int at) { return std::int32_t(std::int16_t(std::uint16_t(coefficients[at] * quant[at]))); };
    std::int32_t work[2][8];
    for (int column : {0, 1, 3, 5, 7}) {
        const std::int32_t even = dequantized(column) * (1 << 15);
        const std::int32_t sum = odd(dequantized(8 + column), dequantized(24 + column), dequantized(40 + column),
                                     dequantized(56 + column));
        std::int32_t top = wrapped(std::int64_t(even) + sum + (1 << 12)) >> 13;
        std::int32_t bottom = wrapped(std::int64_t(even) - sum + (1 << 12)) >> 13;
        if (column != 0) {
            top = saturated16(top);
            bottom = saturated16(bottom);
        }
        work[0][column] = top;
        work[1][column] = bottom;
    }
    for (int row = 0; row < 2; ++row) {
        const std::int32_t* w = work[row];
        const std::int32_t even = wrapped(std::int64_t(std::uint32_t(w[0]) << 15));
        const std::int32_t sum = odd(w[1], w[3], w[5], w[7]);
        const std::int32_t left = wrapped(std::int64_t(even) + sum + (1 << 19)) >> 20;
        const std::int32_t right = wrapped(std::int64_t(even) - sum + (1 << 19)) >> 20;
        out[row][0] = std::uint8_t((left < -128 ? -128 : left > 127 ? 127 : left) + 128);
        out[row][1] = std::uint8_t((right < -128 ? -128 : right > 127 ? 127 : right) + 128);
    }
}

// libjpeg-turbo's 4x4 inverse DCT (for chroma at half luma's resolution, scaled to luma's
// reduced size), as its SSE2 code computes it: dequantized values keep 16 bits, sums wrap at
// 32 bits, each pass saturates to 16 bits and the result to a byte. A block whose AC rows are
// all zero takes its short way, which shifts 16-bit values and so wraps instead.
void idct4x4(const std::int16_t* coefficients, const std::int16_t* quant, std::uint8_t* out, int stride)
{
    constexpr std::int32_t k0211 = 1730, k0509 = 4176, k0601 = 4926, k0765 = 6270, k0899 = 7373;
    constexpr std::int32_t k1061 = 8697, k1451 = 11893, k1847 = 15137, k2172 = 17799, k2562 = 20995;
    auto dequantized = [&](int at) { return std::int32_t(std::int16_t(std::uint16_t(coefficients[at] * quant[at]))); };
    std::int32_t work[4][8];
    bool flat = true;
    for (int at = 8; at < 64 && flat; ++at)
        flat = at / 8 == 4 || coefficients[at] == 0;
    if (flat) {
        for (int column = 0; column < 8; ++column) {
            const std::int32_t value = std::int16_t(std::uint16_t(dequantized(column) << 2));
            for (auto& row : work)
                row[column] = value;
        }
    } else {
        for (int column = 0; column < 8; ++column) {
            const std::int32_t z1 = dequantized(56 + column);
            const std::int32_t z2 = dequantized(40 + column);
            const std::int32_t z3 = dequantized(24 + column);
            const std::int32_t z4 = dequantized(8 + column);
            const std::int32_t odd0 = wrapped(std::int64_t(z4 * k1061 - z3 * k2172) + (z2 * k1451 - z1 * k0211));
            const std::int32_t odd2 = wrapped(std::int64_t(z4 * k2562 + z3 * k0899) - (z2 * k0601 + z1 * k0509));
            const std::int32_t even0 = dequantized(column) * (1 << 14);
            const std::int32_t even2 = dequantized(16 + column) * k1847 - dequantized(48 + column) * k0765;
            const std::int32_t tmp10 = wrapped(std::int64_t(even0) + even2);
            const std::int32_t tmp12 = wrapped(std::int64_t(even0) - even2);
            auto descaled = [](std::int64_t value) { return saturated16(wrapped(value + (1 << 11)) >> 12); };
            work[0][column] = descaled(std::int64_t(tmp10) + odd2);
            work[3][column] = descaled(std::int64_t(tmp10) - odd2);
            work[1][column] = descaled(std::int64_t(tmp12) + odd0);
            work[2][column] = descaled(std::int64_t(tmp12) - odd0);
        }
    }
    for (int row = 0; row < 4; ++row) {
        const std::int32_t* w = work[row];
        const std::int32_t odd0 = wrapped(std::int64_t(w[1] * k1061 - w[3] * k2172) + (w[5] * k1451 - w[7] * k0211));
        const std::int32_t odd2 = wrapped(std::int64_t(w[1] * k2562 + w[3] * k0899) - (w[5] * k0601 + w[7] * k0509));
        const std::int32_t even0 = w[0] * (1 << 14);
        const std::int32_t even2 = w[2] * k1847 - w[6] * k0765;
        const std::int32_t tmp10 = wrapped(std::int64_t(even0) + even2);
        const std::int32_t tmp12 = wrapped(std::int64_t(even0) - even2);
        auto sample = [](std::int64_t value) {
            const std::int32_t v = saturated16(wrapped(value + (1 << 18)) >> 19);
            return std::uint8_t((v < -128 ? -128 : v > 127 ? 127 : v) + 128);
        };
        std::uint8_t* line = out + row * stride;
        line[0] = sample(std::int64_t(tmp10) + odd2);
        line[3] = sample(std::int64_t(tmp10) - odd2);
        line[1] = sample(std::int64_t(tmp12) + odd0);
        line[2] = sample(std::int64_t(tmp12) - odd0);
    }
}

// libjpeg's integer YCbCr -> RGB conversion, into B, G, R, 0xFF.
void writeColours(const std::uint8_t* luma, const std::uint8_t* blue, const std::uint8_t* red, int width,
                  std::uint32_t* out)
{
    const ColourTables& colour = colourTables();
    for (int x = 0; x < width; ++x) {
        const int y = luma[x];
        const int cb = blue[x];
        const int cr = red[x];
        const int r = clampSample(y + colour.crRed[cr]);
        const int g = clampSample(y + int((colour.cbGreen[cb] + colour.crGreen[cr]) >> 16));
        const int b = clampSample(y + colour.cbBlue[cb]);
        out[x] = 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
    }
}


} // namespace kelvara::JpegBaseline
