// Whole 1/8 decodes of camera JPEGs held in memory, one thread: libjpeg-turbo (JDCT_ISLOW into
// JCS_EXT_BGRX) against the program's own reduced decoder, which must give the same bytes.
// Usage: entropy_bench <folder or files...> [--runs n]
#include "platform/pictures/JpegEighthDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// libjpeg's decode at 1/8 into `pixels` (4 bytes a pixel, no padding); false on an error.
bool libjpegEighth(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pixels)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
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
    return true;
}

bool ownEighth(kelvara::JpegEighthDecoder& decoder, const std::vector<std::uint8_t>& file,
               std::vector<std::uint8_t>& pixels)
{
    if (!decoder.open(file.data(), file.size()))
        return false;
    const QSize size = decoder.size();
    pixels.resize(std::size_t(size.width()) * size.height() * 4);
    return decoder.decode(pixels.data(), size.width() * 4, [] { return false; });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                const std::string name = entry.path().string();
                if (name.size() > 4 && (name.ends_with(".jpg") || name.ends_with(".JPG")))
                    paths.push_back(name);
            }
        } else {
            paths.push_back(argv[i]);
        }
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
        std::fprintf(stderr, "usage: entropy_bench <folder or files...> [--runs n]\n");
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& path : paths)
        files.push_back(readWhole(path));

    kelvara::JpegEighthDecoder decoder;
    std::vector<std::uint8_t> theirs;
    std::vector<std::uint8_t> ours;
    int refused = 0;
    int different = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        libjpegEighth(files[i], theirs);
        if (!ownEighth(decoder, files[i], ours)) {
            ++refused;
            std::printf("refused: %s\n", paths[i].c_str());
        } else if (ours != theirs) {
            ++different;
            std::size_t at = 0;
            while (at < ours.size() && ours[at] == theirs[at])
                ++at;
            std::printf("different: %s (first at byte %zu of %zu)\n", paths[i].c_str(), at, ours.size());
        }
    }

    std::vector<double> libjpegRuns;
    std::vector<double> ownRuns;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (const auto& file : files)
            libjpegEighth(file, theirs);
        libjpegRuns.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / files.size());
        start = Clock::now();
        for (const auto& file : files)
            ownEighth(decoder, file, ours);
        ownRuns.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / files.size());
    }
    const double theirMedian = median(libjpegRuns);
    const double ownMedian = median(ownRuns);
    std::printf("%zu files, %d refused, %d different; median of %d runs, ms per file:\n", files.size(), refused,
                different, runs);
    std::printf("  libjpeg-turbo 1/8  %7.2f\n  own 1/8            %7.2f\n  speed-up           %7.2fx\n",
                theirMedian, ownMedian, theirMedian / ownMedian);
    return different ? 1 : 0;
}
