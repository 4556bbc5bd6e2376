#include "platform/pictures/jpeg/JpegEighthDecoder.h"

#include "platform/pictures/jpeg/JpegIdct.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvara {

namespace {

using JpegBaseline::idct2x2;
using JpegBaseline::readAc;
using JpegBaseline::readDc;
using JpegBaseline::skipAc;

// libjpeg's clamp after an inverse DCT: the value is taken modulo 1024 as a signed number,
// so a wildly out-of-range coefficient wraps instead of saturating.
std::uint8_t afterIdct(std::int64_t value)
{
    const int wrapped = (int(value & 1023) ^ 512) - 512 + 128;
    return std::uint8_t(wrapped < 0 ? 0 : wrapped > 255 ? 255 : wrapped);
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
            JpegBaseline::writeColours(samples.rows[0][v], samples.rows[1][v], samples.rows[2][v], outWidth_,
                         reinterpret_cast<std::uint32_t*>(bits + stride * y));
        }
    }
    // The scan must end the picture: anything else after it is for libjpeg to judge.
    return scan_.keepAhead(reader, SIZE_MAX, more) && scan_.endMarker() == 0xD9 &&
           segment + 1 == scan_.segments().size() && usedUp();
}

} // namespace kelvara
