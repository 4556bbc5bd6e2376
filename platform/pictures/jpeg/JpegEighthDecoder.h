#pragma once

#include "platform/pictures/jpeg/JpegHeader.h"
#include "platform/pictures/jpeg/JpegEntropy.h"

#include <QSize>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelvara {

// Decodes a baseline YCbCr JPEG at 1/8 of each side, giving the very bytes
// libjpeg-turbo gives at that scale with JDCT_ISLOW into JCS_EXT_BGRX, faster: most of
// libjpeg's time there goes to walking AC codes whose values it then throws away, and this
// walks several of them per table lookup. Takes 8-bit Huffman files with one interleaved scan
// of three components sampled 4:2:0, 4:2:2 or 4:4:4, with or without restart markers; any
// other file, or one whose data is damaged, is refused and left to libjpeg.
class JpegEighthDecoder {
public:
    // Reads the header from the start of the file, `head` (a first piece of it, or all of
    // it), and takes what it holds of the scan. False when this decoder does not take the file.
    bool open(const std::uint8_t* head, std::size_t size);
    QSize storedSize() const { return QSize(header_.width, header_.height); }
    QSize size() const { return QSize(outWidth_, outHeight_); }
    // Takes the next piece of the file; false once the rest of the file is not needed.
    bool add(const std::uint8_t* data, std::size_t size) { return scan_.add(data, size); }
    // Fills size() pixels of 4 bytes (B, G, R, 0xFF), rows `stride` bytes apart, calling
    // `more` whenever it needs more of the file (which hands it over with add(), and answers
    // false at its end); only a window of the scan is held. False when the data is damaged
    // or cut short: what was written is then meaningless.
    bool decode(std::uint8_t* bits, qsizetype stride, const std::function<bool()>& more);

private:
    struct RowSamples;
    bool readMcu(BitReader& reader, int predictor[3], int column, RowSamples& samples) const;

    JpegBaseline::Header header_;
    int outWidth_ = 0;
    int outHeight_ = 0;
    UnstuffedScan scan_;
};

} // namespace kelvara
