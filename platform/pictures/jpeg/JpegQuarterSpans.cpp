#include "platform/pictures/jpeg/JpegQuarterDecoder.h"

#include "platform/pictures/jpeg/JpegScanWindow.h"

#include <algorithm>
#include <cstring>

// Where the 1/4 decoder's spans lie in the scan: its layout surveyed by file offset, and the
// spans placed by their MCUs where the walks from the cuts fall into step.
namespace kelvara {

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
    std::vector<std::uint8_t> buffer(ScanWindow::kFeedBytes + 1);
    std::size_t at = from;
    while (at < to) {
        const std::size_t count = std::min(ScanWindow::kFeedBytes, to - at);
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

// Where the spans were cut: in the file, and in bits of the unstuffed scan.
struct Cuts {
    const std::vector<std::size_t>& offsets;
    const std::vector<std::size_t>& bases; // in bytes
    std::size_t bits;                      // the unstuffed scan's length
    std::size_t at(int span) const { return bases[std::size_t(span)] * 8; }
};

// One block of a walk: its codes walked, its MCU counted; false at a code the tables do not
// hold or past the scan's end.
class BlockStep {
public:
    BlockStep(const JpegBaseline::Header& header, std::size_t bits) : header_(header), bits_(bits)
    {
        blocks_ = header.lumaH * header.lumaV + 2;
        component_[blocks_ - 2] = 1;
        component_[blocks_ - 1] = 2;
    }
    bool operator()(Walk& walk) const
    {
        walk.window.ahead();
        const int c = component_[walk.block];
        if (!JpegBaseline::skipBlock(walk.window.reader(), header_.dc(c), header_.ac(c), walk.predictor[c]))
            return false;
        walk.position = walk.window.position();
        if (++walk.block == blocks_) {
            walk.block = 0;
            ++walk.mcu;
        }
        return walk.position <= bits_;
    }

private:
    const JpegBaseline::Header& header_;
    std::size_t bits_;
    int blocks_ = 3;
    int component_[6] = {0, 0, 0, 0, 0, 0};
};

// Each span is walked from its cut to its first block start past the next cut, the first of
// its block starts recorded. False when a walk finds no step.
bool walkFromCuts(std::vector<SpanWalk>& walks, const Cuts& cuts, const BlockStep& step, const FileReader& read,
                  std::size_t size, const SpreadWork& spread)
{
    const int spans = int(walks.size());
    spread(spans, [&](int index) {
        SpanWalk& span = walks[std::size_t(index)];
        Walk& walk = span.walk;
        const bool last = index + 1 == spans;
        const std::size_t next = last ? cuts.bits : cuts.at(index + 1);
        walk.window.open(read, cuts.offsets[std::size_t(index)], size, cuts.bases[std::size_t(index)]);
        walk.restart(cuts.at(index));
        int restarts = 0;
        for (;;) {
            if (index > 0 && span.starts.size() < kRecordedStarts)
                span.starts.push_back(walk.here());
            if (last && walk.block == 0 && cuts.bits - walk.position < 8) {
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
    return std::none_of(walks.begin(), walks.end(), [](const SpanWalk& span) { return span.failed; }) &&
           walks.back().reachedEnd;
}

// Each walk but the last runs on until it meets a block start of the next span's walk.
// False when one does not.
bool runOnToMeetings(std::vector<SpanWalk>& walks, const BlockStep& step, const SpreadWork& spread)
{
    const int spans = int(walks.size());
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
    return std::count(met.begin(), met.end() - 1, 1) == spans - 1;
}

// The first span is true from its start; each meeting places the next span on the one
// before: its MCUs after the meeting follow on, its predictors differ by a constant. Empty
// when a meeting proves nothing.
std::vector<JpegQuarterDecoder::Span> placeByMeetings(const std::vector<SpanWalk>& walks, const Cuts& cuts)
{
    using Span = JpegQuarterDecoder::Span;
    const int spans = int(walks.size());
    std::vector<Span> placed;
    Span first;
    first.from = cuts.offsets[0];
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
        next.from = cuts.offsets[std::size_t(index) + 1];
        next.base = cuts.bases[std::size_t(index) + 1];
        for (int c = 0; c < 3; ++c) {
            offset[c] = meeting.predictor[c] + offset[c] - other.predictor[c];
            next.predictor[c] = theirs[start].predictor[c] + offset[c];
        }
        firstOwn = theirs[start].mcu;
        placed.push_back(next);
    }
    const Walk& last = walks.back().walk;
    placed.back().count = last.mcu - firstOwn;
    if (last.position < placed.back().position)
        return {};
    return placed;
}

} // namespace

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
    // Cuts past the scan's end (data after the picture) make no span.
    int spans = 0;
    while (spans < int(found.cuts.size()) && found.cuts[std::size_t(spans)] < found.segments.back().end)
        ++spans;
    if (spans == 0)
        return {};
    const Cuts cuts{found.cuts, found.bases, found.bits};
    const BlockStep step(header_, found.bits);
    std::vector<SpanWalk> walks{std::size_t(spans)};
    if (!walkFromCuts(walks, cuts, step, read_, size_, spread) || !runOnToMeetings(walks, step, spread))
        return {};
    std::vector<Span> placed = placeByMeetings(walks, cuts);
    // The last walk stopped where the scan ends, which must close the picture's last MCU.
    if (placed.empty() || placed.back().mcu + placed.back().count != mcuCount())
        return {};
    return placed;
}

} // namespace kelvara
