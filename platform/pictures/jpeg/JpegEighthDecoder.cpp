#include "platform/pictures/jpeg/JpegEighthDecoder.h"

#include "platform/pictures/jpeg/JpegBaseline.h"
#include "platform/pictures/jpeg/LibjpegErrors.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace kelvara {

namespace {

// Zigzag position -> natural position, with 16 more entries so a run past the block's end
// lands on its last coefficient, as libjpeg's own table does.
constexpr int kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// libjpeg's clamp after an inverse DCT: the value is taken modulo 1024 as a signed number,
// so a wildly out-of-range coefficient wraps instead of saturating.
std::uint8_t afterIdct(std::int64_t value)
{
    const int wrapped = (int(value & 1023) ^ 512) - 512 + 128;
    return std::uint8_t(wrapped < 0 ? 0 : wrapped > 255 ? 255 : wrapped);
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

// What libjpeg read of the header, copied out so no libjpeg object outlives readFacts().
struct HeaderFacts {
    int width;
    int height;
    int restartInterval;
    std::size_t scanStart;
    int h[3];
    int v[3];
    int dcTable[3];
    int acTable[3];
    std::uint16_t quant[3][64];
    bool dcPresent[4];
    bool acPresent[4];
    std::uint8_t dcCounts[4][17];
    std::uint8_t dcSymbols[4][256];
    std::uint8_t acCounts[4][17];
    std::uint8_t acSymbols[4][256];
};

bool takes(const jpeg_decompress_struct& info)
{
    if (info.num_components != 3 || info.comps_in_scan != 3 || info.jpeg_color_space != JCS_YCbCr ||
        info.progressive_mode || info.arith_code || info.data_precision != 8 || info.CCIR601_sampling)
        return false;
    // Spectral selection or approximation in a sequential scan: libjpeg warns when it starts.
    if (info.Ss != 0 || info.Se != 63 || info.Ah != 0 || info.Al != 0)
        return false;
    // libjpeg checks the table numbers of the header only when it starts decoding.
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        if (info.cur_comp_info[c] != &component || component.quant_tbl_no < 0 ||
            component.quant_tbl_no >= NUM_QUANT_TBLS || component.dc_tbl_no < 0 ||
            component.dc_tbl_no >= NUM_HUFF_TBLS || component.ac_tbl_no < 0 || component.ac_tbl_no >= NUM_HUFF_TBLS)
            return false;
    }
    const jpeg_component_info* luma = &info.comp_info[0];
    const bool sampling = (luma->h_samp_factor == 1 && luma->v_samp_factor == 1) ||
                          (luma->h_samp_factor == 2 && luma->v_samp_factor == 1) ||
                          (luma->h_samp_factor == 2 && luma->v_samp_factor == 2);
    if (!sampling)
        return false;
    for (int c = 1; c < 3; ++c) {
        if (info.comp_info[c].h_samp_factor != 1 || info.comp_info[c].v_samp_factor != 1)
            return false;
    }
    return true;
}

void copyFacts(const jpeg_decompress_struct& info, const std::uint8_t* bytes, HeaderFacts& facts)
{
    facts.width = int(info.image_width);
    facts.height = int(info.image_height);
    facts.restartInterval = int(info.restart_interval);
    facts.scanStart = std::size_t(info.src->next_input_byte - bytes);
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        facts.h[c] = component.h_samp_factor;
        facts.v[c] = component.v_samp_factor;
        facts.dcTable[c] = component.dc_tbl_no;
        facts.acTable[c] = component.ac_tbl_no;
        const JQUANT_TBL* quant = info.quant_tbl_ptrs[component.quant_tbl_no];
        for (int i = 0; i < 64; ++i)
            facts.quant[c][i] = quant ? quant->quantval[i] : 0;
        if (!quant)
            facts.width = 0;
    }
    for (int t = 0; t < 4; ++t) {
        const JHUFF_TBL* dc = info.dc_huff_tbl_ptrs[t];
        const JHUFF_TBL* ac = info.ac_huff_tbl_ptrs[t];
        facts.dcPresent[t] = dc != nullptr;
        facts.acPresent[t] = ac != nullptr;
        if (dc) {
            std::memcpy(facts.dcCounts[t], dc->bits, 17);
            std::memcpy(facts.dcSymbols[t], dc->huffval, 256);
        }
        if (ac) {
            std::memcpy(facts.acCounts[t], ac->bits, 17);
            std::memcpy(facts.acSymbols[t], ac->huffval, 256);
        }
    }
}

// libjpeg reads the header, so the file means to this decoder what it means to libjpeg.
// Kept apart: no object with a destructor may live in a frame that longjmp leaves.
bool readFacts(const std::uint8_t* bytes, std::size_t size, HeaderFacts& facts)
{
    jpeg_decompress_struct info{};
    LibjpegErrors error{};
    error.attach(info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && error.manager.num_warnings == 0 &&
                      takes(info);
    if (read)
        copyFacts(info, bytes, facts);
    jpeg_destroy_decompress(&info);
    return read && facts.width > 0;
}

// The 2x2 inverse DCT libjpeg uses for chroma it scales to twice luma's reduced size: only
// rows and columns 0, 1, 3, 5 and 7 count. On x86-64 libjpeg-turbo runs its SSE2 version,
// whose arithmetic differs from its C one where values run out of range (damaged data, wild
// coefficients): dequantized values keep 16 bits, sums wrap at 32 bits, the first pass's odd
// columns saturate to 16 bits and the result saturates instead of wrapping. Followed here
// step by step. `coefficients` in natural order.
void idct2x2(const std::int16_t* coefficients, const std::int16_t* quant, std::uint8_t out[2][2])
{
    using JpegBaseline::saturated16;
    using JpegBaseline::wrapped;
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

} // namespace

bool JpegEighthDecoder::open(const std::uint8_t* head, std::size_t size)
{
    if (!JpegBaseline::readHeader(head, size, header_))
        return false;
    outWidth_ = (header_.width + 7) / 8;
    outHeight_ = (header_.height + 7) / 8;
    scan_.start(header_.restartInterval > 0);
    scan_.add(head + header_.scanStart, size - header_.scanStart);
    return true;
}

// One MCU row's samples at the reduced size, two pixel rows of luma, Cb and Cr at most.
struct JpegEighthDecoder::RowSamples {
    explicit RowSamples(int width) : storage(std::size_t(6 * width))
    {
        for (int plane = 0; plane < 3; ++plane) {
            for (int line = 0; line < 2; ++line)
                rows[plane][line] = storage.data() + std::size_t((2 * plane + line) * width);
        }
    }
    std::vector<std::uint8_t> storage;
    std::uint8_t* rows[3][2];
};

bool JpegEighthDecoder::readMcu(BitReader& reader, int predictor[3], int column, RowSamples& samples) const
{
    // The reader and the sampling are worked on as locals: the samples' byte stores could
    // otherwise alias them and force them out of registers after every block.
    BitReader bits = reader;
    const int lumaH = header_.lumaH;
    const int lumaV = header_.lumaV;
    // Luma keeps its DC only (the 1x1 inverse DCT), one pixel a block.
    const HuffmanTable& lumaDc = header_.dc(0);
    const HuffmanTable& lumaAc = header_.ac(0);
    const int lumaQuant = header_.quant[0][0];
    int lumaPredictor = predictor[0];
    std::uint8_t lumas[2][2];
    for (int v = 0; v < lumaV; ++v) {
        for (int h = 0; h < lumaH; ++h) {
            if (!readDc(bits, lumaDc, lumaPredictor) || !skipAc(bits, lumaAc))
                return false;
            const int dequantized = int(std::int16_t(lumaPredictor)) * lumaQuant;
            lumas[v][h] = afterIdct((std::int64_t(dequantized) + 4) >> 3);
        }
    }
    predictor[0] = lumaPredictor;
    for (int v = 0; v < lumaV; ++v)
        std::memcpy(samples.rows[0][v] + column * lumaH, lumas[v], std::size_t(lumaH));
    // Chroma at half luma's resolution both ways is scaled up by a 2x2 inverse DCT; else it
    // keeps its DC too, repeated across the MCU's width.
    const bool chromaIdct = lumaH == 2 && lumaV == 2;
    for (int c = 1; c < 3; ++c) {
        const std::array<std::int16_t, 64>& quant = header_.quant[std::size_t(c)];
        const HuffmanTable& ac = header_.ac(c);
        int chromaPredictor = predictor[c];
        if (!readDc(bits, header_.dc(c), chromaPredictor))
            return false;
        predictor[c] = chromaPredictor;
        std::uint8_t* const* rows = samples.rows[c];
        if (chromaIdct) {
            alignas(16) std::int16_t block[64] = {};
            block[0] = std::int16_t(chromaPredictor);
            if (!readAc(bits, ac, block))
                return false;
            std::uint8_t square[2][2];
            idct2x2(block, quant.data(), square);
            std::memcpy(rows[0] + column * 2, square[0], 2);
            std::memcpy(rows[1] + column * 2, square[1], 2);
            continue;
        }
        if (!skipAc(bits, ac))
            return false;
        const int dequantized = int(std::int16_t(chromaPredictor)) * quant[0];
        const std::uint8_t sample = afterIdct((std::int64_t(dequantized) + 4) >> 3);
        for (int h = 0; h < lumaH; ++h)
            rows[0][column * lumaH + h] = sample;
    }
    reader = bits;
    return true;
}

namespace {

// libjpeg's integer YCbCr -> RGB conversion, into B, G, R, 0xFF.
void writeColourRow(const std::uint8_t* luma, const std::uint8_t* blue, const std::uint8_t* red, int width,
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

} // namespace

bool JpegEighthDecoder::decode(std::uint8_t* bits, qsizetype stride, const std::function<bool()>& more)
{
    // Far more than one MCU can read (6 blocks of 64 codes of at most 31 bits).
    constexpr std::size_t kAhead = 8192;
    const int lumaH = header_.lumaH;
    const int lumaV = header_.lumaV;
    const int across = (header_.width + 8 * lumaH - 1) / (8 * lumaH);
    const int down = (header_.height + 8 * lumaV - 1) / (8 * lumaV);
    const long long total = (long long)across * down;
    const long long interval = header_.restartInterval > 0 ? header_.restartInterval : total;

    // Each restart interval is read from its own segment, with the DC predictors reset, and
    // must use it up: what is left is the last byte's padding. A segment's end is known once
    // its marker was met; until then the data goes on past anything one MCU reads.
    std::size_t segment = 0;
    BitReader reader(scan_.data());
    int predictor[3] = {0, 0, 0};
    auto position = [&] { return scan_.dropped() * 8 + reader.position(scan_.data()); };
    auto segmentEnd = [&] {
        const std::vector<EntropySegment>& met = scan_.segments();
        return segment < met.size() ? met[segment].end * 8 : SIZE_MAX;
    };
    auto usedUp = [&] {
        const std::size_t end = segmentEnd();
        const std::size_t at = position();
        return end != SIZE_MAX && at <= end && end - at < 8;
    };

    RowSamples samples(across * lumaH);
    long long mcu = 0;
    for (int row = 0; row < down; ++row) {
        for (int column = 0; column < across; ++column, ++mcu) {
            if (!scan_.keepAhead(reader, kAhead, more))
                return false;
            if (mcu > 0 && mcu % interval == 0) {
                if (!usedUp())
                    return false;
                const std::size_t begin = scan_.segments()[segment].end;
                ++segment;
                if (scan_.ended() && segment >= scan_.segments().size())
                    return false;
                reader = BitReader(scan_.data() + (begin - scan_.dropped()));
                predictor[0] = predictor[1] = predictor[2] = 0;
            }
            // Data that runs out is damaged (libjpeg would go on with zeros, and warn).
            if (!readMcu(reader, predictor, column, samples) || position() > segmentEnd())
                return false;
        }
        for (int v = 0; v < lumaV; ++v) {
            const int y = row * lumaV + v;
            if (y >= outHeight_)
                break;
            writeColourRow(samples.rows[0][v], samples.rows[1][v], samples.rows[2][v], outWidth_,
                         reinterpret_cast<std::uint32_t*>(bits + stride * y));
        }
    }
    // The scan must end the picture: anything else after it is for libjpeg to judge.
    return scan_.keepAhead(reader, SIZE_MAX, more) && scan_.endMarker() == 0xD9 &&
           segment + 1 == scan_.segments().size() && usedUp();
}

namespace JpegBaseline {

bool readHeader(const std::uint8_t* file, std::size_t size, Header& header)
{
    auto facts = std::make_unique<HeaderFacts>();
    if (!readFacts(file, size, *facts))
        return false;
    header.width = facts->width;
    header.height = facts->height;
    header.lumaH = facts->h[0];
    header.lumaV = facts->v[0];
    header.restartInterval = facts->restartInterval;
    header.scanStart = facts->scanStart;
    if (!header.dcTables)
        header.dcTables.reset(new HuffmanTable[4]);
    if (!header.acTables)
        header.acTables.reset(new HuffmanTable[4]);
    bool built[2][4] = {};
    for (int c = 0; c < 3; ++c) {
        const int dc = facts->dcTable[c];
        const int ac = facts->acTable[c];
        header.dcTable[c] = dc;
        header.acTable[c] = ac;
        for (int i = 0; i < 64; ++i)
            header.quant[std::size_t(c)][std::size_t(i)] = std::int16_t(facts->quant[c][i]);
        if (!facts->dcPresent[dc] || !facts->acPresent[ac])
            return false;
        if (!built[0][dc] && !header.dcTables[dc].build(facts->dcCounts[dc], facts->dcSymbols[dc], true))
            return false;
        if (!built[1][ac] && !header.acTables[ac].build(facts->acCounts[ac], facts->acSymbols[ac], false))
            return false;
        built[0][dc] = built[1][ac] = true;
    }
    return true;
}

bool skipBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac, int& predictor)
{
    return readDc(bits, dc, predictor) && skipAc(bits, ac);
}

bool readBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac, int& predictor,
               std::int16_t* block)
{
    if (!readDc(bits, dc, predictor))
        return false;
    block[0] = std::int16_t(predictor);
    return readAc(bits, ac, block);
}

void idct2x2(const std::int16_t* coefficients, const std::int16_t* quant, std::uint8_t out[2][2])
{
    kelvara::idct2x2(coefficients, quant, out);
}

void writeColours(const std::uint8_t* luma, const std::uint8_t* blue, const std::uint8_t* red, int width,
                  std::uint32_t* out)
{
    writeColourRow(luma, blue, red, width, out);
}

} // namespace JpegBaseline

} // namespace kelvara
