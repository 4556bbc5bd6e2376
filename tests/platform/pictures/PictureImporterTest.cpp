#include "platform/pictures/LargeImage.h"
#include "platform/pictures/MagickCodec.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureLimits.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/pictures/StoredPixels.h"

#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/NoisePicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <Magick++.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <sched.h>

#include <sys/stat.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

QByteArray qtBytes(const QImage& picture, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(picture)) << format;
    return bytes;
}

struct ReadCase {
    const char* name;
    PictureFormat format;
    const char* type;
    const char* codec;
    std::function<QByteArray(const QImage&)> write;
    double tolerance;  // 0: every pixel exact
};

} // namespace

// Every format the program reads: bounds, pixels, type code and codec, through one importer.
TEST(PictureImporter, ReadsEveryFormat)
{
    const QImage pattern = patternPicture();
    const ReadCase cases[] = {
        {"photo.jpg", PictureFormat::Jpeg, "JPEG", "jpeg", [](const QImage& p) { return qtBytes(p, "jpeg", 100); }, 12},
        {"photo.jp2", PictureFormat::Jpeg2000, "jp2 ", "mjp2", [](const QImage& p) { return magickBytes(p, "JP2"); }, 0},
        {"photo.tif", PictureFormat::Tiff, "TIFF", "tiff", [](const QImage& p) { return qtBytes(p, "tiff"); }, 0},
        {"photo.psd", PictureFormat::Photoshop, "8BPS", "8BPS", [](const QImage& p) { return magickBytes(p, "PSD"); }, 0},
        {"photo.bmp", PictureFormat::WindowsBmp, "BMPf", "WRLE", [](const QImage& p) { return qtBytes(p, "bmp"); }, 0},
        {"photo.pct", PictureFormat::ApplePict, "PICT", "PICT", [](const QImage& p) { return magickBytes(p, "PICT"); }, 0},
        {"photo.sgi", PictureFormat::SiliconGraphics, ".SGI", ".SGI", [](const QImage& p) { return magickBytes(p, "SGI"); }, 0},
        {"photo.iff", PictureFormat::MayaIff, "MIFF", "iff ", [](const QImage& p) { return mayaIffBytes(p, false); }, 0},
        {"packed.iff", PictureFormat::MayaIff, "MIFF", "iff ", [](const QImage& p) { return mayaIffBytes(p, true); }, 0},
        {"photo.png", PictureFormat::Png, "PNGf", "png ", [](const QImage& p) { return qtBytes(p, "png"); }, 0},
        {"photo.tga", PictureFormat::Targa, "TPIC", "tga ", [](const QImage& p) { return magickBytes(p, "TGA"); }, 0},
        {"photo.gif", PictureFormat::Gif, "GIFf", "gif ", [](const QImage& p) { return gifBytes(p); }, 0},
        {"photo.webp", PictureFormat::WebP, "WEBP", "webp", [](const QImage& p) { return qtBytes(p, "webp", 100); }, 0},
        // A JPEG whose name says PNG is read as what it is.
        {"named-png.png", PictureFormat::Jpeg, "JPEG", "jpeg", [](const QImage& p) { return qtBytes(p, "jpeg", 100); }, 12},
    };
    QTemporaryDir dir;
    for (const ReadCase& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.write(pattern)));
        EXPECT_TRUE(PictureSniffer::canImport(path));

        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.format(), row.format);
        EXPECT_EQ(importer.bounds(), pattern.size());
        EXPECT_EQ(importer.fileType(), QLatin1String(row.type));
        const auto description = importer.imageDescription();
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(description->codecType, QLatin1String(row.codec));
        EXPECT_EQ(description->fileType, QLatin1String(row.type));
        EXPECT_EQ(description->width, pattern.width());
        EXPECT_EQ(description->height, pattern.height());

        const QImage picture = importer.makePicture(importer.bounds());
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        if (row.tolerance == 0) {
            EXPECT_EQ(picture, pattern);
        } else {
            EXPECT_LE(meanDifference(picture, pattern), row.tolerance);
        }
    }
}

// Targa rows are stored from the bottom unless the header says otherwise.
TEST(PictureImporter, TargaRowsFollowTheOrigin)
{
    QTemporaryDir dir;
    // One column, red above blue, 24-bit, each origin with its row order.
    const QByteArray red("\x00\x00\xff", 3);
    const QByteArray blue("\xff\x00\x00", 3);
    for (const bool fromTop : {false, true}) {
        SCOPED_TRACE(fromTop ? "top-left origin" : "bottom-left origin");
        QByteArray targa(18, '\0');
        targa[2] = 2;
        targa[12] = 1;
        targa[14] = 2;
        targa[16] = 24;
        targa[17] = char(fromTop ? 0x20 : 0x00);
        targa += fromTop ? red + blue : blue + red;
        const QString path = dir.filePath(fromTop ? QStringLiteral("top.tga") : QStringLiteral("bottom.tga"));
        ASSERT_TRUE(writeFile(path, targa));
        const QImage picture = PictureImporter(path).makePicture();
        ASSERT_EQ(picture.size(), QSize(1, 2));
        EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(picture.pixel(0, 1), qRgb(0, 0, 255));
    }
}

TEST(PictureImporter, MacPaintIsReadAtItsFixedSize)
{
    QImage drawing(576, 720, QImage::Format_RGB32);
    drawing.fill(Qt::white);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 576; ++x) {
            if ((x / 9 + y / 7) % 3 == 0 || y == 719)
                drawing.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    QTemporaryDir dir;
    for (const bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "MacBinary" : "plain");
        const QString path = dir.filePath(wrapped ? QStringLiteral("wrapped.pntg") : QStringLiteral("plain.pntg"));
        ASSERT_TRUE(writeFile(path, macPaintBytes(drawing, wrapped)));
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.format(), PictureFormat::MacPaint);
        EXPECT_EQ(importer.fileType(), QStringLiteral("PNTG"));
        EXPECT_EQ(importer.bounds(), QSize(576, 720));
        EXPECT_EQ(importer.imageDescription()->depth, 1);
        EXPECT_EQ(importer.makePicture(), drawing);
    }
}

TEST(PictureImporter, TransparentPartsAreLaidOnWhite)
{
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("alpha.png"));
    const QString iff = dir.filePath(QStringLiteral("alpha.iff"));
    ASSERT_TRUE(writeFile(png, qtBytes(picture, "png")));
    ASSERT_TRUE(writeFile(iff, mayaIffBytes(picture, true, 1)));
    for (const QString& path : {png, iff}) {
        SCOPED_TRACE(path.toStdString());
        const QImage read = PictureImporter(path).makePicture();
        ASSERT_EQ(read.size(), QSize(4, 2));
        EXPECT_EQ(read.format(), QImage::Format_RGB32);
        EXPECT_EQ(read.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(read.pixel(3, 1), qRgb(255, 255, 255));
    }
}

// What a file holds beyond opaque 8-bit colour, for the formats ImageMagick reads: bits per
// pixel alone would take 8-bit inks for colour with alpha, and 8-bit grey with alpha for 16-bit
// grey.
TEST(PictureImporter, StoredPixelsOfImageMagickFormatsFollowTheirHeaders)
{
    QImage seeThrough(6, 4, QImage::Format_ARGB32);
    seeThrough.fill(qRgba(20, 200, 40, 128));
    const auto greyAlphaSgi = [] {
        MagickCodec::initialize();
        const std::vector<uchar> pixels(6 * 4 * 4, 90);
        Magick::Image image(6, 4, "RGBA", Magick::CharPixel, pixels.data());
        image.matte(true);
        image.type(Magick::GrayscaleMatteType);
        Magick::Blob blob;
        image.write(&blob, "SGI");
        return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    };
    const struct {
        const char* name;
        QByteArray bytes;
        bool transparency;
        bool deep;
        bool inks;
    } rows[] = {
        {"opaque.psd", magickBytes(quadrantPicture(6, 4), "PSD"), false, false, false},
        {"opaque.pct", magickBytes(quadrantPicture(6, 4), "PICT"), false, false, false},
        {"inks.psd", inkMagickBytes(6, 4, "PSD", QByteArray()), false, false, true},
        {"inks16.psd", inkMagickBytes(6, 4, "PSD", cmykProfileBytes(), 16), false, true, true},
        {"grey16.psd", greyMagickBytes(6, 4, "PSD", QByteArray(), 16), false, true, false},
        {"alpha.tga", magickBytes(seeThrough, "TGA"), true, false, false},
        {"grey-alpha.sgi", greyAlphaSgi(), true, false, false},
    };
    QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QLatin1String(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        const StoredPixels stored = storedPixelsOf(path);
        EXPECT_EQ(stored.transparency, row.transparency);
        EXPECT_EQ(stored.deepChannels, row.deep);
        EXPECT_EQ(stored.cmyk, row.inks);
    }
}

// What is no picture is refused at once: without hanging on a FIFO, without crashing or
// allocating gigabytes for a lying or cut-off file.
TEST(PictureImporter, RefusesWhatIsNoPicture)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text-named-jpg.jpg"));
    ASSERT_TRUE(writeFile(text, "This is not a picture, only text that claims to be one.\n"));
    const QString folder = dir.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath(QStringLiteral("fifo.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    ASSERT_TRUE(writeFile(empty, QByteArray()));

    struct Refusal {
        QString path;
        int error;
    };
    const Refusal refusals[] = {
        {text, PictureImporter::NotAPicture},
        {folder, PictureImporter::CannotOpenFile},
        {fifo, PictureImporter::CannotOpenFile},
        {QStringLiteral("/dev/zero"), PictureImporter::CannotOpenFile},
        // The kernel's own files look regular, yet some never end or block a reader.
        {QStringLiteral("/proc/self/status"), PictureImporter::CannotOpenFile},
        {dir.filePath(QStringLiteral("missing.jpg")), PictureImporter::CannotOpenFile},
        {empty, PictureImporter::NotAPicture},
        {QString(), PictureImporter::CannotOpenFile},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.path.toStdString());
        EXPECT_FALSE(PictureSniffer::canImport(refusal.path));
        PictureImporter importer(refusal.path);
        EXPECT_EQ(importer.error(), refusal.error);
        EXPECT_TRUE(importer.makePicture().isNull());
        EXPECT_FALSE(importer.imageDescription().has_value());
        EXPECT_TRUE(importer.metadataBlock().isEmpty());
        EXPECT_EQ(importer.quality(), 0);
    }
}

namespace {

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffff;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    const quint32 length = quint32(data.size());
    chunk.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    const QByteArray body = QByteArray(type, 4) + data;
    const quint32 crc = crc32(body);
    chunk.append(body);
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

} // namespace

TEST(PictureImporter, DamagedFilesGiveNoPictureWithoutCrashing)
{
    QTemporaryDir dir;
    // A PNG header that claims 100000 x 100000 pixels (40 GB) over a few bytes of data.
    QByteArray lying("\x89PNG\r\n\x1a\n", 8);
    lying += pngChunk("IHDR", QByteArray("\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x02\x00\x00\x00", 13));
    lying += pngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    lying += pngChunk("IEND", QByteArray());
    const QString lyingPng = dir.filePath(QStringLiteral("lying-header.png"));
    ASSERT_TRUE(writeFile(lyingPng, lying));

    const QByteArray jpeg = qtBytes(quadrantPicture(256, 256), "jpeg", 90);
    const QString truncatedJpeg = dir.filePath(QStringLiteral("truncated.jpg"));
    ASSERT_TRUE(writeFile(truncatedJpeg, jpeg.left(jpeg.size() / 2)));
    const QString headerOnlyJpeg = dir.filePath(QStringLiteral("header-only.jpg"));
    ASSERT_TRUE(writeFile(headerOnlyJpeg, jpeg.left(200)));

    const QByteArray psd = magickBytes(quadrantPicture(64, 64), "PSD");
    const QString truncatedPsd = dir.filePath(QStringLiteral("truncated.psd"));
    ASSERT_TRUE(writeFile(truncatedPsd, psd.left(psd.size() / 2)));
    const QByteArray iff = mayaIffBytes(quadrantPicture(64, 64), true, 8);
    const QString truncatedIff = dir.filePath(QStringLiteral("truncated.iff"));
    ASSERT_TRUE(writeFile(truncatedIff, iff.left(iff.size() * 2 / 3)));
    // The header of a small Maya IFF changed to claim 60000 x 60000 pixels (14 GB).
    QByteArray hugeIff = iff;
    ASSERT_EQ(hugeIff.mid(12, 4), QByteArray("TBHD"));
    hugeIff.replace(20, 8, QByteArray("\x00\x00\xea\x60\x00\x00\xea\x60", 8));
    const QString lyingIff = dir.filePath(QStringLiteral("lying-header.iff"));
    ASSERT_TRUE(writeFile(lyingIff, hugeIff));

    // A GIF whose screen is far wider than its only frame: Qt announces the frame's size and
    // decodes the screen's.
    QByteArray wideScreen = gifBytes(patternPicture());
    wideScreen[7] = char(0x08); // screen width 0x0807
    const QString wideGif = dir.filePath(QStringLiteral("screen-wider-than-frame.gif"));
    ASSERT_TRUE(writeFile(wideGif, wideScreen));

    struct Damaged {
        QString path;
        bool pictureAllowed;  // a partial picture is tolerated where the codec cannot tell
    };
    const Damaged files[] = {
        {lyingPng, false},
        {truncatedJpeg, false},
        {headerOnlyJpeg, false},
        {truncatedPsd, true},
        {truncatedIff, false},
        {lyingIff, false},
        {wideGif, true},
    };
    for (const Damaged& file : files) {
        SCOPED_TRACE(file.path.toStdString());
        PictureImporter importer(file.path);
        const QImage picture = importer.makePicture();
        if (!file.pictureAllowed) {
            EXPECT_TRUE(picture.isNull());
        } else if (!picture.isNull()) {
            EXPECT_EQ(picture.size(), importer.bounds());
        }
        importer.imageDescription();
        importer.metadataItems();
        importer.iccProfile();
    }
}

// A camera JPEG cut off in a copy gives a mostly grey picture that Qt calls read; a cut-off
// BMP gives black rows. Neither may count as a picture, whole or reduced; whole files that
// the readers stop short of (trailing bytes after the end marker) and progressive JPEGs,
// which the decoder reads in several passes, still open.
TEST(PictureImporter, CutOffFilesGiveNoPictureAndWholeOnesStillOpen)
{
    QTemporaryDir dir;
    const QImage noise = test::noisePicture(320, 240, 7);
    const QByteArray baseline = qtBytes(noise, "jpeg", 90);
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noise));
    }
    ASSERT_NE(progressive, baseline);
    const QByteArray bmp = qtBytes(noise, "bmp");
    ASSERT_GT(baseline.size(), 3000);

    struct Case {
        const char* name;
        QByteArray bytes;
        bool opens;
    };
    const Case cases[] = {
        {"first-3000-bytes.jpg", baseline.left(3000), false},
        {"cut-in-half.jpg", baseline.left(baseline.size() / 2), false},
        {"progressive-cut.jpg", progressive.left(progressive.size() * 2 / 3), false},
        {"cut.bmp", bmp.left(bmp.size() / 2), false},
        {"whole.jpg", baseline, true},
        {"trailing-garbage.jpg", baseline + QByteArray(5000, '\x5a'), true},
        {"progressive.jpg", progressive, true},
        {"whole.bmp", bmp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(!importer.makePicture().isNull(), c.opens);
        EXPECT_EQ(!importer.makeScaledPicture(QSize(40, 40)).isNull(), c.opens);
        importer.setReportsProgress(true);
        EXPECT_EQ(!importer.makePicture().isNull(), c.opens);
    }
}

// The reduced JPEG decoder reads a file in pieces and seeks past the markers it skips: a file
// of many pieces whose comment markers run across the pieces' ends decodes to the very pixels
// of Qt's own reduced decode, and cut off past its first piece it still gives no picture.
TEST(PictureImporter, AJpegOfManyPiecesDecodesReducedAsQtDoesAndCutOffGivesNone)
{
    QTemporaryDir dir;
    const QImage noise = test::noisePicture(900, 700, 11);
    QByteArray jpeg = qtBytes(noise, "jpeg", 95);
    // Seven comments of 60 KB each after the start marker, as big as a camera's blocks.
    QByteArray comments;
    for (int i = 0; i < 7; ++i) {
        const int length = 60000;
        comments += QByteArray("\xFF\xFE", 2);
        comments += char(length >> 8);
        comments += char(length & 0xFF);
        comments += QByteArray(length - 2, char('a' + i));
    }
    jpeg.insert(2, comments);
    ASSERT_GT(jpeg.size(), 3 * 256 * 1024);

    const QString whole = dir.filePath(QStringLiteral("whole.jpg"));
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    ASSERT_TRUE(writeFile(whole, jpeg));
    ASSERT_TRUE(writeFile(cut, jpeg.left(jpeg.size() * 3 / 4)));

    PictureImporter importer(whole);
    ASSERT_EQ(importer.error(), PictureImporter::NoError);
    const QImage made = importer.makeScaledPicture(QSize(200, 200));
    ASSERT_EQ(made.width(), 200);
    QImageReader reader(whole, "jpeg");
    reader.setScaledSize(made.size());
    EXPECT_EQ(made, reader.read().convertToFormat(QImage::Format_RGB32));
    // At a quarter, the smallest reduced size that reaches 200 x 150.
    EXPECT_EQ(importer.makeReducedPicture(QSize(200, 150)).size(), QSize(225, 175));

    PictureImporter cutImporter(cut);
    ASSERT_EQ(cutImporter.error(), PictureImporter::NoError);
    EXPECT_TRUE(cutImporter.makeScaledPicture(QSize(200, 200)).isNull());
    EXPECT_TRUE(cutImporter.makeReducedPicture(QSize(200, 150)).isNull());
}

TEST(PictureImporter, ResolutionsInPixelsPerInch)
{
    QTemporaryDir dir;
    auto withDpm = [](int dpm) {
        QImage image = patternPicture();
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        return image;
    };
    auto jfif = [&](quint8 unit, quint16 x, quint16 y) {
        QByteArray bytes = qtBytes(withDpm(2835), "jpeg");
        // APP0 right after the start marker: "JFIF\0", version, unit, densities.
        EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
        bytes[13] = char(unit);
        bytes[14] = char(x >> 8);
        bytes[15] = char(x & 0xff);
        bytes[16] = char(y >> 8);
        bytes[17] = char(y & 0xff);
        return bytes;
    };
    auto withoutPhys = [](QByteArray png) {
        const qsizetype at = png.indexOf("pHYs");
        EXPECT_GE(at, 4);
        png.remove(at - 4, 4 + 4 + 9 + 4); // length, type, contents, CRC
        return png;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        double x, y;
        QPoint exif; // EXIF XResolution and YResolution added, in pixels per inch
        int orientation = 1; // and the EXIF orientation
    };
    const Case cases[] = {
        {"72.jpg", qtBytes(withDpm(2835), "jpeg"), 72, 72},
        {"300.jpg", qtBytes(withDpm(11811), "jpeg"), 300, 300},
        {"unit-0.jpg", jfif(0, 1, 1), 72, 72},
        {"unit-0-aspect.jpg", jfif(0, 2, 3), 72, 72},
        {"dots-per-cm.jpg", jfif(2, 118, 118), 299.7, 299.7},
        // EXIF before JFIF, which many tools write with an aspect ratio only or leave at 72.
        {"unit-0-exif-300.jpg", jfif(0, 1, 1), 300, 300, {300, 300}},
        {"72-exif-300.jpg", jfif(1, 72, 72), 300, 300, {300, 300}},
        // Stored turned a quarter: across the upright picture is down the stored one.
        {"exif-300x150-turned.jpg", jfif(1, 72, 72), 150, 300, {300, 150}, 6},
        {"none.png", withoutPhys(qtBytes(withDpm(11811), "png")), 72, 72},
        {"exif-300.png", withoutPhys(qtBytes(withDpm(11811), "png")), 300, 300, {300, 300}},
        {"300.png", qtBytes(withDpm(11811), "png"), 300, 300},
        {"299.7.png", qtBytes(withDpm(11799), "png"), 299.7, 299.7},
        {"300.tif", qtBytes(withDpm(11811), "tiff"), 300, 300},
        {"299.7.tif", tiffBytes(patternPicture(), 299.7f), 299.7, 299.7},
        {"300.bmp", qtBytes(withDpm(11811), "bmp"), 300, 300},
        {"300.psd", magickBytes(patternPicture(), "PSD", 300), 300, 300},
        {"none.gif", gifBytes(patternPicture()), 72, 72},
        {"none.sgi", magickBytes(patternPicture(), "SGI"), 72, 72},
        {"none.iff", mayaIffBytes(patternPicture(), false), 72, 72},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        if (!row.exif.isNull()) {
            ASSERT_TRUE(addMetadata(path, {{QStringLiteral("Exif.Image.XResolution"), QStringLiteral("%1/1").arg(row.exif.x())},
                                           {QStringLiteral("Exif.Image.YResolution"), QStringLiteral("%1/1").arg(row.exif.y())},
                                           {QStringLiteral("Exif.Image.ResolutionUnit"), QStringLiteral("2")},
                                           {QStringLiteral("Exif.Image.Orientation"), QString::number(row.orientation)}}));
        }
        PictureImporter importer(path);
        const auto description = importer.imageDescription();
        ASSERT_TRUE(description.has_value());
        EXPECT_DOUBLE_EQ(description->horizontalResolution, row.x);
        EXPECT_DOUBLE_EQ(description->verticalResolution, row.y);
        // The whole picture carries the same, for the writers that keep a picture's own.
        const QImage picture = importer.makePicture();
        EXPECT_EQ(picture.dotsPerMeterX(), qRound(row.x / 0.0254));
        EXPECT_EQ(picture.dotsPerMeterY(), qRound(row.y / 0.0254));
    }
}

TEST(PictureImporter, QualityFollowsTheFile)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        int quality;
    };
    const QImage picture = quadrantPicture();
    const Case cases[] = {
        // Qt's 0-100 is the export's 1024 scale divided by 10.24.
        {"q50.jpg", qtBytes(picture, "jpeg", 50), 512},
        {"q75.jpg", qtBytes(picture, "jpeg", 75), 768},
        {"q95.jpg", qtBytes(picture, "jpeg", 95), 973},
        {"q100.jpg", qtBytes(picture, "jpeg", 100), 1024},
        {"lossless.png", qtBytes(picture, "png"), 1024},
        {"lossless.jp2", magickBytes(picture, "JP2"), 1024},
        {"lossless.psd", magickBytes(picture, "PSD"), 1024},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        PictureImporter importer(path);
        EXPECT_EQ(importer.quality(), row.quality);
        EXPECT_EQ(importer.imageDescription()->spatialQuality, row.quality);
    }
}

TEST(PictureImporter, DepthOfTheStoredPicture)
{
    QTemporaryDir dir;
    QImage alpha = patternPicture().convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(1, 2, 3, 4));
    struct Case {
        const char* name;
        QByteArray bytes;
        int depth;
    };
    const Case cases[] = {
        {"colour.jpg", qtBytes(patternPicture(), "jpeg"), 24},
        {"grey.jpg", qtBytes(patternPicture().convertToFormat(QImage::Format_Grayscale8), "jpeg"), 8},
        {"alpha.png", qtBytes(alpha, "png"), 32},
        {"palette.gif", gifBytes(patternPicture()), 8},
        {"mono.png", qtBytes(patternPicture().convertToFormat(QImage::Format_Mono), "png"), 1},
        {"colour.sgi", magickBytes(patternPicture(), "SGI"), 24},
        {"alpha.iff", mayaIffBytes(alpha, true), 32},
        // The stored bits, not those of the picture Qt decodes into.
        {"grey-16.png", qtBytes(patternPicture().convertToFormat(QImage::Format_Grayscale16), "png"), 16},
        {"colour-16.png", qtBytes(patternPicture().convertToFormat(QImage::Format_RGBX64), "png"), 48},
        {"colour-16.tif", tiffPagesBytes(1, 3, 16), 48},
        {"grey-16.tif", tiffPagesBytes(1, 1, 16), 16},
        {"colour-8.tif", tiffPagesBytes(1, 3, 8), 24},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        EXPECT_EQ(PictureImporter(path).imageDescription()->depth, row.depth);
    }
}

// Each page of a TIFF is a frame; the pictures that are no animation have one.
TEST(PictureImporter, FrameCountCountsTiffPages)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        int frames;
    };
    const Case cases[] = {
        {"two-pages.tif", tiffPagesBytes(2, 3, 8), 2},
        {"five-pages.tif", tiffPagesBytes(5, 1, 8), 5},
        {"one-page.tif", tiffPagesBytes(1, 3, 8), 1},
        {"photo.png", qtBytes(patternPicture(), "png"), 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.imageDescription()->frameCount, row.frames);
        EXPECT_EQ(importer.makePicture().size(), QSize(row.name[0] == 'p' ? 7 : 4, row.name[0] == 'p' ? 5 : 3));
    }
}

namespace {

// Centre colour of each quadrant, clockwise from the top left.
QList<QRgb> quadrantColours(const QImage& picture)
{
    const int w = picture.width();
    const int h = picture.height();
    return {picture.pixel(w / 4, h / 4), picture.pixel(3 * w / 4, h / 4), picture.pixel(3 * w / 4, 3 * h / 4),
            picture.pixel(w / 4, 3 * h / 4)};
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 && std::abs(qBlue(a) - qBlue(b)) < 40;
}

} // namespace

// A photograph taken with the camera turned comes upright, full size and reduced alike.
TEST(PictureImporter, ExifOrientationIsApplied)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orientation-6.jpg"));
    ASSERT_TRUE(writeFile(path, qtBytes(quadrantPicture(64, 32), "jpeg", 95)));
    ASSERT_TRUE(addMetadata(path, {{"Exif.Image.Orientation", "6"}}));

    PictureImporter importer(path);
    ASSERT_EQ(importer.error(), PictureImporter::NoError);
    EXPECT_EQ(importer.bounds(), QSize(32, 64));
    EXPECT_EQ(importer.imageDescription()->width, 32);
    EXPECT_EQ(importer.imageDescription()->height, 64);
    // Stored: red, green / yellow, blue. Turned a quarter clockwise: yellow, red / blue, green.
    const QList<QRgb> upright = {qRgb(255, 255, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    const QImage pictures[] = {importer.makePicture(), importer.makePicture(QSize(16, 32)),
                               importer.makeScaledPicture(QSize(16, 16)), importer.makeScaledPicture(QSize(200, 200))};
    const QSize sizes[] = {{32, 64}, {16, 32}, {8, 16}, {32, 64}};
    for (size_t i = 0; i < std::size(pictures); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(pictures[i].size(), sizes[i]);
        const QList<QRgb> colours = quadrantColours(pictures[i]);
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(near(colours[q], upright[q])) << q << " " << std::hex << colours[q];
    }
}

TEST(PictureImporter, ScaledDecodeFitsTheBoxWithoutEnlarging)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize box, expected;
    };
    const QImage big = quadrantPicture(400, 200);
    const Case cases[] = {
        {"big.jpg", qtBytes(big, "jpeg", 90), {128, 128}, {128, 64}},
        {"big.png", qtBytes(big, "png"), {128, 128}, {128, 64}},
        {"big.psd", magickBytes(big, "PSD"), {50, 100}, {50, 25}},
        {"small.png", qtBytes(quadrantPicture(40, 20), "png"), {128, 128}, {40, 20}},
        {"big.iff", mayaIffBytes(big, true, 64), {128, 128}, {128, 64}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));
        const QImage picture = PictureImporter(path).makeScaledPicture(row.box);
        ASSERT_EQ(picture.size(), row.expected);
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        const QList<QRgb> colours = quadrantColours(picture);
        EXPECT_TRUE(near(colours[0], qRgb(255, 0, 0)));
        EXPECT_TRUE(near(colours[2], qRgb(0, 0, 255)));
    }
}

namespace {

// An importer that records its progress events and can stop at a chosen fraction.
class RecordingImporter : public PictureImporter {
public:
    using PictureImporter::PictureImporter;
    double stopAt = 2.0;
    int opens = 0;
    int closes = 0;
    QList<double> reports;

protected:
    void progressOpen() override { ++opens; }
    bool progressUpdatePercent(double fraction) override
    {
        reports.append(fraction);
        return fraction >= stopAt;
    }
    void progressClose() override { ++closes; }
};

} // namespace

// Progress is reported from 0 to 1 between open and close, and an abort is honoured: the
// decoding stops at the next report and gives no picture.
TEST(PictureImporter, ProgressAndAbort)
{
    QTemporaryDir dir;
    const QImage noise = test::noisePicture(1000, 700);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"noise.jpg", qtBytes(noise, "jpeg", 100)},
        {"noise.sgi", magickBytes(noise, "SGI")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(row.bytes.size(), 1048576);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.bytes));

        RecordingImporter quiet(path);
        ASSERT_FALSE(quiet.makePicture().isNull());
        EXPECT_EQ(quiet.opens + quiet.closes + quiet.reports.size(), 0);

        RecordingImporter whole(path);
        whole.setReportsProgress(true);
        ASSERT_FALSE(whole.makePicture().isNull());
        EXPECT_FALSE(whole.aborted());
        EXPECT_EQ(whole.opens, 1);
        EXPECT_EQ(whole.closes, 1);
        ASSERT_GE(whole.reports.size(), 10);
        EXPECT_DOUBLE_EQ(whole.reports.first(), 0.0);
        EXPECT_DOUBLE_EQ(whole.reports.last(), 1.0);
        EXPECT_TRUE(std::is_sorted(whole.reports.begin(), whole.reports.end()));

        RecordingImporter stopped(path);
        stopped.setReportsProgress(true);
        stopped.stopAt = 0.3;
        EXPECT_TRUE(stopped.makePicture().isNull());
        EXPECT_TRUE(stopped.aborted());
        EXPECT_EQ(stopped.closes, 1);
        ASSERT_FALSE(stopped.reports.isEmpty());
        EXPECT_GE(stopped.reports.last(), 0.3);
        EXPECT_LT(stopped.reports.last(), 0.9);
        EXPECT_EQ(std::count_if(stopped.reports.begin(), stopped.reports.end(), [](double f) { return f >= 0.3; }), 1);

        // The same importer decodes again once asked without stopping.
        stopped.stopAt = 2.0;
        EXPECT_FALSE(stopped.makePicture().isNull());
        EXPECT_FALSE(stopped.aborted());
    }
}

// The program-wide limits: a 60-megapixel photograph opens (Qt's own default refuses it), and
// ImageMagick takes pictures wider than the 16000 pixels the system's policy allows.
TEST(PictureImporter, LargePicturesOpen)
{
    QTemporaryDir dir;
    QImage photo(9000, 6700, QImage::Format_RGB32);
    ASSERT_FALSE(photo.isNull());
    photo.fill(qRgb(90, 120, 150));
    const QString jpeg = dir.filePath(QStringLiteral("60-megapixels.jpg"));
    ASSERT_TRUE(photo.save(jpeg, "JPEG", 50));
    photo = QImage();

    const QImage wide = quadrantPicture(17000, 2);
    const QString sgi = dir.filePath(QStringLiteral("wide.sgi"));
    ASSERT_TRUE(writeFile(sgi, magickBytes(wide, "SGI")));

    for (const auto& [path, size] : {std::pair{jpeg, QSize(9000, 6700)}, std::pair{sgi, QSize(17000, 2)}}) {
        SCOPED_TRACE(path.toStdString());
        PictureImporter importer(path);
        ASSERT_EQ(importer.error(), PictureImporter::NoError);
        EXPECT_EQ(importer.bounds(), size);
        EXPECT_EQ(importer.makePicture().size(), size);
    }
}

// ImageMagick's policy is given to ImageMagick alone: it holds (coders the program does not
// use are refused, sides past the system's 16000 pixels are read), one copy of it serves every
// run, and a program started later inherits no trace of it in its environment.
TEST(PictureImporter, ImageMagicksPolicyReachesOnlyOurOwnImageMagick)
{
    ensurePictureLimits();
    EXPECT_FALSE(MagickCodec::ping(qtBytes(patternPicture(), "jpeg"), "JPEG").has_value());
    // The run below, started with a folder of the user's own: it is kept as it was.
    const QByteArray users = qgetenv("KELVARA_TEST_USERS_MAGICK_PATH");
    if (!users.isEmpty()) {
        EXPECT_EQ(qgetenv("MAGICK_CONFIGURE_PATH"), users);
        return;
    }
    const auto wide = MagickCodec::decode(magickBytes(quadrantPicture(17000, 2), "TGA"), "TGA");
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->image.size(), QSize(17000, 2));

    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = QFileInfo(runtime).isDir()
        ? runtime + QStringLiteral("/kelvara")
        : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/kelvara");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("policy.xml")});

    EXPECT_FALSE(qEnvironmentVariableIsSet("MAGICK_CONFIGURE_PATH"));
    QProcess child;
    child.start(QStringLiteral("/usr/bin/env"), {});
    ASSERT_TRUE(child.waitForFinished());
    const QByteArray environment = child.readAllStandardOutput();
    EXPECT_FALSE(environment.isEmpty());
    EXPECT_FALSE(environment.contains("MAGICK_CONFIGURE_PATH"));

    QProcess again;
    QProcessEnvironment withUsers = QProcessEnvironment::systemEnvironment();
    withUsers.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"), QStringLiteral("/opt/users-magick"));
    withUsers.insert(QStringLiteral("KELVARA_TEST_USERS_MAGICK_PATH"), QStringLiteral("/opt/users-magick"));
    again.setProcessEnvironment(withUsers);
    again.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PictureImporter.ImageMagicksPolicyReachesOnlyOurOwnImageMagick")});
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAll().toStdString();
}

// Large pictures are decoded into images of their own making; the pixels must be those the
// decoder gives on its own, for whole and reduced decodes and for formats of other depths.
TEST(PictureImporter, LargePicturesDecodeToTheSamePixels)
{
    QTemporaryDir dir;
    QImage colour(2400, 1800, QImage::Format_RGB32); // 17 MB in memory: a large one
    for (int y = 0; y < colour.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(colour.scanLine(y));
        for (int x = 0; x < colour.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x * y) % 251);
    }
    struct Row {
        const char* name;
        QImage picture;
        const char* format;
        QSize box; // invalid: the whole picture
    };
    const Row rows[] = {
        {"colour.jpg", colour, "jpg", QSize()},
        {"reduced.jpg", colour, "jpg", QSize(1200, 1200)},
        {"colour.png", colour, "png", QSize()},
        {"grey.png", colour.convertToFormat(QImage::Format_Grayscale8), "png", QSize()},
        {"colour.tif", colour, "tif", QSize()},
    };
    for (const Row& row : rows) {
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(row.picture.save(path, row.format)) << row.name;
        QImageReader plain(path);
        if (row.box.isValid())
            plain.setScaledSize(plain.size().scaled(row.box, Qt::KeepAspectRatio));
        const QImage expected = plain.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull()) << row.name;
        PictureImporter importer;
        ASSERT_TRUE(importer.openFile(path)) << row.name;
        const QImage decoded = row.box.isValid() ? importer.makeScaledPicture(row.box) : importer.makePicture();
        ASSERT_EQ(decoded.size(), expected.size()) << row.name;
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), expected) << row.name;
    }
}

// A large image is an ordinary image: writable, and a copy that is changed leaves it alone.
TEST(PictureImporter, LargeImagesBehaveAsOthers)
{
    struct Row {
        QSize size;
        QImage::Format format;
    };
    const Row rows[] = {{QSize(3000, 2000), QImage::Format_RGB32},
                        {QSize(4999, 4001), QImage::Format_Grayscale8},
                        {QSize(10, 10), QImage::Format_RGB32}};
    for (const Row& row : rows) {
        QImage image = largeImage(row.size, row.format);
        ASSERT_EQ(image.size(), row.size);
        ASSERT_EQ(image.format(), row.format);
        EXPECT_EQ(image.bytesPerLine(), QImage(row.size, row.format).bytesPerLine());
        image.fill(Qt::red);
        QImage copy = image;
        copy.setPixel(0, 0, qRgb(0, 0, 255));
        EXPECT_EQ(image.pixelColor(row.size.width() - 1, row.size.height() - 1), QImage(image).pixelColor(1, 1));
        EXPECT_NE(image.pixel(0, 0), copy.pixel(0, 0));
    }
    EXPECT_TRUE(largeImage(QSize(), QImage::Format_RGB32).isNull());
    EXPECT_TRUE(largeImage(QSize(3000, 2000), QImage::Format_Invalid).isNull());
}

// Pages of a large image are mapped in while the decoder writes it: what the decoder wrote
// first stays, and an image dropped at once is dropped cleanly.
TEST(PictureImporter, LargeImagesKeepWhatIsWrittenWhileTheirPagesAreMapped)
{
    for (int round = 0; round < 3; ++round) {
        QImage image = largeImage(QSize(4096, 4096), QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            std::fill(line, line + image.width(), quint32(0xff000000u | quint32(y * 4099 + round)));
        }
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            const quint32 expected = 0xff000000u | quint32(y * 4099 + round);
            wrong += int(std::count_if(line, line + image.width(), [&](quint32 pixel) { return pixel != expected; }));
        }
        EXPECT_EQ(wrong, 0);
    }
    for (int round = 0; round < 8; ++round)
        EXPECT_FALSE(largeImage(QSize(6000, 4000), QImage::Format_RGB32).isNull());
}

// The pixels of a large image let go serve the next image of their size, which still reads as
// new memory; an image of another size frees them, and so does a moment unused.
TEST(PictureImporter, ALargeImagesPixelsServeTheNextOfItsSizeAndAreGivenBackSoon)
{
    const QSize size(4096, 4096);
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    const uchar* first = nullptr;
    {
        QImage image = largeImage(size, QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        image.fill(Qt::red);
        first = image.constBits();
    }
    EXPECT_EQ(keptPixelBytes(), bytes);
    {
        const QImage again = largeImage(size, QImage::Format_RGB32);
        EXPECT_EQ(again.constBits(), first);
        const auto* begin = reinterpret_cast<const quint32*>(again.constBits());
        EXPECT_EQ(std::count(begin, begin + bytes / 4, 0u), bytes / 4) << "the last picture's pixels show through";
        EXPECT_EQ(keptPixelBytes(), 0);
    }
    {
        const QImage other = largeImage(QSize(4096, 2048), QImage::Format_RGB32);
        EXPECT_EQ(keptPixelBytes(), 0) << "kept for a size nobody asks for";
    }
    EXPECT_EQ(keptPixelBytes(), bytes / 2);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (keptPixelBytes() != 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(keptPixelBytes(), 0) << "never given back";
}

namespace {

int threadsOfThisProcess()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

} // namespace

// A thread of the idle class works for a run in the background: its large image starts no
// threads to map the pages ahead, which would take cores from the user's work.
TEST(PictureImporter, ALargeImageMadeInTheBackgroundStartsNoThreads)
{
    std::thread background([] {
        const sched_param none{};
        ASSERT_EQ(::sched_setscheduler(0, SCHED_IDLE, &none), 0);
        const int before = threadsOfThisProcess();
        // 256 MB, of a size no earlier test let go.
        const QImage image = largeImage(QSize(8192, 8190), QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(threadsOfThisProcess(), before);
    });
    background.join();
}
