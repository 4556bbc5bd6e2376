#pragma once

#include <QByteArray>
#include <QImage>

namespace kelvara {

// Reads MacPaint pictures: 576 x 720 pixels at 1 bit, a 512-byte header, then the rows
// PackBits-coded, 72 bytes each, a set bit black. A MacBinary wrapper (128 bytes before the
// header) is skipped. Data that ends early leaves the remaining rows white.
class MacPaintReader {
public:
    static constexpr int kWidth = 576;
    static constexpr int kHeight = 720;

    // The picture, Format_Mono (index 0 white, 1 black); null when the bytes are too short
    // to hold a header.
    static QImage read(const QByteArray& bytes);
};

} // namespace kelvara
