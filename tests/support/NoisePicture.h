#pragma once

#include <QImage>

namespace kelvara::test {

// Opaque pixels of a fixed pseudo-random sequence: noise compresses badly, so a small picture
// makes a large file.
inline QImage noisePicture(int width, int height, quint32 seed = 12345)
{
    QImage picture(width, height, QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return picture;
}

} // namespace kelvara::test
