/*
 * Checks that TIFFs written by libtiff in various layouts come out of the importer exactly as Qt's
 * own decode gives them, while readPlainTiff takes only the layouts the table marks plain and
 * returns no value for the rest. Each fixture is built by writeTiff from a Layout and compared
 * with qtDecode's opaque 32-bit result, including resolution and colour space. Further tests cover
 * a truncated file, an abort through the progress callback, and a file shortened by another thread
 * while its strips are read, both through readPlainTiff directly and through a PictureImporter
 * subclass.
 */
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PlainTiffReader.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace kelvara;

namespace {

// How a fixture is written with libtiff.
struct Layout {
    // The defaults give 23 rows in strips of 7, so four strips with the last holding 2 rows (23 =
    // 3 × 7 + 2).
    uint32_t width = 37;
    uint32_t height = 23;
    int samples = 3;  // 1 grey, 3 RGB, 4 RGBA
    int bits = 8;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t rowsPerStrip = 7;
    uint16_t resolutionUnit = RESUNIT_INCH;
    // Written as the X resolution only; Y is written as half of it, so the two differ and a swap
    // of the axes shows.
    float resolution = 300;
    QByteArray icc;
};

// Each sample of its own value, so a misplaced byte shows.
void writeTiff(const QString& path, const Layout& layout)
{
    // An ASSERT here returns from writeTiff alone, not from the calling test; the test then fails
    // on the file that was never written.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tiff, nullptr);
    const uint32_t width = layout.width;
    const uint32_t height = layout.height;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.samples));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bits));
    // Three or four samples are RGB, one is grey; the fourth sample is declared below as
    // unassociated alpha.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, layout.resolutionUnit);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, layout.resolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, layout.resolution / 2);
    if (layout.samples == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if (!layout.icc.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(layout.icc.size()), layout.icc.constData());
    const int bytesPerSample = layout.bits / 8;
    // For the default 37 pixels of 3 one-byte samples a row is 111 bytes; sixteen bits double it
    // to 222.
    const tsize_t rowBytes = tsize_t(width) * layout.samples * bytesPerSample;
    std::vector<uint8_t> all(size_t(rowBytes) * height);
    // Byte 0 is 0, byte 1 is 7, byte 97 is (679 + 1) % 251 = 178.
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t((i * 7 + i / 97) % 251);
    {
        // The strip height has to be set before the first scanline is written.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        for (uint32_t y = 0; y < height; ++y)
            TIFFWriteScanline(tiff, &all[y * rowBytes], y, 0);
    }
    // Closing writes the directory and frees the handle; before this the file is not a readable
    // TIFF.
    TIFFClose(tiff);
}

// What the importer gave before the plain strips' own reader: Qt's decode, made opaque 32-bit.
QImage qtDecode(const QString& path)
{
    // The format is forced to TIFF, and auto-transform applies the stored orientation as the
    // importer does.
    QImageReader reader(path, "tiff");
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.hasAlphaChannel()) {
        // A transparent picture is painted over white; the new image's resolution is copied by
        // hand because it is not taken from the source.
        QImage opaque(picture.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        opaque.setDotsPerMeterX(picture.dotsPerMeterX());
        opaque.setDotsPerMeterY(picture.dotsPerMeterY());
        QPainter(&opaque).drawImage(0, 0, picture);
        return opaque;
    }
    return picture.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PlainTiffReader, PlainStripsAreReadByTheirOwnReaderAndEveryTiffAsQtReadsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Without a system sRGB profile the bytes are empty and the "profile" row writes no profile,
    // becoming the same as "rgb".
    QFile iccFile(QStringLiteral("/usr/share/color/icc/sRGB.icc"));
    const QByteArray icc = iccFile.open(QIODevice::ReadOnly) ? iccFile.readAll() : QByteArray();
    struct Row {
        const char* name;
        Layout layout;
        bool plain;
    };
    // Builds a Layout from its defaults with one change applied.
    const auto made = [](const std::function<void(Layout&)>& change) {
        Layout layout;
        change(layout);
        return layout;
    };
    const Row rows[] = {
        {"rgb", {}, true},
        {"rgb-one-strip", made([](Layout& l) { l.rowsPerStrip = 23; }), true},
        {"grey", made([](Layout& l) { l.samples = 1; }), true},
        // Large enough for the strips to be shared among threads.
        {"large", made([](Layout& l) { l.width = 2600; l.height = 1900; l.rowsPerStrip = 5; }), true},
        {"centimetres", made([](Layout& l) { l.resolutionUnit = RESUNIT_CENTIMETER; l.resolution = 118.11f; }), true},
        {"no-unit", made([](Layout& l) { l.resolutionUnit = RESUNIT_NONE; }), true},
        {"profile", made([&](Layout& l) { l.icc = icc; }), true},
        {"lzw", made([](Layout& l) { l.compression = COMPRESSION_LZW; }), false},
        {"turned", made([](Layout& l) { l.orientation = ORIENTATION_RIGHTTOP; }), false},
        {"alpha", made([](Layout& l) { l.samples = 4; }), false},
        {"sixteen-bits", made([](Layout& l) { l.bits = 16; }), false},
    };
    for (const Row& row : rows) {
        const QString path = folder.filePath(QLatin1String(row.name) + QStringLiteral(".tif"));
        writeTiff(path, row.layout);
        // No value means readPlainTiff declined the file and left it to the usual reader.
        EXPECT_EQ(readPlainTiff(path).has_value(), row.plain) << row.name;
        PictureImporter importer(path);
        const QImage picture = importer.makePicture();
        const QImage expected = qtDecode(path);
        ASSERT_FALSE(expected.isNull()) << row.name;
        // The picture must equal Qt's decode whichever reader produced it.
        EXPECT_EQ(picture, expected) << row.name;
        // Qt's reader gives a TIFF whose resolution has no unit the screen's, and leaves a
        // turned one's as stored; the picture has 72 for none, turned with its sides.
        QSize dpm(expected.dotsPerMeterX(), expected.dotsPerMeterY());
        if (row.layout.resolutionUnit == RESUNIT_NONE)
            dpm = QSize(2835, 2835);
        // Orientations from LEFTTOP on swap width and height, so the X and Y resolutions swap too.
        if (row.layout.orientation >= ORIENTATION_LEFTTOP)
            dpm.transpose();
        EXPECT_EQ(picture.dotsPerMeterX(), dpm.width()) << row.name;
        EXPECT_EQ(picture.dotsPerMeterY(), dpm.height()) << row.name;
        // Equal colour spaces show that the embedded ICC profile is carried through.
        EXPECT_EQ(picture.colorSpace(), expected.colorSpace()) << row.name;
    }
}

TEST(PlainTiffReader, ATruncatedFileIsLeftToTheUsualReaderAndAnAbortGivesNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cut.tif"));
    writeTiff(path, {});
    const QString whole = folder.filePath(QStringLiteral("whole.tif"));
    ASSERT_TRUE(QFile::copy(path, whole));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The strips come before the directory libtiff writes at the end: cut into the last one.
    ASSERT_TRUE(file.resize(200));
    file.close();
    // A truncated file gives no value, so it falls back to the usual reader rather than giving an
    // empty picture.
    EXPECT_FALSE(readPlainTiff(path).has_value());

    int reports = 0;
    // The callback's true return asks for an abort; here it comes on the second report.
    const auto aborted = readPlainTiff(whole, [&](double) { return ++reports == 2; });
    ASSERT_TRUE(aborted.has_value());
    // An abort gives a value holding a null picture, unlike a decline, which gives no value.
    EXPECT_TRUE(aborted->isNull());
    // Exactly two reports show that none follows the abort.
    EXPECT_EQ(reports, 2);
}

// Another program shortens the file between its header and its last strips while it is read
// (a download or sync client replacing it): no picture, and no signal takes the program down.
TEST(PlainTiffReader, AFileShortenedWhileItsStripsAreReadGivesNoPicture)
{
    QTemporaryDir folder;
    // 1900 rows in strips of 5 make 380 strips, so most are still unread when the first report
    // arrives.
    Layout layout;
    layout.width = 2600;
    layout.height = 1900;
    layout.rowsPerStrip = 5;
    const struct {
        const char* name;
        std::function<QImage(const QString&, const std::function<void()>&)> read;
    } readers[] = {
        {"plain reader",
         [](const QString& path, const std::function<void()>& shorten) {
             bool shortened = false;
             const auto picture = readPlainTiff(path, [&](double) {
                 // std::exchange makes the shortening happen once, on the first report; returning
                 // false keeps the read going.
                 if (!std::exchange(shortened, true))
                     shorten();
                 return false;
             });
             EXPECT_TRUE(shortened);
             // Both no value and a null picture count as no picture.
             return picture.value_or(QImage());
         }},
        {"importer",
         [](const QString& path, const std::function<void()>& shorten) {
             // Overriding progressUpdatePercent hooks into the importer's reading;
             // setReportsProgress(true) below is what makes it called.
             struct Shortening : PictureImporter {
                 std::function<void()> shorten;
                 bool shortened = false;
                 // Past the first strip: the importer reports 0 before it reads any.
                 bool progressUpdatePercent(double fraction) override
                 {
                     if (fraction > 0 && !std::exchange(shortened, true))
                         shorten();
                     return false;
                 }
             } importer;
             importer.shorten = shorten;
             importer.setReportsProgress(true);
             EXPECT_TRUE(importer.openFile(path));
             const QImage picture = importer.makePicture();
             EXPECT_TRUE(importer.shortened);
             return picture;
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        const QString path = folder.filePath(QStringLiteral("shortened.tif"));
        writeTiff(path, layout);
        // The full size is taken before the read, so the file can be cut to a quarter of it.
        const qint64 whole = QFileInfo(path).size();
        // Done by another thread, waited for: the reader has read its first strip by then.
        const auto shorten = [&] {
            // Joining makes the resize finish before the callback returns, so the strips the
            // reader has yet to read are already gone.
            std::thread([&] { QFile::resize(path, whole / 4); }).join();
        };
        EXPECT_TRUE(reader.read(path, shorten).isNull());
        // Confirms that the file really was shortened, so the null picture comes from the missing
        // strips.
        EXPECT_EQ(QFileInfo(path).size(), whole / 4);
    }
}
