#include "platform/pictures/jpeg/JpegEighthDecoder.h"
#include "platform/pictures/jpeg/JpegReducedDecoder.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/NoisePicture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Our decoder's picture of `bytes`, handed over in small pieces so that stuffed bytes and
// markers fall across their edges; null when it refuses the file or its data.
QImage ownEighth(const QByteArray& bytes, qsizetype piece = 61)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The header must come whole in the first piece.
    const qsizetype head = qMin<qsizetype>(bytes.size(), 4096);
    JpegEighthDecoder decoder;
    if (!decoder.open(data, std::size_t(head)))
        return QImage();
    qsizetype at = head;
    QImage picture(decoder.size(), QImage::Format_RGB32);
    const bool decoded = decoder.decode(picture.bits(), picture.bytesPerLine(), [&] {
        if (at >= bytes.size())
            return false;
        decoder.add(data + at, std::size_t(qMin(piece, bytes.size() - at)));
        at += piece;
        return true;
    });
    return decoded ? picture : QImage();
}

// What the program must make of a file at 1/8: libjpeg's picture when libjpeg decodes it
// without a warning, else nothing.
QImage expectedEighth(const QByteArray& bytes)
{
    bool warned = false;
    const QImage picture = libjpegEighth(bytes, &warned);
    return warned ? QImage() : picture;
}

QImage programEighth(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("eighth.jpg"));
    if (!writeFile(path, bytes))
        return QImage();
    return JpegReducedDecoder::decode(path, QSize(1, 1));
}

const char* samplingName(int h, int v)
{
    return h == 2 ? (v == 2 ? "4:2:0" : "4:2:2") : "4:4:4";
}

} // namespace

// The pixels are libjpeg's own, to the byte, whatever the sampling, size (sides not multiples
// of the MCU, so edge blocks are cut), restart layout, quality and Huffman tables.
TEST(JpegEighthDecoder, GivesLibjpegsVeryBytesForEverySamplingSizeAndRestartLayout)
{
    const QSize sizes[] = {{9, 7}, {203, 131}, {333, 250}};
    const int samplings[][2] = {{2, 2}, {2, 1}, {1, 1}};
    const int restarts[] = {0, 1, 5};
    struct Coding {
        int quality;
        bool optimized;
    };
    const Coding codings[] = {{50, false}, {95, false}, {95, true}};
    QTemporaryDir dir;
    for (const QSize size : sizes) {
        const QImage pictures[] = {noisePicture(size.width(), size.height()), gradientPicture(size.width(), size.height())};
        for (const QImage& picture : pictures) {
            for (const auto& sampling : samplings) {
                for (const int restart : restarts) {
                    for (const Coding coding : codings) {
                        SCOPED_TRACE(testing::Message()
                                     << size.width() << "x" << size.height() << (&picture == pictures ? " noise " : " gradient ")
                                     << samplingName(sampling[0], sampling[1]) << " restart " << restart << " quality "
                                     << coding.quality << (coding.optimized ? " optimized" : ""));
                        JpegLayout layout;
                        layout.quality = coding.quality;
                        layout.lumaH = sampling[0];
                        layout.lumaV = sampling[1];
                        layout.restartInterval = restart;
                        layout.optimized = coding.optimized;
                        const QByteArray bytes = libjpegBytes(picture, layout);
                        const QImage expected = expectedEighth(bytes);
                        ASSERT_FALSE(expected.isNull());
                        EXPECT_EQ(ownEighth(bytes), expected);
                        EXPECT_EQ(programEighth(dir, bytes), expected);
                    }
                }
            }
        }
    }
}

// A file of several of the program's 256 KB read pieces, with restart markers, is decoded
// through the window the decoder keeps.
TEST(JpegEighthDecoder, AFileOfManyReadPiecesGivesLibjpegsBytes)
{
    JpegLayout layout;
    layout.quality = 95;
    layout.restartInterval = 7;
    const QByteArray bytes = libjpegBytes(noisePicture(1000, 700), layout);
    ASSERT_GT(bytes.size(), 3 * 256 * 1024);
    const QImage expected = expectedEighth(bytes);
    ASSERT_FALSE(expected.isNull());
    QTemporaryDir dir;
    EXPECT_EQ(programEighth(dir, bytes), expected);
    EXPECT_EQ(ownEighth(bytes, 4099), expected);
}

// Chroma whose dequantized coefficients overflow 16 bits: libjpeg-turbo's SSE2 inverse DCT
// wraps and saturates where its C code would not, and the pixels must still be its own.
TEST(JpegEighthDecoder, FollowsLibjpegWhereChromaRunsOutOfRange)
{
    QTemporaryDir dir;
    for (const quint32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const QByteArray bytes = wildCoefficientJpeg(75, 53, seed);
        const QImage expected = expectedEighth(bytes);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(ownEighth(bytes), expected);
        EXPECT_EQ(programEighth(dir, bytes), expected);
    }
}

// Files this decoder does not take still decode at 1/8, through libjpeg.
TEST(JpegEighthDecoder, LeavesOtherLayoutsToLibjpeg)
{
    const QImage picture = gradientPicture(203, 131);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    JpegLayout progressive;
    progressive.progressive = true;
    JpegLayout tall;
    tall.lumaH = 1;
    tall.lumaV = 2;
    JpegLayout wide;
    wide.lumaH = 4;
    wide.lumaV = 1;
    const Case cases[] = {
        {"progressive", libjpegBytes(picture, progressive)},
        {"4:4:0", libjpegBytes(picture, tall)},
        {"4:1:1", libjpegBytes(picture, wide)},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ownEighth(c.bytes).isNull());
        const QImage expected = expectedEighth(c.bytes);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(programEighth(dir, c.bytes), expected);
    }
}

// Cut or damaged data never crashes and never gives pixels libjpeg would not give: either
// libjpeg's own picture (it decodes the file cleanly) or none.
TEST(JpegEighthDecoder, DamagedFilesGiveLibjpegsPictureOrNone)
{
    JpegLayout restarting;
    restarting.restartInterval = 4;
    JpegLayout plain;
    plain.lumaH = 2;
    plain.lumaV = 1;
    plain.quality = 95;
    const QByteArray originals[] = {libjpegBytes(noisePicture(203, 131), restarting),
                                    libjpegBytes(noisePicture(203, 131), plain)};
    QTemporaryDir dir;
    for (const QByteArray& original : originals) {
        std::vector<QByteArray> damaged;
        for (const qsizetype cut : {qsizetype(300), original.size() / 3, original.size() / 2, original.size() - 3,
                                    original.size() - 2, original.size() - 1})
            damaged.push_back(original.left(cut));
        // Data left over before a restart marker or the end: libjpeg warns of bytes it skips.
        for (const QByteArray& marker : {QByteArray("\xff\xd1", 2), QByteArray("\xff\xd9", 2)}) {
            const qsizetype at = original.indexOf(marker);
            if (at < 0)
                continue;
            for (const QByteArray& extra : {QByteArray("\x5a", 1), QByteArray("\x5a\x5a", 2)}) {
                QByteArray bytes = original;
                damaged.push_back(bytes.insert(at, extra));
            }
        }
        // Every few hundred bytes a byte flipped, one file each: headers, codes, stuffing, markers.
        for (qsizetype at = 20; at < original.size(); at += original.size() / 60) {
            QByteArray bytes = original;
            bytes[at] = char(~bytes[at]);
            damaged.push_back(bytes);
            bytes = original;
            bytes[at] = char(0xFF);
            damaged.push_back(bytes);
        }
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "damaged file " << i);
            const QImage expected = expectedEighth(damaged[i]);
            const QImage own = ownEighth(damaged[i]);
            if (!own.isNull()) {
                EXPECT_EQ(own, expected);
            }
            EXPECT_EQ(programEighth(dir, damaged[i]), expected);
        }
    }
}
