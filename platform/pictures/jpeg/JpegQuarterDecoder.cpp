/*
 * Decodes a baseline JPEG at a quarter of each side into 4-byte pixels. `open` reads the header
 * and works out the output size and the MCU grid. `decode` surveys the scan and then takes one of
 * two routes: with restart markers it hands groups of intervals to `decodeIntervals`, and without
 * them it places spans and hands each to `decodeSpan`. Both routes go through `decodeMcus`, which
 * writes each pixel's Y, Cb and Cr into its bytes 0, 1 and 2. A last pass then turns those bytes
 * into B, G, R, 0xFF in place, once every task has finished and none has set the shared `damaged`
 * flag.
 */
#include "platform/pictures/jpeg/JpegQuarterDecoder.h"

#include "platform/pictures/jpeg/JpegIdct.h"
#include "platform/pictures/jpeg/JpegScanWindow.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kelvara {

bool JpegQuarterDecoder::open(FileReader read, std::size_t size)
{
    // The header, EXIF block included, comes in the first read span, as for libjpeg's own
    // reading; a longer one is left to it.
    constexpr std::size_t kHead = 256 * 1024;
    // An empty file gives an empty buffer and so fails here; the same happens when a read comes
    // back short.
    std::vector<std::uint8_t> head(std::min(kHead, size));
    if (head.empty() || read(0, head.data(), head.size()) != head.size())
        return false;
    if (!JpegBaseline::readHeader(head.data(), head.size(), header_))
        return false;
    // 2x1 luma sampling is refused here because its chroma would need upsampling.
    const bool sampled = (header_.lumaH == 2 && header_.lumaV == 2) || (header_.lumaH == 1 && header_.lumaV == 1);
    if (!sampled)
        return false;
    read_ = std::move(read);
    size_ = size;
    // Each 8x8 block gives 2x2 samples, so for example a width of 1001 becomes (1001 + 3) / 4 =
    // 251 pixels.
    outWidth_ = (header_.width + 3) / 4;
    outHeight_ = (header_.height + 3) / 4;
    // MCUs across, rounded up: a width of 1001 with lumaH 2 has 16-pixel MCUs, giving (1001 + 15)
    // / 16 = 63.
    across_ = (header_.width + 8 * header_.lumaH - 1) / (8 * header_.lumaH);
    down_ = (header_.height + 8 * header_.lumaV - 1) / (8 * header_.lumaV);
    return true;
}

bool JpegQuarterDecoder::open(const std::uint8_t* file, std::size_t size)
{
    return open(
        [file, size](std::size_t offset, std::uint8_t* into, std::size_t count) {
            // Reads that start at or past the end give 0 bytes, and reads that run past it are
            // shortened; the caller sees either as a short read.
            count = offset < size ? std::min(count, size - offset) : 0;
            std::memcpy(into, file + offset, count);
            return count;
        },
        size);
}

bool JpegQuarterDecoder::decodeMcus(ScanWindow& window, std::size_t segment, long long mcu, long long count,
                                    int predictor[3], std::uint8_t* bits, qsizetype stride) const
{
    const int lumaH = header_.lumaH;
    const int lumaV = header_.lumaV;
    const bool halfChroma = lumaH == 2;
    BitReader& reader = window.reader();
    // After each inverse DCT the block is set back to zero, so every readBlock call starts from an
    // all-zero block.
    alignas(16) std::int16_t block[64] = {};
    // A block's samples into byte `channel` of the pixels they cover, those past the
    // picture's edges (an edge MCU's) dropped.
    auto put = [&](int x, int y, int channel, const std::uint8_t* samples, int side) {
        // Rows and columns past outHeight_ and outWidth_ are skipped, so edge MCUs never write
        // outside the picture.
        for (int dy = 0; dy < side && y + dy < outHeight_; ++dy) {
            std::uint8_t* line = bits + stride * (y + dy) + x * 4 + channel;
            for (int dx = 0; dx < side && x + dx < outWidth_; ++dx)
                line[dx * 4] = samples[dy * side + dx];
        }
    };
    for (const long long end = mcu + count; mcu < end; ++mcu) {
        window.ahead();
        // MCUs are numbered in raster order across the grid.
        const int row = int(mcu / across_);
        const int column = int(mcu % across_);
        for (int v = 0; v < lumaV; ++v) {
            for (int h = 0; h < lumaH; ++h) {
                if (!JpegBaseline::readBlock(reader, header_.dc(0), header_.ac(0), predictor[0], block))
                    return false;
                std::uint8_t square[2][2];
                JpegBaseline::idct2x2(block, header_.quant[0].data(), square);
                std::memset(block, 0, sizeof block);
                // Luma block (h, v) of the MCU lands at output x = (column * lumaH + h) * 2; for
                // example column 3 with lumaH 2 and h 1 gives 14.
                put((column * lumaH + h) * 2, (row * lumaV + v) * 2, 0, &square[0][0], 2);
            }
        }
        for (int c = 1; c < 3; ++c) {
            if (!JpegBaseline::readBlock(reader, header_.dc(c), header_.ac(c), predictor[c], block))
                return false;
            // With 2x2 luma, a chroma block spans 16x16 source pixels and so fills 4x4 output
            // pixels; with 4:4:4 it fills 2x2, like a luma block.
            if (halfChroma) {
                std::uint8_t square[16];
                JpegBaseline::idct4x4(block, header_.quant[std::size_t(c)].data(), square, 4);
                put(column * 4, row * 4, c, square, 4);
            } else {
                std::uint8_t square[2][2];
                JpegBaseline::idct2x2(block, header_.quant[std::size_t(c)].data(), square);
                put(column * 2, row * 2, c, &square[0][0], 2);
            }
            std::memset(block, 0, sizeof block);
        }
        // Data that runs out is damaged (libjpeg would go on with zeros, and warn).
        if (window.position() > window.segmentEnd(segment))
            return false;
    }
    return true;
}

bool JpegQuarterDecoder::decodeSpan(const Span& span, std::uint8_t* bits, qsizetype stride, Finish& finish) const
{
    ScanWindow window;
    window.open(read_, span.from, std::min(size_, span.to), span.base);
    if (!window.seek(span.position))
        return false;
    int predictor[3] = {span.predictor[0], span.predictor[1], span.predictor[2]};
    if (!decodeMcus(window, 0, span.mcu, span.count, predictor, bits, stride))
        return false;
    window.ahead();
    finish.end = window.position();
    // The scan's end is known here when it lies close: what is left must be the last byte's
    // padding.
    const std::size_t end = window.segmentEnd(0);
    finish.marker = window.markerAfter(0);
    // The scan counts as used up only when a marker follows and no more than 7 bits of padding are
    // left.
    finish.usedUp = finish.marker >= 0 && finish.end <= end && end - finish.end < 8;
    return true;
}

bool JpegQuarterDecoder::decodeIntervals(const Survey& found, int first, int end, const std::atomic<bool>& stop,
                                         std::uint8_t* bits, qsizetype stride) const
{
    const long long interval = header_.restartInterval;
    const int count = int(found.segments.size());
    ScanWindow window;
    // The intervals' data and the marker that ends the last of them.
    const std::size_t to = std::min(size_, found.segments[std::size_t(end - 1)].end + 2);
    window.open(read_, found.segments[std::size_t(first)].begin, to, 0, first % 8);
    for (int index = first; index < end && !stop; ++index) {
        const std::size_t segment = std::size_t(index - first);
        // Each interval starts afresh where the marker before it ended the last one's data,
        // its predictors reset.
        if (!window.seek(segment == 0 ? 0 : window.segmentEnd(segment - 1)))
            return false;
        int predictor[3] = {0, 0, 0};
        // The last interval may be shorter than the rest: with 100 MCUs and an interval of 30,
        // index 3 starts at MCU 90 and decodes 10.
        const long long mcu = index * interval;
        if (!decodeMcus(window, segment, mcu, std::min(interval, mcuCount() - mcu), predictor, bits, stride))
            return false;
        window.ahead();
        // What is left of its data must be the last byte's padding.
        const std::size_t at = window.position();
        const std::size_t segmentEnd = window.segmentEnd(segment);
        // Restart markers cycle from 0xD0 to 0xD7, and the last interval is ended by the
        // end-of-image marker instead.
        const int expected = index + 1 == count ? 0xD9 : 0xD0 + (index % 8);
        if (window.markerAfter(segment) != expected || at > segmentEnd || segmentEnd - at >= 8)
            return false;
    }
    return true;
}

bool JpegQuarterDecoder::decode(std::uint8_t* bits, qsizetype stride, int spans, const SpreadWork& spread)
{
    // Values of zero or below still give one span.
    spans = std::max(1, spans);
    Survey found;
    if (!survey(spans, spread, found))
        return false;
    std::atomic<bool> damaged{false};

    if (header_.restartInterval > 0) {
        // Runs of restart intervals, one window each.
        const int count = int(found.segments.size());
        // Group g takes intervals count*g/groups up to count*(g+1)/groups; for example 10
        // intervals in 4 groups split into 0–2, 2–5, 5–7 and 7–10.
        const int groups = std::clamp(spans, 1, count);
        spread(groups, [&](int group) {
            if (!decodeIntervals(found, count * group / groups, count * (group + 1) / groups, damaged, bits, stride))
                damaged = true;
        });
    } else {
        std::vector<Span> placed;
        if (spans > 1)
            placed = placeSpans(found, spread);
        // Spans that do not fall into step are decoded as one: slower, never wrong.
        if (placed.empty()) {
            Span whole;
            whole.from = header_.scanStart;
            whole.count = mcuCount();
            placed.push_back(whole);
        }
        spread(int(placed.size()), [&](int index) {
            Finish finish;
            // Each span's end must match the next span's start exactly, which checks its
            // placement; the last span must instead end at the end-of-image marker with the scan
            // used up.
            const bool last = std::size_t(index) + 1 == placed.size();
            if (!decodeSpan(placed[std::size_t(index)], bits, stride, finish) ||
                !(last ? finish.marker == 0xD9 && finish.usedUp : finish.end == placed[std::size_t(index) + 1].position))
                damaged = true;
        });
    }
    if (damaged)
        return false;

    // Each pixel's Y, Cb and Cr become its colour, in place.
    const int bands = std::max(1, std::min(spans, outHeight_ / 8));
    spread(bands, [&](int band) {
        // Each band has its own scratch buffer, since the bands may run at the same time.
        std::vector<std::uint8_t> samples(std::size_t(outWidth_) * 3);
        std::uint8_t* const luma = samples.data();
        std::uint8_t* const blue = luma + outWidth_;
        std::uint8_t* const red = blue + outWidth_;
        for (int y = outHeight_ * band / bands; y < outHeight_ * (band + 1) / bands; ++y) {
            std::uint8_t* line = bits + stride * y;
            for (int x = 0; x < outWidth_; ++x) {
                luma[x] = line[x * 4];
                blue[x] = line[x * 4 + 1];
                red[x] = line[x * 4 + 2];
            }
            // The row's samples are copied out first because writeColours writes over the same
            // bytes.
            JpegBaseline::writeColours(luma, blue, red, outWidth_, reinterpret_cast<std::uint32_t*>(line));
        }
    });
    return true;
}

void spreadInTurn(int count, const std::function<void(int)>& task)
{
    // The tasks run in index order, each finishing before the next starts.
    for (int index = 0; index < count; ++index)
        task(index);
}

} // namespace kelvara
