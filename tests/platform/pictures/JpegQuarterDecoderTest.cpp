#include "platform/pictures/jpeg/JpegQuarterDecoder.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/NoisePicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace kelvara;
using namespace kelvara::test;

namespace {

const std::uint8_t* data(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

// Our 1/4 picture of `bytes` split `spans` ways; null when the decoder refuses the file or
// finds it damaged.
QImage ownQuarter(const QByteArray& bytes, int spans)
{
    JpegQuarterDecoder decoder;
    if (!decoder.open(data(bytes), std::size_t(bytes.size())))
        return QImage();
    QImage picture(decoder.size(), QImage::Format_RGB32);
    return decoder.decode(picture.bits(), picture.bytesPerLine(), spans, SpreadWork{spreadOnThreads}) ? picture : QImage();
}

QByteArray jpeg(const QImage& picture, int lumaH, int restart, int quality = 90, bool optimized = false)
{
    JpegLayout layout;
    layout.lumaH = lumaH;
    layout.lumaV = lumaH;
    layout.restartInterval = restart;
    layout.quality = quality;
    layout.optimized = optimized;
    return libjpegBytes(picture, layout);
}

} // namespace

// Split any number of ways (one span, a few, more spans than MCU rows), with and without
// restart markers, the pixels are libjpeg-turbo's own 1/4 decode, to the byte: sides not
// multiples of the MCU, 4:2:0 (luma's 2x2 and chroma's 4x4 inverse DCT) and 4:4:4, noise
// (long codes, cuts inside them) and smooth pictures (short codes, many blocks to a cut).
TEST(JpegQuarterDecoder, GivesLibjpegsVeryBytesHoweverTheScanIsSplit)
{
    const QSize sizes[] = {{9, 7}, {203, 131}, {333, 250}};
    const int samplings[] = {2, 1};
    const int restarts[] = {0, 1, 5};
    const int spanCounts[] = {1, 2, 3, 8, 40};
    struct Coding {
        int quality;
        bool optimized;
    };
    const Coding codings[] = {{50, false}, {97, true}};
    for (const QSize size : sizes) {
        const QImage pictures[] = {noisePicture(size.width(), size.height()), gradientPicture(size.width(), size.height())};
        for (const QImage& picture : pictures) {
            for (const int sampling : samplings) {
                for (const int restart : restarts) {
                    for (const Coding coding : codings) {
                        const QByteArray bytes = jpeg(picture, sampling, restart, coding.quality, coding.optimized);
                        const QImage expected = libjpegReduced(bytes, 2);
                        ASSERT_FALSE(expected.isNull());
                        for (const int spans : spanCounts) {
                            SCOPED_TRACE(testing::Message()
                                         << size.width() << "x" << size.height()
                                         << (&picture == pictures ? " noise " : " gradient ")
                                         << (sampling == 2 ? "4:2:0" : "4:4:4") << " restart " << restart
                                         << " quality " << coding.quality << " spans " << spans);
                            EXPECT_EQ(ownQuarter(bytes, spans), expected);
                        }
                    }
                }
            }
        }
    }
}

// Without restart markers the spans fall into step and are placed, however the cuts land
// (inside a long code, between blocks): every MCU once, in order, and the decode from those
// places is libjpeg's.
TEST(JpegQuarterDecoder, PlacesSpansCutAnywhereInTheScan)
{
    for (const int sampling : {2, 1}) {
        const QByteArray bytes = jpeg(noisePicture(640, 400, 7), sampling, 0, 95);
        const QImage expected = libjpegReduced(bytes, 2);
        JpegQuarterDecoder decoder;
        ASSERT_TRUE(decoder.open(data(bytes), std::size_t(bytes.size())));
        const long long mcus = sampling == 2 ? 40LL * 25 : 80LL * 50;
        for (int spans = 2; spans <= 24; ++spans) {
            SCOPED_TRACE(testing::Message() << "sampling " << sampling << " spans " << spans);
            const std::vector<JpegQuarterDecoder::Span> placed = decoder.placeSpans(spans, SpreadWork{spreadOnThreads});
            ASSERT_EQ(int(placed.size()), spans);
            long long next = 0;
            for (const JpegQuarterDecoder::Span& span : placed) {
                EXPECT_EQ(span.mcu, next);
                EXPECT_GT(span.count, 0);
                next = span.mcu + span.count;
            }
            EXPECT_EQ(next, mcus);
            EXPECT_EQ(ownQuarter(bytes, spans), expected);
        }
    }
}

// With a restart marker after every MCU (1,200 intervals) each span reads its run of
// intervals through one window, opened once: the file is read in a few large pieces, not a
// piece (and a fresh window) per interval, and the pixels stay libjpeg's.
TEST(JpegQuarterDecoder, ReadsARunOfRestartIntervalsThroughOneWindow)
{
    for (const int sampling : {2, 1}) {
        const QByteArray bytes = jpeg(noisePicture(640, 480, 11), sampling, 1, 92);
        const QImage expected = libjpegReduced(bytes, 2);
        const std::size_t intervals = sampling == 2 ? 40 * 30 : 80 * 60;
        for (const int spans : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "sampling " << sampling << " spans " << spans);
            std::atomic<int> reads{0};
            JpegQuarterDecoder decoder;
            ASSERT_TRUE(decoder.open(
                [&](std::size_t offset, std::uint8_t* into, std::size_t count) {
                    ++reads;
                    count = offset < std::size_t(bytes.size()) ? std::min(count, std::size_t(bytes.size()) - offset) : 0;
                    std::memcpy(into, data(bytes) + offset, count);
                    return count;
                },
                std::size_t(bytes.size())));
            QImage own(decoder.size(), QImage::Format_RGB32);
            ASSERT_TRUE(decoder.decode(own.bits(), own.bytesPerLine(), spans, SpreadWork{spreadOnThreads}));
            EXPECT_EQ(own, expected);
            // The header, then per span its survey and its window, each in 64 KB pieces.
            const int pieces = int(std::size_t(bytes.size()) / (64 * 1024)) + 1;
            EXPECT_LE(reads, 1 + 2 * (pieces + spans)) << intervals << " intervals";
        }
    }
}

// Coefficients chosen so that dequantized values leave 16 bits: luma's 2x2 and chroma's 4x4
// inverse DCT, its short way for blocks with no AC rows included, wrap and saturate where
// libjpeg-turbo's SIMD code does, split or not.
TEST(JpegQuarterDecoder, FollowsLibjpegWhereCoefficientsRunOutOfRange)
{
    for (const bool flatChroma : {false, true}) {
        for (const quint32 seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (flatChroma ? " flat chroma" : ""));
            const QByteArray bytes = wildCoefficientJpeg(75, 53, seed, flatChroma);
            bool warned = false;
            const QImage expected = libjpegReduced(bytes, 2, &warned);
            ASSERT_FALSE(warned);
            EXPECT_EQ(ownQuarter(bytes, 1), expected);
            EXPECT_EQ(ownQuarter(bytes, 3), expected);
        }
    }
}

// 4:2:2 (chroma upsampled across), progressive and grey files are left to libjpeg.
TEST(JpegQuarterDecoder, RefusesWhatItDoesNotDecode)
{
    const QImage picture = gradientPicture(203, 131);
    JpegLayout wide;
    wide.lumaH = 2;
    wide.lumaV = 1;
    JpegLayout progressive;
    progressive.progressive = true;
    for (const QByteArray& bytes : {libjpegBytes(picture, wide), libjpegBytes(picture, progressive)}) {
        JpegQuarterDecoder decoder;
        EXPECT_FALSE(decoder.open(data(bytes), std::size_t(bytes.size())));
    }
}

// A scan damaged anywhere (bytes changed, the file cut short) gives libjpeg's picture, where
// libjpeg reads it without a warning, or none: never other pixels, split or not.
TEST(JpegQuarterDecoder, DamagedScansGiveLibjpegsPictureOrNone)
{
    for (const int restart : {0, 3}) {
        const QByteArray original = jpeg(noisePicture(160, 120, 3), 2, restart, 92);
        const int scanStart = int(original.indexOf(QByteArray("\xFF\xDA", 2)));
        ASSERT_GT(scanStart, 0);
        for (int step = 1; step < 24; ++step) {
            const int at = scanStart + 20 + (original.size() - scanStart - 40) * step / 24;
            QByteArray changed = original;
            changed[at] = char(changed[at] ^ 0x5A);
            const QByteArray cut = original.left(at);
            for (const QByteArray& bytes : {changed, cut}) {
                SCOPED_TRACE(testing::Message() << "restart " << restart << " byte " << at
                                                << (&bytes == &cut ? " cut" : " changed"));
                bool warned = false;
                QImage expected = libjpegReduced(bytes, 2, &warned);
                if (warned)
                    expected = QImage();
                for (const int spans : {1, 4}) {
                    const QImage own = ownQuarter(bytes, spans);
                    if (!own.isNull()) {
                        EXPECT_EQ(own, expected);
                    }
                }
            }
        }
    }
}
