// Whole 1/8 decodes of camera JPEGs held in memory, one thread: libjpeg-turbo (JDCT_ISLOW into
// JCS_EXT_BGRX) against the program's own reduced decoder, which must give the same bytes.
// Usage: entropy_bench <folder or files...> [--runs n]
#include "bench/JpegBench.h"
#include "platform/pictures/jpeg/JpegEighthDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kelvara::bench;

namespace {

using Clock = std::chrono::steady_clock;

// Opens the file in the decoder that the caller passes in and reuses, sizes the buffer at four
// bytes per pixel, and decodes with rows packed at a stride of width * 4. The callback that it
// passes as the third argument always answers false. It answers false if either open or decode
// fails.
bool ownEighth(kelvara::JpegEighthDecoder& decoder, const std::vector<std::uint8_t>& file,
               std::vector<std::uint8_t>& pixels)
{
    if (!decoder.open(file.data(), file.size()))
        return false;
    const QSize size = decoder.size();
    // The width is cast to std::size_t first, so the whole product is computed in size_t rather
    // than int. For example, 750x500 gives 1,500,000 bytes.
    pixels.resize(std::size_t(size.width()) * size.height() * 4);
    return decoder.decode(pixels.data(), size.width() * 4, [] { return false; });
}

} // namespace

int main(int argc, char** argv)
{
    // Five runs unless "--runs n" follows; n is read with atoi, and a "--runs" with nothing after
    // it is ignored.
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        }
    }
    // The predicate answers true for "--runs", the only option this tool takes; it is handed to
    // jpegPaths with the arguments.
    std::vector<std::string> paths = jpegPaths(argc, argv, [](const char* option) {
        return std::strcmp(option, "--runs") == 0;
    });
    if (paths.empty()) {
        std::fprintf(stderr, "usage: entropy_bench <folder or files...> [--runs n]\n");
        return 2;
    }
    // Every file is read into memory before any decode, so no timed loop below includes reading
    // from disk.
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& path : paths)
        files.push_back(readWhole(path));

    kelvara::JpegEighthDecoder decoder;
    std::vector<std::uint8_t> theirs;
    std::vector<std::uint8_t> ours;
    int refused = 0;
    int different = 0;
    // A check pass comes first: each file is decoded by both decoders and compared byte for byte,
    // and the mismatches are printed before any timing.
    for (std::size_t i = 0; i < files.size(); ++i) {
        libjpegReduced(files[i], 1, theirs);
        if (!ownEighth(decoder, files[i], ours)) {
            ++refused;
            std::printf("refused: %s\n", paths[i].c_str());
        } else if (ours != theirs) {
            ++different;
            // Scans for the first unequal byte. With four bytes per pixel, at = 4100 in a picture
            // 1000 pixels wide is pixel 1025, which is row 1, column 25.
            std::size_t at = 0;
            while (at < ours.size() && ours[at] == theirs[at])
                ++at;
            std::printf("different: %s (first at byte %zu of %zu)\n", paths[i].c_str(), at, ours.size());
        }
    }

    std::vector<double> libjpegRuns;
    std::vector<double> ownRuns;
    // Each run decodes every file with libjpeg-turbo, then every file with the own decoder,
    // reusing the same buffers and decoder.
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (const auto& file : files)
            libjpegReduced(file, 1, theirs);
        // The total for the set is divided by the file count; for example, 2000 ms over 40 files
        // records 50 ms.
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
    // Only differing output makes the exit status 1; refused files are printed and counted but
    // still end in 0.
    return different ? 1 : 0;
}
