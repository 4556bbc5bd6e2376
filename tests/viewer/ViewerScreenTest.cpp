/*
 * Checks on a real X display that a viewer paints its picture where its canvas lies. A 160 x 120
 * picture of four coloured quadrants is opened, raised and repainted. The screen under the canvas
 * is then grabbed and sampled at each quadrant's centre, and one pixel beside the canvas is
 * sampled for the window's grey, all compared loosely channel by channel.
 */
#include "tests/viewer/ViewerFixtures.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Four quadrants of clearly different colours, clockwise from the top left.
const QColor kQuadrants[] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 40, 220), QColor(230, 220, 30)};

QImage quadrants(int width, int height)
{
    QImage picture = solidPicture(width, height, kQuadrants[0]);
    const int w = width / 2, h = height / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Indices run clockwise: at 160 x 120, w = 80 and h = 60, so (120, 90) lies below and
            // right and takes colour 2.
            const int quadrant = y < h ? (x < w ? 0 : 1) : (x < w ? 3 : 2);
            picture.setPixelColor(x, y, kQuadrants[quadrant]);
        }
    return picture;
}

bool near(QColor a, QColor b)
{
    // Each channel may be off by up to 39 either way.
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

class ViewerOnScreen : public ViewerTest {};

} // namespace

// Run on a real X display (scripts/test runs it under a virtual one); skipped elsewhere.
TEST_F(ViewerOnScreen, ARealWindowShowsThePicture)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
    const QString file = writePicture(home.file(QStringLiteral("quadrants.png")), quadrants(160, 120));
    ASSERT_TRUE(program->OpenImage(file));
    prevWin* viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    viewer->raise();
    // The grab reads the screen itself, so the window must be exposed and painted first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    viewer->repaint();
    QCoreApplication::processEvents();

    // What the screen shows where the viewer's picture lies, compared loosely.
    const QRect canvas(viewer->PreviewCanvas->mapToGlobal(QPoint(0, 0)), viewer->PreviewCanvas->size());
    // Only at this size do the centres below, in picture coordinates, match offsets on screen.
    ASSERT_EQ(canvas.size(), QSize(160, 120));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, canvas.x(), canvas.y(), canvas.width(), canvas.height())
                              .toImage();
    ASSERT_EQ(screen.size(), canvas.size());
    // Quarter points: 160 / 4 = 40 and 120 across, 30 and 90 down, in kQuadrants' clockwise order.
    const QPoint centres[] = {{40, 30}, {120, 30}, {120, 90}, {40, 90}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(screen.pixelColor(centres[i]), kQuadrants[i]))
            << "quadrant " << i << " shows " << screen.pixelColor(centres[i]).name().toStdString();
    // The window's grey around the smaller picture.
    const QImage around =
        QGuiApplication::primaryScreen()->grabWindow(0, canvas.x() - 10, canvas.y() + 60, 1, 1).toImage();
    // Ten pixels left of the canvas at half its height, where the window's own grey shows.
    EXPECT_TRUE(near(around.pixelColor(0, 0), QColor(193, 193, 193))) << around.pixelColor(0, 0).name().toStdString();
}
