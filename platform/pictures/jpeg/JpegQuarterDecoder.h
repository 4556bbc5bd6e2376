#pragma once

#include "platform/pictures/jpeg/JpegHeader.h"
#include "platform/pictures/jpeg/JpegScanWindow.h"

#include <QSize>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <vector>

namespace kelvara {

// Threads lent to a decode. `run` runs task(0) .. task(count - 1), as many at once as there
// are threads to spare, and returns when all have run; `threads` answers how many tasks could
// run at once now, this thread's included, which is how many ways a decode cuts its work
// (without it, one a core).
struct SpreadWork {
    using Run = std::function<void(int count, const std::function<void(int)>& task)>;
    SpreadWork() = default;
    SpreadWork(Run run, std::function<int()> threads = {}) : run(std::move(run)), threads(std::move(threads)) {}

    Run run;
    std::function<int()> threads;

    void operator()(int count, const std::function<void(int)>& task) const { run(count, task); }
    explicit operator bool() const { return bool(run); }
};

// Runs them one after another on this thread.
void spreadInTurn(int count, const std::function<void(int)>& task);

// Decodes a baseline YCbCr JPEG at 1/4 of each side, giving the very
// bytes libjpeg-turbo gives at that scale into JCS_EXT_BGRX, with the entropy decoding of the
// one scan split over several threads. Takes what JpegBaseline::readHeader takes, sampled
// 4:2:0 or 4:4:4 (4:2:2 needs chroma upsampling, left to libjpeg).
//
// With restart markers each interval is decoded on its own. Without, the scan is cut into
// spans by file offset and each span is first walked from its cut as though an MCU began
// there: a Huffman-coded scan falls back into step with the true decode within a few blocks,
// and where the walk of one span, run on past its end, meets a block start the next span's
// walk also met (same bit, same block of the MCU), the two agree from there on. That places
// every span by its MCUs and gives its DC predictors; a second pass then decodes the spans
// for good, each from a known start.
class JpegQuarterDecoder {
public:
    // Where one span's decode starts and what it covers.
    struct Span {
        std::size_t position = 0; // in bits from the scan's start
        long long mcu = 0;
        long long count = 0;
        int predictor[3] = {0, 0, 0};
        std::size_t from = 0;     // the file offset its reading starts at (before `position`)
        std::size_t base = 0;     // ...which lies this many bytes into the unstuffed scan
        std::size_t to = SIZE_MAX; // and the file offset it need not read past
    };

    // Reads the header of a file of `size` bytes; `read`, which reads the file, is kept for
    // the decode and may be called from several threads at once. False when this decoder
    // does not take the file.
    bool open(FileReader read, std::size_t size);
    // The same for a file held in memory, which must stay until the decode is done.
    bool open(const std::uint8_t* file, std::size_t size);
    QSize storedSize() const { return QSize(header_.width, header_.height); }
    QSize size() const { return QSize(outWidth_, outHeight_); }

    // The spans of a scan without restart markers cut `spans` ways, placed by walking them
    // side by side; empty when they do not fall into step (a damaged scan, or spans shorter
    // than the walk needs to find its step), or the scan does not hold the picture's MCUs.
    std::vector<Span> placeSpans(int spans, const SpreadWork& spread) const;

    // Fills size() pixels of 4 bytes (B, G, R, 0xFF), rows `stride` bytes apart, splitting the
    // work `spans` ways through `spread`. False when the data is damaged or cut short.
    bool decode(std::uint8_t* bits, qsizetype stride, int spans, const SpreadWork& spread);

private:
    // The scan's layout in the file, found by reading its bytes `spans` ways at once: where
    // each cut lies (in the file, and in the unstuffed scan) and each restart interval.
    struct Survey {
        std::vector<std::size_t> cuts;
        std::vector<std::size_t> bases;
        std::vector<EntropySegment> segments; // file offsets
        std::size_t bits = 0;                 // the unstuffed scan's length
    };
    // How a span's decode ended: where, and whether that used up the scan (or interval).
    struct Finish {
        std::size_t end = 0;
        int marker = -1;
        bool usedUp = false;
    };
    bool survey(int spans, const SpreadWork& spread, Survey& found) const;
    std::vector<Span> placeSpans(const Survey& found, const SpreadWork& spread) const;
    // Decodes a span's MCUs into `bits`, each pixel's bytes holding its Y, Cb and Cr.
    bool decodeSpan(const Span& span, std::uint8_t* bits, qsizetype stride, Finish& finish) const;
    // The same for restart intervals first .. end - 1, read through one window: each must use
    // up its data to the marker that ends it. False when one does not, or once `stop` is set.
    bool decodeIntervals(const Survey& found, int first, int end, const std::atomic<bool>& stop, std::uint8_t* bits,
                         qsizetype stride) const;
    // `count` MCUs from `mcu` on at the window's reader, the DC predictors in `predictor`;
    // false at a code the tables do not hold or data read past the end of the window's
    // segment `segment`.
    bool decodeMcus(ScanWindow& window, std::size_t segment, long long mcu, long long count, int predictor[3],
                    std::uint8_t* bits, qsizetype stride) const;
    long long mcuCount() const { return (long long)across_ * down_; }
    int blocksPerMcu() const { return header_.lumaH * header_.lumaV + 2; }

    JpegBaseline::Header header_;
    int outWidth_ = 0;
    int outHeight_ = 0;
    int across_ = 0;
    int down_ = 0;
    FileReader read_;
    std::size_t size_ = 0;
};

} // namespace kelvara
