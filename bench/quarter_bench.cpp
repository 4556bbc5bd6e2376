// Whole 1/4 decodes of camera JPEGs held in memory: libjpeg-turbo (into JCS_EXT_BGRX) against
// the program's own 1/4 decoder on one thread, and split over a decoding pool's threads; all
// three must give the same bytes. Times are per file, from the file's bytes in memory to the
// pixels (the header and the scan's unstuffing included). Then the same files written again
// with a restart marker after every MCU, beside them written without.
// Usage: quarter_bench <folder or files...> [--runs n] [--files n] [--threads n]
#include "bench/JpegBench.h"
#include "platform/pictures/jpeg/JpegQuarterDecoder.h"
#include "platform/runtime/DecodePool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kelvara::bench;

namespace {

using Clock = std::chrono::steady_clock;

// Builds a new decoder on every call, so the timed loops include constructing and opening it.
// Spans and spread are passed straight to decode, and the function answers false if open or decode
// fails.
bool ownQuarter(const std::vector<std::uint8_t>& file, int spans, const kelvara::SpreadWork& spread,
                std::vector<std::uint8_t>& pixels)
{
    kelvara::JpegQuarterDecoder decoder;
    if (!decoder.open(file.data(), file.size()))
        return false;
    const QSize size = decoder.size();
    pixels.resize(std::size_t(size.width()) * size.height() * 4);
    return decoder.decode(pixels.data(), size.width() * 4, spans, spread);
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults are 5 runs, the first 20 paths, and as many spans as the hardware reports.
    int runs = 5;
    std::size_t limit = 20;
    // hardware_concurrency may report 0, so the value is raised to at least 1.
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            limit = std::size_t(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        }
    }
    // Names the three options that take a value, so that jpegPaths is told which arguments are
    // options.
    std::vector<std::string> paths = jpegPaths(argc, argv, [](const char* option) {
        return std::strcmp(option, "--runs") == 0 || std::strcmp(option, "--files") == 0 || std::strcmp(option, "--threads") == 0;
    });
    // Keeps the first limit paths in the order jpegPaths gave them; --files 5 with 30 files found
    // decodes 5.
    if (paths.size() > limit)
        paths.resize(limit);
    if (paths.empty()) {
        std::fprintf(stderr, "usage: quarter_bench <folder or files...> [--runs n] [--files n] [--threads n]\n");
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& path : paths)
        files.push_back(readWhole(path));

    // The pool's threads run below this one's priority, as the program's do.
    kelvara::DecodePool pool(threads, kelvara::DecodePool::kDefaultBudget);
    // SpreadWork wraps a callable that forwards the count and the task to pool.spread. It captures
    // the pool by reference, so the pool must outlive every decode that uses spread.
    const kelvara::SpreadWork spread{[&](int count, const std::function<void(int)>& task) { pool.spread(count, task); }};
    std::vector<std::uint8_t> theirs;
    std::vector<std::uint8_t> sequential;
    std::vector<std::uint8_t> parallel;
    int refused = 0;
    int different = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        libjpegReduced(files[i], 2, theirs);
        // The one-thread decode uses a single span run by spreadInTurn. Because of the ||, if it
        // refuses, the spread decode is not tried, and the file counts once as refused.
        if (!ownQuarter(files[i], 1, kelvara::SpreadWork{kelvara::spreadInTurn}, sequential) ||
            !ownQuarter(files[i], threads, spread, parallel)) {
            ++refused;
            std::printf("refused: %s\n", paths[i].c_str());
        } else if (sequential != theirs || parallel != theirs) {
            ++different;
            std::printf("different: %s\n", paths[i].c_str());
        }
    }

    std::vector<double> libjpegRuns;
    std::vector<double> sequentialRuns;
    std::vector<double> parallelRuns;
    // Times one pass over all files with the given decode and records the mean in ms per file.
    auto timed = [&](std::vector<double>& into, const auto& decode) {
        const auto start = Clock::now();
        for (const auto& file : files)
            decode(file);
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(files.size()));
    };
    // Within each run the order is fixed: libjpeg-turbo, then one thread, then spread, so each
    // decoder is timed in the same position every run.
    for (int run = 0; run < runs; ++run) {
        timed(libjpegRuns, [&](const auto& file) { libjpegReduced(file, 2, theirs); });
        timed(sequentialRuns, [&](const auto& file) { ownQuarter(file, 1, kelvara::SpreadWork{kelvara::spreadInTurn}, sequential); });
        timed(parallelRuns, [&](const auto& file) { ownQuarter(file, threads, spread, parallel); });
    }
    const double theirMedian = median(libjpegRuns);
    std::printf("%zu files, %d refused, %d different; median of %d runs, ms per file:\n", files.size(), refused,
                different, runs);
    std::printf("  libjpeg-turbo 1/4         %7.2f\n", theirMedian);
    // The speed-up is the libjpeg-turbo median over the program's median; for example, 40 ms
    // against 10 ms prints 4.00x.
    std::printf("  own 1/4, one thread       %7.2f  (%.2fx)\n", median(sequentialRuns),
                theirMedian / median(sequentialRuns));
    std::printf("  own 1/4, %2d spans        %7.2f  (%.2fx)\n", threads, median(parallelRuns),
                theirMedian / median(parallelRuns));

    // The same coefficients with a restart marker after every MCU and with none: the markers
    // alone may not slow the decode (each interval read through its span's window).
    std::vector<std::vector<std::uint8_t>> plain;
    std::vector<std::vector<std::uint8_t>> restarting;
    for (const auto& file : files) {
        // The plain set is also produced by withRestarts, with 0, rather than being the original
        // files, so both sets went through the same rewrite and differ only in that argument.
        plain.push_back(kelvara::bench::withRestarts(file, 0));
        restarting.push_back(kelvara::bench::withRestarts(file, 1));
    }
    // Only the restarting copies are checked against libjpeg-turbo. A refusal or a mismatch there
    // is added to different, so it also makes the exit status 1.
    for (std::size_t i = 0; i < files.size(); ++i) {
        libjpegReduced(restarting[i], 2, theirs);
        if (!ownQuarter(restarting[i], 1, kelvara::SpreadWork{kelvara::spreadInTurn}, sequential) ||
            !ownQuarter(restarting[i], threads, spread, parallel) || sequential != theirs || parallel != theirs) {
            ++different;
            std::printf("restart per MCU refused or different: %s\n", paths[i].c_str());
        }
    }
    // Slots: 0 is plain on one thread, 1 restarting on one thread, 2 plain spread, 3 restarting
    // spread.
    std::vector<double> runsOf[4];
    auto timedOn = [&](std::vector<double>& into, const std::vector<std::vector<std::uint8_t>>& set, int spans) {
        const auto start = Clock::now();
        for (const auto& file : set) {
            // One span picks spreadInTurn. With --threads 1, slots 2 and 3 therefore take the same
            // one-thread path as slots 0 and 1.
            if (spans == 1)
                ownQuarter(file, 1, kelvara::SpreadWork{kelvara::spreadInTurn}, sequential);
            else
                ownQuarter(file, spans, spread, parallel);
        }
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(set.size()));
    };
    for (int run = 0; run < runs; ++run) {
        timedOn(runsOf[0], plain, 1);
        timedOn(runsOf[1], restarting, 1);
        timedOn(runsOf[2], plain, threads);
        timedOn(runsOf[3], restarting, threads);
    }
    std::printf("  no restarts, one thread   %7.2f\n", median(runsOf[0]));
    // The ratio is restarting over plain with the same threading; 12 ms against 10 ms prints
    // 1.20x.
    std::printf("  restart per MCU, one      %7.2f  (%.2fx the time without)\n", median(runsOf[1]),
                median(runsOf[1]) / median(runsOf[0]));
    std::printf("  no restarts, %2d spans    %7.2f\n", threads, median(runsOf[2]));
    std::printf("  restart per MCU, %2d spans %6.2f  (%.2fx the time without)\n", threads, median(runsOf[3]),
                median(runsOf[3]) / median(runsOf[2]));
    // The exit status is 1 if any file differed in either pass, the first one or the restart
    // check.
    return different ? 1 : 0;
}
