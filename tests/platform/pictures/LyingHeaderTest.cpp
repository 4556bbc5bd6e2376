// Small files whose headers state pictures past the memory bound: every decoder and every path
// that makes a picture refuses them by the stated size, before it takes the pixels' memory.
#include "batch/BatchConvert.h"
#include "browser/ThumbnailSource.h"
#include "platform/pictures/InkPictures.h"
#include "platform/pictures/jpeg/JpegReducedDecoder.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PlainTiffReader.h"
#include "presentation/SourcePicture.h"
#include "tests/platform/pictures/AllocationHook.h"
#include "tests/platform/pictures/PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

#include <zlib.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// What any path may ask for at once while it reads a header and says no.
constexpr std::size_t kHeaderWorkBytes = std::size_t(64) << 20;

void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * (size - 1 - i)));
}

// A baseline JPEG whose frame header states `size`.
QByteArray jpegStating(QSize size)
{
    QByteArray bytes = libjpegBytes(patternPicture(64, 48), JpegLayout());
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    putBigEndian(bytes, frame + 5, quint32(size.height()), 2);
    putBigEndian(bytes, frame + 7, quint32(size.width()), 2);
    return bytes;
}

// A PNG whose header chunk states `size`, its checksum made good.
QByteArray pngStating(QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(patternPicture(64, 48));
    const qsizetype header = bytes.indexOf("IHDR");
    putBigEndian(bytes, header + 4, quint32(size.width()), 4);
    putBigEndian(bytes, header + 8, quint32(size.height()), 4);
    const auto* chunk = reinterpret_cast<const Bytef*>(bytes.constData() + header);
    putBigEndian(bytes, header + 17, quint32(crc32(0, chunk, 17)), 4);
    return bytes;
}

// An uncompressed 8-bit RGB TIFF of `size` in strips of one row. With `shared`, every strip
// points at the same single row, so a file of a few hundred kilobytes states gigabytes.
QByteArray plainTiff(QSize size, bool shared)
{
    const quint32 strips = quint32(size.height());
    const quint32 rowBytes = quint32(size.width()) * 3;
    const quint32 entries = 9;
    const quint32 ifd = 8;
    const quint32 bitsAt = ifd + 2 + entries * 12 + 4;
    const quint32 offsetsAt = bitsAt + 6;
    const quint32 countsAt = offsetsAt + strips * 4;
    const quint32 pixelsAt = countsAt + strips * 4;
    QByteArray bytes;
    auto u16 = [&](quint32 value) { bytes.append(char(value & 0xFF)).append(char(value >> 8)); };
    auto u32 = [&](quint32 value) { u16(value & 0xFFFF), u16(value >> 16); };
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    bytes.append("II*\0", 4);
    u32(ifd);
    u16(entries);
    entry(256, 4, 1, quint32(size.width()));
    entry(257, 4, 1, quint32(size.height()));
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, strips, offsetsAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, 1);
    entry(279, 4, strips, countsAt);
    u32(0);
    u16(8), u16(8), u16(8);
    for (quint32 s = 0; s < strips; ++s)
        u32(pixelsAt + (shared ? 0 : s * rowBytes));
    for (quint32 s = 0; s < strips; ++s)
        u32(rowBytes);
    const QImage row = patternPicture(size.width(), shared ? 1 : size.height());
    for (int y = 0; y < row.height(); ++y) {
        for (int x = 0; x < row.width(); ++x) {
            const QRgb pixel = row.pixel(x, y);
            bytes.append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
        }
    }
    return bytes;
}

// A little-endian TIFF with the value of a SHORT or LONG field of its first directory changed.
QByteArray withTiffField(QByteArray bytes, quint16 tag, quint32 value)
{
    const auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8); };
    const qsizetype ifd = qsizetype(u16(4) | quint32(u16(6)) << 16);
    for (int i = 0; i < u16(ifd); ++i) {
        const qsizetype entry = ifd + 2 + i * 12;
        if (u16(entry) != tag)
            continue;
        const int size = u16(entry + 2) == 3 ? 2 : 4;
        for (int b = 0; b < size; ++b)
            bytes[entry + 8 + b] = char(value >> (8 * b));
    }
    return bytes;
}

// One of ImageMagick's formats, its stated width and height put at their big-endian fields.
QByteArray magickStating(const char* coder, QSize size, qsizetype widthAt, qsizetype heightAt, int fieldBytes)
{
    QByteArray bytes = magickBytes(patternPicture(64, 48), coder);
    putBigEndian(bytes, widthAt, quint32(size.width()), fieldBytes);
    putBigEndian(bytes, heightAt, quint32(size.height()), fieldBytes);
    return bytes;
}

} // namespace

TEST(LyingHeaders, EveryPathRefusesAPicturePastTheBoundBeforeTakingItsMemory)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"65500-square.jpg", jpegStating(QSize(65500, 65500))},
        {"30000x20000.jpg", jpegStating(QSize(30000, 20000))},
        {"30000x20000.png", pngStating(QSize(30000, 20000))},
        {"shared-strips.tif", plainTiff(QSize(28000, 20000), true)},
        {"29000-square.psd", magickStating("PSD", QSize(29000, 29000), 18, 14, 4)},
        {"60000-square.sgi", magickStating("SGI", QSize(60000, 60000), 6, 8, 2)},
    };
    const struct {
        const char* name;
        std::function<QImage(const QString&)> make;
    } paths[] = {
        {"viewer", [](const QString& path) { return PictureImporter(path).makePicture(); }},
        {"viewer reduced first",
         [](const QString& path) { return PictureImporter(path).makeReducedPicture(QSize(1600, 1000), SpreadWork{spreadOnThreads}); }},
        {"thumbnail", [](const QString& path) { return decodeForThumbnail(path); }},
        {"batch", [](const QString& path) {
             const auto opened = openPicture(path, batchSetting());
             return opened ? opened->picture : QImage();
         }},
        {"slide show and sheets", [](const QString& path) { return openSourcePicture(path); }},
        {"gallery", [](const QString& path) { return openSourcePictureFitted(path, 640); }},
        {"reduced JPEG decoders at 1/8, 1/4, 1/2",
         [](const QString& path) {
             for (const QSize minimum : {QSize(1, 1), QSize(7000, 5000), QSize(14000, 10000)}) {
                 const QImage picture = JpegReducedDecoder::decode(path, minimum, SpreadWork{spreadOnThreads});
                 if (!picture.isNull())
                     return picture;
             }
             return QImage();
         }},
        {"plain TIFF reader", [](const QString& path) { return readPlainTiff(path).value_or(QImage()); }},
    };
    QTemporaryDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        ASSERT_TRUE(writeFile(path, file.bytes));
        EXPECT_LT(file.bytes.size(), 300 * 1024);
        EXPECT_EQ(PictureImporter(path).error(), PictureImporter::TooLarge);
        for (const auto& made : paths) {
            SCOPED_TRACE(made.name);
            resetLargestAllocation();
            EXPECT_TRUE(made.make(path).isNull());
            if (allocationHookInstalled()) {
                EXPECT_LT(largestAllocation(), kHeaderWorkBytes);
            }
        }
    }
}

// The same files made to tell the truth about a small size still decode, so the refusals above
// are the bound's and not the fixtures' damage.
TEST(LyingHeaders, TheSameFilesAtTheirTrueSizeDecode)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
    } files[] = {
        {"true.jpg", jpegStating(QSize(64, 48)), QSize(64, 48)},
        {"true.png", pngStating(QSize(64, 48)), QSize(64, 48)},
        {"shared-strips.tif", plainTiff(QSize(40, 30), true), QSize(40, 30)},
        {"strips.tif", plainTiff(QSize(40, 30), false), QSize(40, 30)},
        {"true.psd", magickStating("PSD", QSize(64, 48), 18, 14, 4), QSize(64, 48)},
        {"true.sgi", magickStating("SGI", QSize(64, 48), 6, 8, 2), QSize(64, 48)},
    };
    QTemporaryDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        ASSERT_TRUE(writeFile(path, file.bytes));
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.makePicture().size(), file.size);
    }
}

// A CMYK TIFF in tiles whose directory states tiles, or a picture, past the bound: its own
// reader refuses it by the stated sides, before it takes the memory of a tile or of the picture.
TEST(LyingHeaders, AnInkTiffStatingHugeTilesOrSidesIsRefusedBeforeTheirMemory)
{
    InkTiffLayout little;
    little.tiled = true;
    const QByteArray small = inkTiffBytes(64, 48, {}, little);
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"60000-square-tiles.tif", withTiffField(withTiffField(small, 322, 60000), 323, 60000)},
        {"30000x20000.tif", withTiffField(withTiffField(small, 256, 30000), 257, 20000)},
    };
    QTemporaryDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        ASSERT_TRUE(writeFile(path, file.bytes));
        resetLargestAllocation();
        const auto read = InkPictures::readTiff(path, {});
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->isNull());
        EXPECT_TRUE(PictureImporter(path).makePicture().isNull());
        if (allocationHookInstalled()) {
            EXPECT_LT(largestAllocation(), kHeaderWorkBytes);
        }
    }
    // Told the truth, the same file reads.
    const QString path = dir.filePath(QStringLiteral("true.tif"));
    ASSERT_TRUE(writeFile(path, small));
    EXPECT_EQ(InkPictures::readTiff(path, {}).value_or(QImage()).size(), QSize(64, 48));
}
