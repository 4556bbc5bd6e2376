#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace kelvara {

// Reads Maya IFF pictures: a "FOR4" group of type "CIMG" holding the "TBHD" header and a
// "TBMP" group of "RGBA" tiles. Tiles are stored bottom row first, channels in the order
// A, B, G, R (B, G, R without alpha), each tile either raw or run-length coded channel by
// channel. Eight- and sixteen-bit channels are read; depth buffers are skipped. Every size and
// offset is checked against the data, so a damaged file gives no picture, never a crash.
class MayaIffReader {
public:
    struct Header {
        QSize size;
        bool alpha = false;
        int bitsPerChannel = 8;
        int tiles = 0;
        bool compressed = false;
    };

    // The header, from the first bytes of the file; none when they do not hold one.
    static std::optional<Header> readHeader(const QByteArray& bytes);
    // The picture, Format_ARGB32 (alpha as stored); null when the data is damaged.
    static QImage read(const QByteArray& bytes);
};

} // namespace kelvara
