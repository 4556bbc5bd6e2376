// What writing a picture costs in memory beside the picture: a file of a camera-sized picture
// is encoded from its pixels where they are, whatever resolution the file is given.
#include "platform/export/PictureExporter.h"
#include "tests/platform/pictures/AllocationHook.h"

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
