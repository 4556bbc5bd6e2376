#include "common/PictureScaler.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvara;

namespace {

QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// The bounding box of the pixels that are not white.
QRect inkBounds(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(PictureScaler, SizesFollowTheQuotientFirstArithmetic)
{
    using Scale = std::function<QImage(const QImage&)>;
    struct Row {
        const char* what;
        QSize source;
        Scale scale;
        QSize expected;
    };
    const Row rows[] = {
        {"landscape to 128", {300, 200}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 128); }, {128, 85}},
        {"portrait to 128", {200, 300}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 128); }, {85, 128}},
        {"square to 128", {200, 200}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 128); }, {128, 128}},
        {"tall to 128", {100, 300}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 128); }, {42, 128}},
        {"small is enlarged", {64, 32}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 128); }, {128, 64}},
        {"50 and 200 percent", {300, 200}, [](const QImage& p) { return PictureScaler::ScaleInPercent(p, 50, 200); }, {150, 400}},
        {"57 at 100 percent loses a pixel", {57, 57}, [](const QImage& p) { return PictureScaler::RatioScaleInPercent(p, 100); }, {56, 56}},
        {"29 at 100 percent loses a pixel", {29, 40}, [](const QImage& p) { return PictureScaler::RatioScaleInPercent(p, 100); }, {28, 40}},
        {"half", {300, 201}, [](const QImage& p) { return PictureScaler::RatioScaleInPercent(p, 50); }, {150, 100}},
        {"exact pixels", {300, 200}, [](const QImage& p) { return PictureScaler::ScaleInPixels(p, 17, 300); }, {17, 300}},
        // A side that would shrink to nothing keeps one pixel.
        {"thin landscape to 128", {1000, 1}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 128); }, {128, 1}},
        {"1 x 5000 to 940", {1, 5000}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 940); }, {1, 940}},
        {"5000 x 1 to 128", {5000, 1}, [](const QImage& p) { return PictureScaler::RatioScaleInPixels(p, 128); }, {128, 1}},
        {"1 x 5000 at 10 percent", {1, 5000}, [](const QImage& p) { return PictureScaler::RatioScaleInPercent(p, 10); }, {1, 500}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QImage result = row.scale(filled(row.source.width(), row.source.height(), Qt::blue));
        ASSERT_FALSE(result.isNull());
        EXPECT_EQ(result.size(), row.expected);
        EXPECT_EQ(result.format(), QImage::Format_RGB32);
    }
}

TEST(PictureScaler, SizeInPercentIsTheSizeScaleInPercentMakes)
{
    struct Row {
        QSize source;
        int percentX, percentY;
        QSize expected;
    };
    const Row rows[] = {
        {{300, 200}, 50, 200, {150, 400}},
        {{57, 57}, 100, 100, {56, 56}},
        {{29, 40}, 400, 400, {115, 160}}, // 29 / 100 * 400 is 115.99...
        {{4, 4}, 10, 10, {1, 1}},         // never less than a pixel
        {{1 << 30, 1}, 400, 400, {}},     // more than an int holds
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PictureScaler::SizeInPercent(row.source, row.percentX, row.percentY), row.expected)
            << row.source.width() << " x " << row.source.height();
        if (!row.expected.isEmpty() && row.source.width() < 1000) {
            const QImage made = PictureScaler::ScaleInPercent(filled(row.source.width(), row.source.height(), Qt::blue),
                                                              row.percentX, row.percentY);
            EXPECT_EQ(made.size(), row.expected);
        }
    }
}

TEST(PictureScaler, AnswersNoPictureQuietlyWhenNoneCanBeMade)
{
    const QImage source = filled(300, 200, Qt::red);
    struct Row {
        const char* what;
        QImage result;
    };
    const Row rows[] = {
        {"no source, pixels", PictureScaler::ScaleInPixels(QImage(), 10, 10)},
        {"no source, percent", PictureScaler::ScaleInPercent(QImage(), 50, 50)},
        {"no source, ratio pixels", PictureScaler::RatioScaleInPixels(QImage(), 128)},
        {"no source, ratio percent", PictureScaler::RatioScaleInPercent(QImage(), 50)},
        {"0 percent", PictureScaler::RatioScaleInPercent(source, 0)},
        {"0 pixel width", PictureScaler::ScaleInPixels(source, 0, 10)},
        {"negative height", PictureScaler::ScaleInPixels(source, 10, -3)},
        {"negative percent", PictureScaler::ScaleInPercent(source, 50, -50)},
        {"size 0", PictureScaler::RatioScaleInPixels(source, 0)},
        {"impossible size", PictureScaler::ScaleInPixels(source, 200000, 200000)},
        {"impossible percent", PictureScaler::RatioScaleInPercent(source, 2000000000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(row.result.isNull());
    }
}

TEST(PictureScaler, ResultsAreOpaqueOnWhiteWhateverTheSourceDepth)
{
    QImage transparent = filled(40, 20, Qt::transparent, QImage::Format_ARGB32);
    QImage grey = filled(40, 20, QColor(90, 90, 90), QImage::Format_Grayscale8);
    QImage mono(40, 20, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(1);
    QImage indexed(40, 20, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 200, 30)});
    indexed.fill(0);
    // A flat colour beside many others of a full palette, as an 8-bit index sheet has: Qt
    // would scale it back into a palette of its own and dither the flat colour.
    QImage fullPalette(400, 200, QImage::Format_Indexed8);
    QList<QRgb> table = {qRgb(150, 150, 150)};
    for (int i = 0; i < 216; ++i)
        table.append(qRgb(i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51));
    fullPalette.setColorTable(table);
    fullPalette.fill(0);
    for (int y = 0; y < 200; ++y)
        for (int x = 300; x < 400; ++x)
            fullPalette.setPixel(x, y, uint(1 + (x * 7 + y * 3) % 216));

    struct Row {
        const char* what;
        QImage source;
        QRgb expected;
    };
    const Row rows[] = {
        {"transparent becomes white", transparent, qRgb(255, 255, 255)},
        {"grey stays grey", grey, qRgb(90, 90, 90)},
        {"1-bit", mono, qRgb(0, 0, 0)},
        {"palette", indexed, qRgb(10, 200, 30)},
        {"full palette", fullPalette, qRgb(150, 150, 150)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const QImage& result : {PictureScaler::ScaleInPixels(row.source, 40, 20),
                                     PictureScaler::RatioScaleInPixels(row.source, 80),
                                     PictureScaler::RatioScaleInPixels(row.source, row.source.width() / 3)}) {
            ASSERT_FALSE(result.isNull());
            EXPECT_EQ(result.format(), QImage::Format_RGB32);
            EXPECT_FALSE(result.hasAlphaChannel());
            EXPECT_EQ(result.pixel(result.width() / 4, result.height() / 2), row.expected);
        }
    }
}

TEST(PictureScaler, TwoCallsGiveIndependentPictures)
{
    const QImage source = filled(64, 64, Qt::green);
    QImage first = PictureScaler::RatioScaleInPixels(source, 32);
    const QImage second = PictureScaler::RatioScaleInPixels(source, 32);
    const QImage same = PictureScaler::ScaleInPixels(source, 64, 64);
    first.fill(Qt::black);
    EXPECT_EQ(second.pixel(5, 5), qRgb(0, 255, 0));
    EXPECT_EQ(same.pixel(5, 5), qRgb(0, 255, 0));
    EXPECT_EQ(source.pixel(5, 5), qRgb(0, 255, 0));
}

TEST(PictureScaler, ShrinkingAveragesInsteadOfPickingPixels)
{
    // A one-pixel checkerboard must turn grey; a nearest-pixel scaler gives black or white.
    QImage board(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage small = PictureScaler::RatioScaleInPixels(board, 64);
    ASSERT_EQ(small.size(), QSize(64, 64));
    for (QPoint p : {QPoint(10, 10), QPoint(31, 47), QPoint(60, 3)})
        EXPECT_NEAR(qRed(small.pixel(p)), 128, 20) << p.x() << "," << p.y();
}

TEST(PictureScaler, ScaleInDPIDrawsAtThePrintScale)
{
    const QImage source = filled(1000, 500, Qt::red);
    struct Row {
        int dpi;
        QRect expected;
    };
    const Row rows[] = {
        {72, QRect(5, 7, 1000, 500)},
        {144, QRect(5, 7, 500, 250)},
        {300, QRect(5, 7, 240, 120)}, // f = trunc(24.0) = 24
        {240, QRect(5, 7, 300, 150)},
        {0, QRect(5, 7, 1000, 500)},
        {-20, QRect(5, 7, 1000, 500)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        QImage page = filled(1100, 600, Qt::white);
        QPainter painter(&page);
        const QPainter::RenderHints hints = painter.renderHints();
        const QTransform transform = painter.transform();
        PictureScaler::ScaleInDPI(source, row.dpi, 5, 7, painter);
        EXPECT_EQ(painter.renderHints(), hints);
        EXPECT_EQ(painter.transform(), transform);
        painter.end();
        EXPECT_EQ(inkBounds(page), row.expected);
        EXPECT_EQ(page.pixel(row.expected.center()), qRgb(255, 0, 0));
    }
}

TEST(PictureScaler, ScaleInDPIWithoutAPictureDrawsNothing)
{
    QImage page = filled(50, 50, Qt::white);
    QPainter painter(&page);
    PictureScaler::ScaleInDPI(QImage(), 72, 0, 0, painter);
    painter.end();
    EXPECT_TRUE(inkBounds(page).isNull());
}

TEST(PictureScaler, ResultsCarryNoTextOfTheirSource)
{
    QImage opaque = filled(40, 20, Qt::red);
    QImage translucent = filled(40, 20, QColor(0, 0, 255, 128), QImage::Format_ARGB32);
    for (QImage* source : {&opaque, &translucent}) {
        source->setText(QStringLiteral("Comment"), QString(4096, QLatin1Char('c')));
        source->setText(QStringLiteral("Thumb::Image::Width"), QStringLiteral("9999"));
    }
    for (const QImage& source : {opaque, translucent}) {
        SCOPED_TRACE(source.hasAlphaChannel() ? "translucent" : "opaque");
        const QImage results[] = {
            PictureScaler::ScaleInPixels(source, 40, 20), // same size
            PictureScaler::ScaleInPixels(source, 10, 10),
            PictureScaler::ScaleInPercent(source, 50, 200),
            PictureScaler::RatioScaleInPixels(source, 128),
            PictureScaler::RatioScaleInPercent(source, 100),
        };
        for (const QImage& result : results) {
            ASSERT_FALSE(result.isNull());
            EXPECT_TRUE(result.textKeys().isEmpty()) << result.textKeys().join(u',').toStdString();
        }
    }
    EXPECT_EQ(opaque.text(QStringLiteral("Thumb::Image::Width")), QStringLiteral("9999")) << "the source keeps its text";
}

// Asked to keep the stored samples, a picture with alpha or 16 bits keeps its kind; its
// transparent black neighbours darken no colour (averaged premultiplied), and 16-bit values
// no 8-bit value gives stay. An opaque 8-bit picture comes opaque as ever.
TEST(PictureScalerTest, StoredSamplesKeepTheirKindWithoutDarkFringes)
{
    const struct {
        QImage::Format format;
        bool alpha;
        int tolerance; // of a 16-bit channel
    } kinds[] = {
        {QImage::Format_ARGB32, true, 2 * 257},
        {QImage::Format_RGBA64, true, 16}, // unpremultiplied faint pixels round coarser
        {QImage::Format_RGBX64, false, 4},
        {QImage::Format_Grayscale16, false, 32}, // through colour and back to grey
        {QImage::Format_RGB32, false, 2 * 257},
    };
    const QRgba64 colour = QRgba64::fromRgba64(40009, 40009, 40009, 65535);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(int(kind.format));
        // Left half the colour, right half clear black (or the colour again without alpha).
        QImage source(16, 8, QImage::Format_RGBA64);
        for (int y = 0; y < 8; ++y) {
            auto* line = reinterpret_cast<QRgba64*>(source.scanLine(y));
            for (int x = 0; x < 16; ++x)
                line[x] = x < 8 || !kind.alpha ? colour : QRgba64::fromRgba64(0, 0, 0, 0);
        }
        source = source.convertToFormat(kind.format);
        // The colour as the source's kind holds it (grey rounds it its own way).
        const QRgba64 held = reinterpret_cast<const QRgba64*>(source.convertToFormat(QImage::Format_RGBA64).constScanLine(0))[0];
        for (const QSize size : {QSize(5, 3), QSize(37, 11)}) {
            const QImage scaled = PictureScaler::ScaleInPixels(source, size.width(), size.height(),
                                                               PictureScaler::Samples::AsStored);
            ASSERT_EQ(scaled.size(), size);
            EXPECT_EQ(scaled.format(), kind.format);
            const QImage straight = scaled.convertToFormat(QImage::Format_RGBA64);
            for (int y = 0; y < size.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgba64*>(straight.constScanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    if (line[x].alpha() < 4096)
                        continue; // too faint for its colour to be held to a few units
                    EXPECT_NEAR(line[x].red(), held.red(), kind.tolerance) << x << "," << y;
                    EXPECT_NEAR(line[x].blue(), held.blue(), kind.tolerance) << x << "," << y;
                }
            }
        }
    }
    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_EQ(PictureScaler::ScaleInPixels(clear, 4, 4).format(), QImage::Format_RGB32);
}
