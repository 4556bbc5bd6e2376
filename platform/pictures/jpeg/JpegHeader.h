#pragma once

#include "platform/pictures/jpeg/JpegEntropy.h"

#include <array>
#include <cstdint>
#include <memory>

// The header of a baseline JPEG as libjpeg reads it, with the tables the reduced decoders
// decode its scan with.
namespace kelvara::JpegBaseline {

// An 8-bit Huffman file with one interleaved scan of three YCbCr components, luma sampled
// 1x1, 2x1 or 2x2 and chroma 1x1.
struct Header {
    int width = 0;
    int height = 0;
    int lumaH = 1;
    int lumaV = 1;
    int restartInterval = 0;
    std::size_t scanStart = 0;
    std::array<std::array<std::int16_t, 64>, 3> quant{}; // natural order
    std::unique_ptr<HuffmanTable[]> dcTables;
    std::unique_ptr<HuffmanTable[]> acTables;
    int dcTable[3] = {};
    int acTable[3] = {};

    const HuffmanTable& dc(int component) const { return dcTables[dcTable[component]]; }
    const HuffmanTable& ac(int component) const { return acTables[acTable[component]]; }
};

// False when the file is not one the reduced decoders take (libjpeg then decodes it). The
// tables of a header read before are built again in the same memory.
bool readHeader(const std::uint8_t* file, std::size_t size, Header& header);

} // namespace kelvara::JpegBaseline
