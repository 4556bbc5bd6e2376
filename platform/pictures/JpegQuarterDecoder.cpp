#include "platform/pictures/JpegQuarterDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kelvara {

namespace {

std::int32_t wrapped(std::int64_t value)
{
    return std::int32_t(std::uint32_t(std::uint64_t(value)));
}

std::int32_t saturated16(std::int32_t value)
{
    return value < -32768 ? -32768 : value > 32767 ? 32767 : value;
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

BitReader readerAt(const UnstuffedScan& scan, std::size_t position)
{
    BitReader reader(scan.data() + position / 8);
    reader.refill();
    reader.drop(int(position % 8));
    return reader;
}

// A block start met while walking a piece: where, which block of the MCU, and the walk's own
// count of MCUs and DC predictors there.
struct BlockStart {
    std::size_t position;
    long long mcu;
    int block;
    int predictor[3];
};

// One piece's walk without the AC values.
struct Walk {
    BitReader reader{nullptr};
    std::size_t position = 0;
    long long mcu = 0;
    int block = 0;
    int predictor[3] = {0, 0, 0};
    BlockStart here() const { return BlockStart{position, mcu, block, {predictor[0], predictor[1], predictor[2]}}; }
};

struct PieceWalk {
    std::vector<BlockStart> starts; // the first block starts of the walk, for the piece before
    Walk end;                       // the walk at its first block start past the piece
    bool failed = false;
    bool reachedEnd = false;        // the last piece: the scan's end met at an MCU's start
    BlockStart meeting{};           // where the walk run on met the next piece's
    std::size_t meetingIndex = 0;   // ...as that piece's starts[meetingIndex]
};

// Blocks recorded from each cut: the walks fall into step within a few blocks in practice.
constexpr std::size_t kRecordedStarts = 1024;
// Walks from a cut that meet a code no table holds, and start again after it.
constexpr int kWalkRestarts = 64;

} // namespace

struct JpegQuarterDecoder::Planes {
    int width = 0;
    std::vector<std::uint8_t> samples[3];
};

bool JpegQuarterDecoder::open(const std::uint8_t* file, std::size_t size)
{
    if (!JpegBaseline::readHeader(file, size, header_))
        return false;
    const bool sampled = (header_.lumaH == 2 && header_.lumaV == 2) || (header_.lumaH == 1 && header_.lumaV == 1);
    if (!sampled)
        return false;
    outWidth_ = (header_.width + 3) / 4;
    outHeight_ = (header_.height + 3) / 4;
    across_ = (header_.width + 8 * header_.lumaH - 1) / (8 * header_.lumaH);
    down_ = (header_.height + 8 * header_.lumaV - 1) / (8 * header_.lumaV);
    scan_.start(header_.restartInterval > 0);
    scan_.add(file + header_.scanStart, size - header_.scanStart);
    // The scan must end the picture: anything else after it is for libjpeg to judge.
    if (!scan_.ended() || scan_.endMarker() != 0xD9)
        return false;
    const long long intervals =
        header_.restartInterval > 0 ? (mcuCount() + header_.restartInterval - 1) / header_.restartInterval : 1;
    return (long long)scan_.segments().size() == intervals;
}

std::vector<JpegQuarterDecoder::Piece> JpegQuarterDecoder::placePieces(int pieces, const SpreadWork& spread) const
{
    const std::size_t bits = scan_.segments().back().end * 8;
    pieces = std::max(1, pieces);
    const int blocks = blocksPerMcu();
    int component[6] = {0, 0, 0, 0, 0, 0};
    const int lumaBlocks = blocks - 2;
    component[lumaBlocks] = 1;
    component[lumaBlocks + 1] = 2;
    auto cut = [&](int piece) { return bits / std::size_t(pieces) * std::size_t(piece); };
    auto step = [&](Walk& walk) {
        const int c = component[walk.block];
        if (!JpegBaseline::skipBlock(walk.reader, header_.dc(c), header_.ac(c), walk.predictor[c]))
            return false;
        walk.position = walk.reader.position(scan_.data());
        if (++walk.block == blocks) {
            walk.block = 0;
            ++walk.mcu;
        }
        return walk.position <= bits;
    };

    // Each piece is walked from its cut to its first block start past the next cut, and at
    // least as far as the block starts it records.
    std::vector<PieceWalk> walks(std::size_t(pieces), PieceWalk{});
    spread(pieces, [&](int index) {
        PieceWalk& piece = walks[std::size_t(index)];
        const bool last = index + 1 == pieces;
        const std::size_t next = last ? bits : cut(index + 1);
        Walk walk;
        walk.position = cut(index);
        walk.reader = readerAt(scan_, walk.position);
        bool passed = false;
        int restarts = 0;
        for (;;) {
            if (index > 0 && piece.starts.size() < kRecordedStarts)
                piece.starts.push_back(walk.here());
            if (last && walk.block == 0 && bits - walk.position < 8) {
                piece.end = walk;
                piece.reachedEnd = true;
                break;
            }
            if (!passed && !last && walk.position >= next) {
                piece.end = walk;
                passed = true;
            }
            if (passed && (index == 0 || piece.starts.size() >= kRecordedStarts))
                break;
            if (step(walk))
                continue;
            // Past its piece the walk only records: where the scan ends, the record does.
            if (passed)
                break;
            // A true decode meets no bad code, so the walk so far was out of step (or the
            // scan is damaged): it starts again a bit further on. The walk of the first piece
            // starts true, and may not.
            if (index == 0 || restarts++ == kWalkRestarts) {
                piece.failed = true;
                break;
            }
            const std::size_t from = walk.position + 1;
            walk = Walk{};
            walk.position = from;
            walk.reader = readerAt(scan_, from);
            piece.starts.clear();
        }
        if (!passed && !last)
            piece.failed = true;
    });
    for (const PieceWalk& piece : walks) {
        if (piece.failed)
            return {};
    }

    // Each walk but the last runs on until it meets a block start of the next piece's walk.
    std::vector<char> met(std::size_t(pieces), 0);
    spread(pieces - 1, [&](int index) {
        PieceWalk& piece = walks[std::size_t(index)];
        const std::vector<BlockStart>& theirs = walks[std::size_t(index) + 1].starts;
        Walk& walk = piece.end;
        std::size_t at = 0;
        for (;;) {
            while (at < theirs.size() && theirs[at].position < walk.position)
                ++at;
            if (at == theirs.size())
                return;
            if (theirs[at].position == walk.position && theirs[at].block == walk.block) {
                piece.meeting = walk.here();
                piece.meetingIndex = at;
                met[std::size_t(index)] = 1;
                return;
            }
            if (!step(walk))
                return;
        }
    });
    if (std::count(met.begin(), met.end() - 1, 1) != pieces - 1 || !walks.back().reachedEnd)
        return {};

    // The first piece is true from its start; each meeting places the next piece on the one
    // before: its MCUs after the meeting follow on, its predictors differ by a constant.
    std::vector<Piece> placed;
    Piece first;
    long long firstOwn = 0;      // the walk's count of MCUs where its piece's own MCUs begin
    int offset[3] = {0, 0, 0};   // true predictor - the walk's own
    placed.push_back(first);
    for (int index = 0; index + 1 < pieces; ++index) {
        const PieceWalk& piece = walks[std::size_t(index)];
        const std::vector<BlockStart>& theirs = walks[std::size_t(index) + 1].starts;
        const BlockStart& meeting = piece.meeting;
        // A walk is true only from where the walk before met it: a meeting before that is
        // between two walks out of step, which proves nothing.
        if (meeting.position < placed.back().position)
            return {};
        const long long ownEnd = meeting.mcu + (meeting.block == 0 ? 0 : 1);
        placed.back().count = ownEnd - firstOwn;
        if (placed.back().count < 0)
            return {};
        // The next piece's own MCUs begin at the first MCU start from the meeting on.
        std::size_t start = piece.meetingIndex;
        while (start < theirs.size() && theirs[start].block != 0)
            ++start;
        if (start == theirs.size())
            return {};
        const BlockStart& other = theirs[piece.meetingIndex];
        Piece next;
        next.position = theirs[start].position;
        next.mcu = placed.back().mcu + placed.back().count;
        for (int c = 0; c < 3; ++c) {
            offset[c] = meeting.predictor[c] + offset[c] - other.predictor[c];
            next.predictor[c] = theirs[start].predictor[c] + offset[c];
        }
        firstOwn = theirs[start].mcu;
        if (next.position < placed.back().position)
            return {};
        placed.push_back(next);
    }
    // The last walk stopped where the scan ends, which must close the picture's last MCU.
    placed.back().count = walks.back().end.mcu - firstOwn;
    if (walks.back().end.position < placed.back().position || placed.back().mcu + placed.back().count != mcuCount())
        return {};
    return placed;
}

bool JpegQuarterDecoder::decodePiece(const Piece& piece, std::size_t limit, Planes& planes, std::size_t& end) const
{
    const int lumaH = header_.lumaH;
    const int lumaV = header_.lumaV;
    const bool halfChroma = lumaH == 2;
    BitReader reader = readerAt(scan_, piece.position);
    int predictor[3] = {piece.predictor[0], piece.predictor[1], piece.predictor[2]};
    alignas(16) std::int16_t block[64] = {};
    const std::size_t width = std::size_t(planes.width);
    for (long long mcu = piece.mcu; mcu < piece.mcu + piece.count; ++mcu) {
        const std::size_t row = std::size_t(mcu / across_);
        const std::size_t column = std::size_t(mcu % across_);
        for (int v = 0; v < lumaV; ++v) {
            for (int h = 0; h < lumaH; ++h) {
                if (!JpegBaseline::readBlock(reader, header_.dc(0), header_.ac(0), predictor[0], block))
                    return false;
                std::uint8_t square[2][2];
                JpegBaseline::idct2x2(block, header_.quant[0].data(), square);
                std::memset(block, 0, sizeof block);
                const std::size_t x = (column * std::size_t(lumaH) + std::size_t(h)) * 2;
                const std::size_t y = (row * std::size_t(lumaV) + std::size_t(v)) * 2;
                std::uint8_t* at = planes.samples[0].data() + y * width + x;
                std::memcpy(at, square[0], 2);
                std::memcpy(at + width, square[1], 2);
            }
        }
        for (int c = 1; c < 3; ++c) {
            if (!JpegBaseline::readBlock(reader, header_.dc(c), header_.ac(c), predictor[c], block))
                return false;
            const std::size_t side = halfChroma ? 4 : 2;
            std::uint8_t* at = planes.samples[c].data() + row * side * width + column * side;
            if (halfChroma) {
                idct4x4(block, header_.quant[std::size_t(c)].data(), at, int(width));
            } else {
                std::uint8_t square[2][2];
                JpegBaseline::idct2x2(block, header_.quant[std::size_t(c)].data(), square);
                std::memcpy(at, square[0], 2);
                std::memcpy(at + width, square[1], 2);
            }
            std::memset(block, 0, sizeof block);
        }
        // Data that runs out is damaged (libjpeg would go on with zeros, and warn).
        if (reader.position(scan_.data()) > limit)
            return false;
    }
    end = reader.position(scan_.data());
    return true;
}

bool JpegQuarterDecoder::decode(std::uint8_t* bits, qsizetype stride, int pieces, const SpreadWork& spread)
{
    Planes planes;
    planes.width = across_ * header_.lumaH * 2;
    const std::size_t planeSize = std::size_t(planes.width) * std::size_t(down_ * header_.lumaV * 2);
    for (auto& plane : planes.samples)
        plane.resize(planeSize);
    const std::vector<EntropySegment>& segments = scan_.segments();
    auto usedUp = [](std::size_t end, std::size_t limit) { return end <= limit && limit - end < 8; };
    std::atomic<bool> damaged{false};

    if (header_.restartInterval > 0) {
        // Each restart interval starts afresh, its predictors reset, and must use up its data.
        const long long interval = header_.restartInterval;
        const int count = int(segments.size());
        const int groups = std::clamp(pieces, 1, count);
        spread(groups, [&](int group) {
            for (int index = count * group / groups; index < count * (group + 1) / groups; ++index) {
                Piece piece;
                piece.position = segments[std::size_t(index)].begin * 8;
                piece.mcu = index * interval;
                piece.count = std::min(interval, mcuCount() - piece.mcu);
                const std::size_t limit = segments[std::size_t(index)].end * 8;
                std::size_t end = 0;
                if (!decodePiece(piece, limit, planes, end) || !usedUp(end, limit))
                    damaged = true;
            }
        });
    } else {
        std::vector<Piece> placed;
        if (pieces > 1)
            placed = placePieces(pieces, spread);
        // Pieces that do not fall into step are decoded as one: slower, never wrong.
        if (placed.empty()) {
            Piece whole;
            whole.count = mcuCount();
            placed.push_back(whole);
        }
        const std::size_t limit = segments.back().end * 8;
        spread(int(placed.size()), [&](int index) {
            std::size_t end = 0;
            const bool last = std::size_t(index) + 1 == placed.size();
            if (!decodePiece(placed[std::size_t(index)], limit, planes, end) ||
                !(last ? usedUp(end, limit) : end == placed[std::size_t(index) + 1].position))
                damaged = true;
        });
    }
    if (damaged)
        return false;

    const int bands = std::max(1, std::min(pieces, outHeight_ / 8));
    spread(bands, [&](int band) {
        for (int y = outHeight_ * band / bands; y < outHeight_ * (band + 1) / bands; ++y) {
            const std::size_t at = std::size_t(y) * std::size_t(planes.width);
            JpegBaseline::writeColours(planes.samples[0].data() + at, planes.samples[1].data() + at,
                                       planes.samples[2].data() + at, outWidth_,
                                       reinterpret_cast<std::uint32_t*>(bits + stride * y));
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
