#pragma once

#include "platform/pictures/JpegBaseline.h"

#include <QSize>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <vector>

namespace kelvara {

// Runs task(0) .. task(count - 1), as many at once as there are threads to spare, and returns
// when all have run.
using SpreadWork = std::function<void(int count, const std::function<void(int)>& task)>;

// Runs them one after another on this thread.
void spreadInTurn(int count, const std::function<void(int)>& task);

// Decodes a baseline YCbCr JPEG held whole in memory at 1/4 of each side, giving the very
// bytes libjpeg-turbo gives at that scale into JCS_EXT_BGRX, with the entropy decoding of the
// one scan split over several threads. Takes what JpegBaseline::readHeader takes, sampled
// 4:2:0 or 4:4:4 (4:2:2 needs chroma upsampling, left to libjpeg).
//
// With restart markers each interval is decoded on its own. Without, the scan is cut into
// pieces by bit position and each piece is first walked from its cut as though an MCU began
// there: a Huffman-coded scan falls back into step with the true decode within a few blocks,
// and where the walk of one piece, run on past its end, meets a block start the next piece's
// walk also met (same bit, same block of the MCU), the two agree from there on. That places
// every piece by its MCUs and gives its DC predictors; a second pass then decodes the pieces
// for good, each from a known start.
class JpegQuarterDecoder {
public:
    // Where one piece's decode starts and what it covers.
    struct Piece {
        std::size_t position = 0; // in bits from the scan's start
        long long mcu = 0;
        long long count = 0;
        int predictor[3] = {0, 0, 0};
    };

    // Reads the header and the scan of the whole file `file`. False when this decoder does
    // not take the file.
    bool open(const std::uint8_t* file, std::size_t size);
    QSize storedSize() const { return QSize(header_.width, header_.height); }
    QSize size() const { return QSize(outWidth_, outHeight_); }

    // The pieces of a scan without restart markers cut `pieces` ways, placed by walking them
    // side by side; empty when they do not fall into step (a damaged scan, or pieces shorter
    // than the walk needs to find its step), or the scan does not hold the picture's MCUs.
    std::vector<Piece> placePieces(int pieces, const SpreadWork& spread) const;

    // Fills size() pixels of 4 bytes (B, G, R, 0xFF), rows `stride` bytes apart, splitting the
    // work `pieces` ways through `spread`. False when the data is damaged or cut short.
    bool decode(std::uint8_t* bits, qsizetype stride, int pieces, const SpreadWork& spread);

private:
    struct Planes;
    bool decodePiece(const Piece& piece, std::size_t limit, Planes& planes, std::size_t& end) const;
    long long mcuCount() const { return (long long)across_ * down_; }
    int blocksPerMcu() const { return header_.lumaH * header_.lumaV + 2; }

    JpegBaseline::Header header_;
    int outWidth_ = 0;
    int outHeight_ = 0;
    int across_ = 0;
    int down_ = 0;
    UnstuffedScan scan_;
};

} // namespace kelvara
