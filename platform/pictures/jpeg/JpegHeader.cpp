/*
 * Lets libjpeg read a JPEG header up to the start of its scan and turns it into the Header the
 * reduced decoders use. readFacts() runs libjpeg under a setjmp error handler, and takes() refuses
 * any file outside the one-scan, three-component YCbCr baseline with the sampling handled.
 * copyFacts() then copies sizes, sampling, table numbers, quantization tables and Huffman counts
 * and symbols into a plain struct before libjpeg is destroyed. readHeader() fills the Header from
 * that struct and builds each Huffman table a component names.
 */
#include "platform/pictures/jpeg/JpegHeader.h"

#include "platform/pictures/jpeg/LibjpegErrors.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace kelvara::JpegBaseline {

namespace {

// What libjpeg read of the header, copied out so no libjpeg object outlives readFacts().
struct HeaderFacts {
    int width;
    int height;
    int restartInterval;
    // Offset of the first entropy-coded byte, where jpeg_read_header stopped after the SOS
    // segment.
    std::size_t scanStart;
    int h[3];
    int v[3];
    int dcTable[3];
    int acTable[3];
    // One table per component in natural order, as libjpeg keeps quantval, copied even when
    // components share it.
    std::uint16_t quant[3][64];
    bool dcPresent[4];
    bool acPresent[4];
    // Index l holds the number of codes of length l, as HuffmanTable::build expects; index 0 is
    // libjpeg's unused bits[0].
    std::uint8_t dcCounts[4][17];
    std::uint8_t dcSymbols[4][256];
    std::uint8_t acCounts[4][17];
    std::uint8_t acSymbols[4][256];
};

bool takes(const jpeg_decompress_struct& info)
{
    if (info.num_components != 3 || info.comps_in_scan != 3 || info.jpeg_color_space != JCS_YCbCr ||
        info.progressive_mode || info.arith_code || info.data_precision != 8 || info.CCIR601_sampling)
        return false;
    // Spectral selection or approximation in a sequential scan: libjpeg warns when it starts.
    if (info.Ss != 0 || info.Se != 63 || info.Ah != 0 || info.Al != 0)
        return false;
    // libjpeg checks the table numbers of the header only when it starts decoding.
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        // The scan must list the components in frame order, so the decoders' component c is
        // comp_info[c]; table numbers out of range would index past the four table slots copied
        // below.
        if (info.cur_comp_info[c] != &component || component.quant_tbl_no < 0 ||
            component.quant_tbl_no >= NUM_QUANT_TBLS || component.dc_tbl_no < 0 ||
            component.dc_tbl_no >= NUM_HUFF_TBLS || component.ac_tbl_no < 0 || component.ac_tbl_no >= NUM_HUFF_TBLS)
            return false;
    }
    const jpeg_component_info* luma = &info.comp_info[0];
    // Luma 1x1, 2x1 or 2x2 with chroma 1x1 gives 4:4:4, 4:2:2 or 4:2:0.
    const bool sampling = (luma->h_samp_factor == 1 && luma->v_samp_factor == 1) ||
                          (luma->h_samp_factor == 2 && luma->v_samp_factor == 1) ||
                          (luma->h_samp_factor == 2 && luma->v_samp_factor == 2);
    if (!sampling)
        return false;
    for (int c = 1; c < 3; ++c) {
        if (info.comp_info[c].h_samp_factor != 1 || info.comp_info[c].v_samp_factor != 1)
            return false;
    }
    return true;
}

void copyFacts(const jpeg_decompress_struct& info, const std::uint8_t* bytes, HeaderFacts& facts)
{
    facts.width = int(info.image_width);
    facts.height = int(info.image_height);
    facts.restartInterval = int(info.restart_interval);
    // jpeg_mem_src reads straight from `bytes`, so the source's next byte gives the offset.
    facts.scanStart = std::size_t(info.src->next_input_byte - bytes);
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        facts.h[c] = component.h_samp_factor;
        facts.v[c] = component.v_samp_factor;
        facts.dcTable[c] = component.dc_tbl_no;
        facts.acTable[c] = component.ac_tbl_no;
        const JQUANT_TBL* quant = info.quant_tbl_ptrs[component.quant_tbl_no];
        for (int i = 0; i < 64; ++i)
            facts.quant[c][i] = quant ? quant->quantval[i] : 0;
        // A component naming a quantization table the file never defined zeroes the width, which
        // readFacts then refuses.
        if (!quant)
            facts.width = 0;
    }
    for (int t = 0; t < 4; ++t) {
        const JHUFF_TBL* dc = info.dc_huff_tbl_ptrs[t];
        const JHUFF_TBL* ac = info.ac_huff_tbl_ptrs[t];
        // All four slots are copied with their presence; readHeader only builds those the
        // components name.
        facts.dcPresent[t] = dc != nullptr;
        facts.acPresent[t] = ac != nullptr;
        if (dc) {
            std::memcpy(facts.dcCounts[t], dc->bits, 17);
            std::memcpy(facts.dcSymbols[t], dc->huffval, 256);
        }
        if (ac) {
            std::memcpy(facts.acCounts[t], ac->bits, 17);
            std::memcpy(facts.acSymbols[t], ac->huffval, 256);
        }
    }
}

// libjpeg reads the header, so the file means to this decoder what it means to libjpeg.
// Kept apart: no object with a destructor may live in a frame that longjmp leaves.
bool readFacts(const std::uint8_t* bytes, std::size_t size, HeaderFacts& facts)
{
    jpeg_decompress_struct info{};
    LibjpegErrors error{};
    error.attach(info);
    // Any libjpeg error jumps back here; the object is destroyed and the file refused.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    // Any warning libjpeg gave while reading the header refuses the file too.
    const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && error.manager.num_warnings == 0 &&
                      takes(info);
    if (read)
        copyFacts(info, bytes, facts);
    jpeg_destroy_decompress(&info);
    return read && facts.width > 0;
}

} // namespace

bool readHeader(const std::uint8_t* file, std::size_t size, Header& header)
{
    auto facts = std::make_unique<HeaderFacts>();
    if (!readFacts(file, size, *facts))
        return false;
    header.width = facts->width;
    header.height = facts->height;
    header.lumaH = facts->h[0];
    header.lumaV = facts->v[0];
    header.restartInterval = facts->restartInterval;
    header.scanStart = facts->scanStart;
    // The four table slots are allocated once and rebuilt in place by later reads.
    if (!header.dcTables)
        header.dcTables.reset(new HuffmanTable[4]);
    if (!header.acTables)
        header.acTables.reset(new HuffmanTable[4]);
    // A slot shared by several components is built once per read.
    bool built[2][4] = {};
    for (int c = 0; c < 3; ++c) {
        const int dc = facts->dcTable[c];
        const int ac = facts->acTable[c];
        header.dcTable[c] = dc;
        header.acTable[c] = ac;
        for (int i = 0; i < 64; ++i)
            header.quant[std::size_t(c)][std::size_t(i)] = std::int16_t(facts->quant[c][i]);
        // A component naming a Huffman slot the file never defined is refused; on any false return
        // the header is left partly filled.
        if (!facts->dcPresent[dc] || !facts->acPresent[ac])
            return false;
        // DC tables are built with `dc` set, which refuses categories above 15.
        if (!built[0][dc] && !header.dcTables[dc].build(facts->dcCounts[dc], facts->dcSymbols[dc], true))
            return false;
        if (!built[1][ac] && !header.acTables[ac].build(facts->acCounts[ac], facts->acSymbols[ac], false))
            return false;
        built[0][dc] = built[1][ac] = true;
    }
    return true;
}

} // namespace kelvara::JpegBaseline
