#include "platform/pictures/jpeg/JpegQuarterDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kelvara {

namespace {

using JpegBaseline::saturated16;
using JpegBaseline::wrapped;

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

// The file is handed to a window's scan in reads of this size as its reader moves on, and
// this much of the scan is kept ahead of the reader: far more than one MCU reads.
constexpr std::size_t kFeedBytes = 64 * 1024;
constexpr std::size_t kAhead = 8192;

} // namespace

// The scan seen from a place in the file on: the file is unstuffed a read at a time as the reader
// moves, and what it passed is dropped, so a span's decode holds a few kilobytes of the
// scan, never a copy of it all. Positions are in bits of the whole unstuffed scan. One window
// serves a run of restart intervals: their markers split its scan into segments.
class ScanWindow {
public:
    // From file offset `from`, which lies `base` bytes into the unstuffed scan, reading no
    // further than `size`. With `firstRestart` (0..7) the data holds restart markers, that
    // one first; -1 for a scan without.
    void open(const FileReader& read, std::size_t from, std::size_t size, std::size_t base, int firstRestart = -1)
    {
        read_ = &read;
        chunk_.resize(kFeedBytes);
        at_ = from;
        size_ = size;
        base_ = base;
        firstRestart_ = std::max(0, firstRestart);
        scan_.start(firstRestart >= 0, firstRestart_);
        feed();
        reader_ = BitReader(scan_.data());
    }
    BitReader& reader() { return reader_; }
    std::size_t position() const { return (base_ + scan_.dropped()) * 8 + reader_.position(scan_.data()); }
    // Where segment `index` (of those the window's restart markers split) ends, once the
    // marker ending it was met; SIZE_MAX before.
    std::size_t segmentEnd(std::size_t index) const
    {
        const std::vector<EntropySegment>& met = scan_.segments();
        return index < met.size() ? (base_ + met[index].end) * 8 : SIZE_MAX;
    }
    // The marker that ended segment `index`; -1 before it was met.
    int markerAfter(std::size_t index) const
    {
        const std::vector<EntropySegment>& met = scan_.segments();
        if (index >= met.size())
            return -1;
        if (scan_.ended() && index + 1 == met.size())
            return scan_.endMarker();
        return 0xD0 + (firstRestart_ + int(index)) % 8;
    }

    // Keeps kAhead bytes of the scan ahead of the reader, or all that is left of it.
    void ahead()
    {
        scan_.keepAhead(reader_, kAhead, [this] { return feed(); });
    }
    // Moves the reader to `position`, which must not lie before what the window holds.
    bool seek(std::size_t position)
    {
        const std::size_t first = (base_ + scan_.dropped()) * 8;
        if (position < first)
            return false;
        const std::size_t local = position - first;
        while (!scan_.ended() && scan_.size() < local / 8 + kAhead && feed()) {
        }
        if (local / 8 > scan_.size())
            return false;
        reader_ = BitReader(scan_.data() + local / 8);
        reader_.refill();
        reader_.drop(int(local % 8));
        return true;
    }

private:
    bool feed()
    {
        if (at_ >= size_ || scan_.ended())
            return false;
        const std::size_t got = (*read_)(at_, chunk_.data(), std::min(kFeedBytes, size_ - at_));
        if (got == 0)
            return false;
        scan_.add(chunk_.data(), got);
        at_ += got;
        return true;
    }

    const FileReader* read_ = nullptr;
    std::vector<std::uint8_t> chunk_;
    std::size_t at_ = 0;
    std::size_t size_ = 0;
    std::size_t base_ = 0;
    int firstRestart_ = 0;
    UnstuffedScan scan_;
    BitReader reader_{nullptr};
};

namespace {

// A block start met while walking a span: where, which block of the MCU, and the walk's own
// count of MCUs and DC predictors there.
struct BlockStart {
    std::size_t position;
    long long mcu;
    int block;
    int predictor[3];
};

// One span's walk without the AC values.
struct Walk {
    ScanWindow window;
    std::size_t position = 0;
    long long mcu = 0;
    int block = 0;
    int predictor[3] = {0, 0, 0};
    BlockStart here() const { return BlockStart{position, mcu, block, {predictor[0], predictor[1], predictor[2]}}; }
    void restart(std::size_t at)
    {
        position = at;
        mcu = 0;
        block = 0;
        predictor[0] = predictor[1] = predictor[2] = 0;
    }
};

struct SpanWalk {
    Walk walk;
    std::vector<BlockStart> starts; // the first block starts of the walk, for the span before
    bool failed = false;
    bool reachedEnd = false;        // the last span: the scan's end met at an MCU's start
    BlockStart meeting{};           // where the walk run on met the next span's
    std::size_t meetingIndex = 0;   // ...as that span's starts[meetingIndex]
};

// Block starts recorded from each cut: the walks fall into step within a few blocks in practice.
constexpr std::size_t kRecordedStarts = 1024;
// Walks from a cut that meet a code no table holds, and start again after it.
constexpr int kWalkRestarts = 64;

// What one stretch of the scan's bytes holds: its stuffed zeros (before any marker) and its
// markers, by file offset.
struct Stretch {
    std::size_t stuffed = 0;
    std::vector<std::pair<std::size_t, int>> markers; // offset of the 0xFF, code (-1: the file ends)
};

// Reads the file from `from` to `to` (a pair's second byte may lie past it).
Stretch surveyStretch(const FileReader& read, std::size_t from, std::size_t to, std::size_t size)
{
    Stretch stretch;
    std::vector<std::uint8_t> buffer(kFeedBytes + 1);
    std::size_t at = from;
    while (at < to) {
        const std::size_t count = std::min(kFeedBytes, to - at);
        const std::size_t wanted = std::min(count + 1, size - at);
        if (read(at, buffer.data(), wanted) != wanted) {
            stretch.markers.emplace_back(at, -1);
            return stretch;
        }
        std::size_t next = 0;
        while (next < count) {
            const auto* mark = static_cast<const std::uint8_t*>(std::memchr(buffer.data() + next, 0xFF, count - next));
            if (!mark)
                break;
            const std::size_t offset = std::size_t(mark - buffer.data());
            const int code = offset + 1 < wanted ? buffer[offset + 1] : -1;
            if (code == 0 && stretch.markers.empty())
                ++stretch.stuffed;
            else if (code != 0)
                stretch.markers.emplace_back(at + offset, code);
            next = offset + 2;
        }
        at += std::max(count, next);
    }
    return stretch;
}

} // namespace

bool JpegQuarterDecoder::open(FileReader read, std::size_t size)
{
    // The header, EXIF block included, comes in the first read span, as for libjpeg's own
    // reading; a longer one is left to it.
    constexpr std::size_t kHead = 256 * 1024;
    std::vector<std::uint8_t> head(std::min(kHead, size));
    if (head.empty() || read(0, head.data(), head.size()) != head.size())
        return false;
    if (!JpegBaseline::readHeader(head.data(), head.size(), header_))
        return false;
    const bool sampled = (header_.lumaH == 2 && header_.lumaV == 2) || (header_.lumaH == 1 && header_.lumaV == 1);
    if (!sampled)
        return false;
    read_ = std::move(read);
    size_ = size;
    outWidth_ = (header_.width + 3) / 4;
    outHeight_ = (header_.height + 3) / 4;
    across_ = (header_.width + 8 * header_.lumaH - 1) / (8 * header_.lumaH);
    down_ = (header_.height + 8 * header_.lumaV - 1) / (8 * header_.lumaV);
    return true;
}

bool JpegQuarterDecoder::open(const std::uint8_t* file, std::size_t size)
{
    return open(
        [file, size](std::size_t offset, std::uint8_t* into, std::size_t count) {
            count = offset < size ? std::min(count, size - offset) : 0;
            std::memcpy(into, file + offset, count);
            return count;
        },
        size);
}

bool JpegQuarterDecoder::survey(int spans, const SpreadWork& spread, Survey& found) const
{
    // Cuts by file offset, never between a 0xFF and the byte after it.
    const std::size_t start = header_.scanStart;
    std::vector<std::size_t> cuts;
    for (int span = 0; span <= spans; ++span) {
        std::size_t cut = start + (size_ - start) / std::size_t(spans) * std::size_t(span);
        if (span == spans)
            cut = size_;
        std::uint8_t before = 0;
        while (cut > start && cut < size_ && read_(cut - 1, &before, 1) == 1 && before == 0xFF)
            ++cut;
        cuts.push_back(std::max(cut, cuts.empty() ? start : cuts.back()));
    }
    std::vector<Stretch> stretches{std::size_t(spans)};
    spread(spans, [&](int index) {
        stretches[std::size_t(index)] = surveyStretch(read_, cuts[std::size_t(index)], cuts[std::size_t(index) + 1], size_);
    });

    // Restart markers in turn, then the end of the picture.
    found = Survey{};
    std::size_t unstuffed = 0;
    bool ended = false;
    std::size_t begin = start;
    for (int index = 0; index < spans && !ended; ++index) {
        const Stretch& stretch = stretches[std::size_t(index)];
        if (header_.restartInterval == 0 && cuts[std::size_t(index)] < cuts[std::size_t(index) + 1]) {
            found.cuts.push_back(cuts[std::size_t(index)]);
            found.bases.push_back(cuts[std::size_t(index)] - start - unstuffed);
        }
        unstuffed += stretch.stuffed;
        for (const auto& [offset, code] : stretch.markers) {
            const int expected = 0xD0 + int(found.segments.size() % 8);
            found.segments.push_back({begin, offset});
            begin = offset + 2;
            if (header_.restartInterval > 0 && code == expected)
                continue;
            if (code != 0xD9)
                return false;
            ended = true;
            break;
        }
    }
    if (!ended)
        return false;
    const long long intervals =
        header_.restartInterval > 0 ? (mcuCount() + header_.restartInterval - 1) / header_.restartInterval : 1;
    if ((long long)found.segments.size() != intervals)
        return false;
    found.bits = (found.segments.back().end - start - unstuffed) * 8;
    return true;
}

std::vector<JpegQuarterDecoder::Span> JpegQuarterDecoder::placeSpans(int spans, const SpreadWork& spread) const
{
    Survey found;
    if (header_.restartInterval > 0 || !survey(std::max(1, spans), spread, found))
        return {};
    return placeSpans(found, spread);
}

std::vector<JpegQuarterDecoder::Span> JpegQuarterDecoder::placeSpans(const Survey& found, const SpreadWork& spread) const
{
    const std::size_t bits = found.bits;
    // Cuts past the scan's end (data after the picture) make no span.
    int spans = 0;
    while (spans < int(found.cuts.size()) && found.cuts[std::size_t(spans)] < found.segments.back().end)
        ++spans;
    if (spans == 0)
        return {};
    const int blocks = blocksPerMcu();
    int component[6] = {0, 0, 0, 0, 0, 0};
    const int lumaBlocks = blocks - 2;
    component[lumaBlocks] = 1;
    component[lumaBlocks + 1] = 2;
    auto cut = [&](int span) { return found.bases[std::size_t(span)] * 8; };
    auto step = [&](Walk& walk) {
        walk.window.ahead();
        const int c = component[walk.block];
        if (!JpegBaseline::skipBlock(walk.window.reader(), header_.dc(c), header_.ac(c), walk.predictor[c]))
            return false;
        walk.position = walk.window.position();
        if (++walk.block == blocks) {
            walk.block = 0;
            ++walk.mcu;
        }
        return walk.position <= bits;
    };

    // Each span is walked from its cut to its first block start past the next cut, the
    // first of its block starts recorded.
    std::vector<SpanWalk> walks{std::size_t(spans)};
    spread(spans, [&](int index) {
        SpanWalk& span = walks[std::size_t(index)];
        Walk& walk = span.walk;
        const bool last = index + 1 == spans;
        const std::size_t next = last ? bits : cut(index + 1);
        walk.window.open(read_, found.cuts[std::size_t(index)], size_, found.bases[std::size_t(index)]);
        walk.restart(cut(index));
        int restarts = 0;
        for (;;) {
            if (index > 0 && span.starts.size() < kRecordedStarts)
                span.starts.push_back(walk.here());
            if (last && walk.block == 0 && bits - walk.position < 8) {
                span.reachedEnd = true;
                break;
            }
            if (!last && walk.position >= next)
                break;
            if (step(walk))
                continue;
            // A true decode meets no bad code, so the walk so far was out of step (or the
            // scan is damaged): it starts again a bit further on. The walk of the first span
            // starts true, and may not.
            const std::size_t from = walk.window.position() + 1;
            if (index == 0 || restarts++ == kWalkRestarts || from >= next || !walk.window.seek(from)) {
                span.failed = true;
                break;
            }
            walk.restart(from);
            span.starts.clear();
        }
    });
    for (const SpanWalk& span : walks) {
        if (span.failed)
            return {};
    }

    // Each walk but the last runs on until it meets a block start of the next span's walk.
    std::vector<char> met(std::size_t(spans), 0);
    spread(spans - 1, [&](int index) {
        SpanWalk& span = walks[std::size_t(index)];
        const std::vector<BlockStart>& theirs = walks[std::size_t(index) + 1].starts;
        Walk& walk = span.walk;
        std::size_t at = 0;
        for (;;) {
            while (at < theirs.size() && theirs[at].position < walk.position)
                ++at;
            if (at == theirs.size())
                return;
            if (theirs[at].position == walk.position && theirs[at].block == walk.block) {
                span.meeting = walk.here();
                span.meetingIndex = at;
                met[std::size_t(index)] = 1;
                return;
            }
            if (!step(walk))
                return;
        }
    });
    if (std::count(met.begin(), met.end() - 1, 1) != spans - 1 || !walks.back().reachedEnd)
        return {};

    // The first span is true from its start; each meeting places the next span on the one
    // before: its MCUs after the meeting follow on, its predictors differ by a constant.
    std::vector<Span> placed;
    Span first;
    first.from = found.cuts[0];
    long long firstOwn = 0;      // the walk's count of MCUs where its span's own MCUs begin
    int offset[3] = {0, 0, 0};   // true predictor - the walk's own
    placed.push_back(first);
    for (int index = 0; index + 1 < spans; ++index) {
        const SpanWalk& span = walks[std::size_t(index)];
        const std::vector<BlockStart>& theirs = walks[std::size_t(index) + 1].starts;
        const BlockStart& meeting = span.meeting;
        // A walk is true only from where the walk before met it: a meeting before that is
        // between two walks out of step, which proves nothing.
        if (meeting.position < placed.back().position)
            return {};
        const long long ownEnd = meeting.mcu + (meeting.block == 0 ? 0 : 1);
        placed.back().count = ownEnd - firstOwn;
        // The next span's own MCUs begin at the first MCU start from the meeting on.
        std::size_t start = span.meetingIndex;
        while (start < theirs.size() && theirs[start].block != 0)
            ++start;
        if (start == theirs.size())
            return {};
        const BlockStart& other = theirs[span.meetingIndex];
        Span next;
        next.position = theirs[start].position;
        next.mcu = placed.back().mcu + placed.back().count;
        next.from = found.cuts[std::size_t(index) + 1];
        next.base = found.bases[std::size_t(index) + 1];
        for (int c = 0; c < 3; ++c) {
            offset[c] = meeting.predictor[c] + offset[c] - other.predictor[c];
            next.predictor[c] = theirs[start].predictor[c] + offset[c];
        }
        firstOwn = theirs[start].mcu;
        placed.push_back(next);
    }
    // The last walk stopped where the scan ends, which must close the picture's last MCU.
    const Walk& last = walks.back().walk;
    placed.back().count = last.mcu - firstOwn;
    if (last.position < placed.back().position || placed.back().mcu + placed.back().count != mcuCount())
        return {};
    return placed;
}

bool JpegQuarterDecoder::decodeMcus(ScanWindow& window, std::size_t segment, long long mcu, long long count,
                                    int predictor[3], std::uint8_t* bits, qsizetype stride) const
{
    const int lumaH = header_.lumaH;
    const int lumaV = header_.lumaV;
    const bool halfChroma = lumaH == 2;
    BitReader& reader = window.reader();
    alignas(16) std::int16_t block[64] = {};
    // A block's samples into byte `channel` of the pixels they cover, those past the
    // picture's edges (an edge MCU's) dropped.
    auto put = [&](int x, int y, int channel, const std::uint8_t* samples, int side) {
        for (int dy = 0; dy < side && y + dy < outHeight_; ++dy) {
            std::uint8_t* line = bits + stride * (y + dy) + x * 4 + channel;
            for (int dx = 0; dx < side && x + dx < outWidth_; ++dx)
                line[dx * 4] = samples[dy * side + dx];
        }
    };
    for (const long long end = mcu + count; mcu < end; ++mcu) {
        window.ahead();
        const int row = int(mcu / across_);
        const int column = int(mcu % across_);
        for (int v = 0; v < lumaV; ++v) {
            for (int h = 0; h < lumaH; ++h) {
                if (!JpegBaseline::readBlock(reader, header_.dc(0), header_.ac(0), predictor[0], block))
                    return false;
                std::uint8_t square[2][2];
                JpegBaseline::idct2x2(block, header_.quant[0].data(), square);
                std::memset(block, 0, sizeof block);
                put((column * lumaH + h) * 2, (row * lumaV + v) * 2, 0, &square[0][0], 2);
            }
        }
        for (int c = 1; c < 3; ++c) {
            if (!JpegBaseline::readBlock(reader, header_.dc(c), header_.ac(c), predictor[c], block))
                return false;
            if (halfChroma) {
                std::uint8_t square[16];
                idct4x4(block, header_.quant[std::size_t(c)].data(), square, 4);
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
        const long long mcu = index * interval;
        if (!decodeMcus(window, segment, mcu, std::min(interval, mcuCount() - mcu), predictor, bits, stride))
            return false;
        window.ahead();
        // What is left of its data must be the last byte's padding.
        const std::size_t at = window.position();
        const std::size_t segmentEnd = window.segmentEnd(segment);
        const int expected = index + 1 == count ? 0xD9 : 0xD0 + (index % 8);
        if (window.markerAfter(segment) != expected || at > segmentEnd || segmentEnd - at >= 8)
            return false;
    }
    return true;
}

bool JpegQuarterDecoder::decode(std::uint8_t* bits, qsizetype stride, int spans, const SpreadWork& spread)
{
    spans = std::max(1, spans);
    Survey found;
    if (!survey(spans, spread, found))
        return false;
    std::atomic<bool> damaged{false};

    if (header_.restartInterval > 0) {
        // Runs of restart intervals, one window each.
        const int count = int(found.segments.size());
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
            JpegBaseline::writeColours(luma, blue, red, outWidth_, reinterpret_cast<std::uint32_t*>(line));
        }
    });
    return true;
}

void spreadInTurn(int count, const std::function<void(int)>& task)
{
    for (int index = 0; index < count; ++index)
        task(index);
}

} // namespace kelvara
