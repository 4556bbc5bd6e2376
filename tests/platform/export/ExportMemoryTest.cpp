// What writing a picture costs in memory beside the picture: a file of a camera-sized picture
// is encoded from its pixels where they are, whatever resolution the file is given, and made
// in one block.
#include "platform/export/PictureExporter.h"
#include "tests/platform/pictures/AllocationHook.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/NoisePicture.h"
#include "tests/support/OwnSegments.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

TEST(ExportMemory, APictureSharedWithItsViewerIsWrittenWithoutACopyOfItsPixels)
{
    if (!allocationHookInstalled())
        GTEST_SKIP() << "allocations are not measured in this build";
    QImage picture(4000, 3000, QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    picture.setDotsPerMeterX(2835);
    picture.setDotsPerMeterY(2835);
    const std::size_t pixelBytes = std::size_t(picture.sizeInBytes());
    const struct Row {
        const char* what;
        ExportFormat format;
        double resolution;
    } rows[] = {
        {"a JPEG at the picture's own resolution", ExportFormat::Jpeg, 0},
        {"a JPEG given another resolution", ExportFormat::Jpeg, 300},
        {"a PNG given another resolution", ExportFormat::Png, 300},
    };
    for (const Row& row : rows) {
        const QImage held = picture; // the viewer's own copy shares the pixels
        ExportOptions options;
        options.horizontalResolution = row.resolution;
        options.verticalResolution = row.resolution;
        options.quality = 700;
        resetLargestAllocation();
        const QByteArray bytes = encodePicture(row.format, held, options);
        EXPECT_FALSE(bytes.isEmpty()) << row.what;
        EXPECT_LT(largestAllocation(), pixelBytes / 2) << row.what;
        const QImage read = QImage::fromData(bytes);
        EXPECT_EQ(read.size(), picture.size()) << row.what;
        if (row.resolution > 0)
            EXPECT_EQ(read.dotsPerMeterX(), qRound(row.resolution / 0.0254)) << row.what;
    }
}

// A JPEG written with all it carries (profile, EXIF, XMP, IPTC, a camera's own segments and
// the pictures behind its end) asks for about its own size in new memory: each step once
// took a copy of the whole file, seven to eight of them in all, and every page of a copy is
// memory the system must clear for it while the user's work waits.
TEST(ExportMemory, AJpegWithAllItCarriesIsWrittenWithoutCopiesOfTheFile)
{
    if (!allocationHookInstalled())
        GTEST_SKIP() << "allocations are not measured in this build";
    const QImage picture = noisePicture(2400, 1600);
    ExportOptions options;
    options.quality = 1024;
    options.iccProfile = srgbProfileBytes();
    options.exif = exifBlock(6);
    options.xmp = QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/>"
                             "</rdf:RDF></x:xmpmeta>");
    options.iptc = QByteArray("\x1c\x02\x00\x00\x02\x00\x04\x1c\x02\x78\x00\x05noise", 17);
    options.jpegSegments = cameraSegments();
    options.jpegTrailer = jpegTrailer();
    resetBytesAskedFor();
    const QByteArray bytes = encodePicture(ExportFormat::Jpeg, picture, options);
    const std::size_t asked = bytesAskedFor();
    ASSERT_GT(bytes.size(), 4 << 20);
    // The encoder's block grows by half its size at a time, so it may end half as large again.
    EXPECT_LT(asked, std::size_t(bytes.size()) * 3 / 2 + (1 << 20)) << asked << " bytes for a file of " << bytes.size();
    EXPECT_TRUE(bytes.endsWith(jpegTrailer()));
    EXPECT_TRUE(bytes.contains(cameraSegments()));
    EXPECT_TRUE(bytes.contains("dc:format"));
    EXPECT_EQ(QImage::fromData(bytes).size(), picture.size());
}
