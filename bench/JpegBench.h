// What the JPEG decode benches share: the files, libjpeg-turbo's reduced decode they are timed
// against, and the median of their runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace kelvara::bench {

inline std::vector<std::uint8_t> readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The arguments that are not options (`takesValue` says which options take the next one):
// a folder gives its .jpg files; the paths sorted.
template<typename TakesValue>
std::vector<std::string> jpegPaths(int argc, char** argv, TakesValue takesValue)
{
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] == '-') {
            i += takesValue(argv[i]) ? 1 : 0;
        } else if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                const std::string name = entry.path().string();
                if (name.ends_with(".jpg") || name.ends_with(".JPG"))
                    paths.push_back(name);
            }
        } else {
            paths.push_back(argv[i]);
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// libjpeg-turbo's decode at numerator/8 (JDCT_ISLOW into JCS_EXT_BGRX) into `pixels`, 4 bytes a
// pixel, no padding. The benches' files are whole camera JPEGs: an error ends the bench.
inline void libjpegReduced(const std::vector<std::uint8_t>& file, int numerator, std::vector<std::uint8_t>& pixels)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = unsigned(numerator);
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t(info.output_width) * 4;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// The same coefficients written again (lossless) with standard Huffman tables and a restart
// marker every `restartInterval` MCUs (0: none), so two copies differ only in their markers.
inline std::vector<std::uint8_t> withRestarts(const std::vector<std::uint8_t>& file, unsigned restartInterval)
{
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    jpeg_error_mgr inError{};
    jpeg_error_mgr outError{};
    in.err = jpeg_std_error(&inError);
    out.err = jpeg_std_error(&outError);
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    jpeg_copy_critical_parameters(&in, &out);
    out.restart_interval = restartInterval;
    out.optimize_coding = FALSE;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &bytes, &size);
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    std::vector<std::uint8_t> written(bytes, bytes + size);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(bytes);
    return written;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace kelvara::bench
