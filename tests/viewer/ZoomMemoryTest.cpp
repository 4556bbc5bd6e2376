/*
 * Checks that zooming a large picture in the viewer never makes one allocation as large as the
 * view, and that the pixels shown are right. The malloc, calloc and realloc here pass each request
 * to the C library's __libc_ functions, and first record the largest size asked for on the thread
 * where a LargestAllocation is alive. Each test opens a 1600 x 1000 block picture, fitted to the
 * screen. It then zooms with the watcher alive and compares the largest request with the bytes in
 * view or in the whole picture. Under the address sanitizer these functions are left out and both
 * tests skip.
 */
#include "tests/viewer/ViewerFixtures.h"

#include <QScrollBar>

#include <atomic>
#include <cstddef>

// The largest single allocation the GUI thread asks for while a test watches. The program's
// own allocations all end in malloc, calloc or realloc (operator new and QImage included);
// these stand in front of the C library's.
namespace {
// thread_local, so a watcher only counts allocations on the thread that made it; other threads'
// requests are ignored.
thread_local bool t_watching = false;
std::atomic<std::size_t> g_largest{0};

void note(std::size_t size)
{
    if (!t_watching)
        return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // When compare_exchange_weak fails it reloads seen, so the loop stops once the stored value is
    // at least size. For example, with seen 100 and size 300 it stores 300, but if another thread
    // stores 500 first the loop ends with 500 kept.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size)
{
    note(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    note(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    note(size);
    return __libc_realloc(pointer, size);
}
}
#endif

using namespace kelvara;
using namespace kelvara::test;

namespace {

class LargestAllocation {
public:
    LargestAllocation()
    {
        // The maximum is cleared before watching starts, so the maximum from an earlier watch
        // cannot leak into this one.
        g_largest = 0;
        t_watching = true;
    }
    ~LargestAllocation() { t_watching = false; }
    std::size_t bytes() const { return g_largest; }
};

// Blocks of 8 x 8 pixels, each of its own colour: at 400 % a block is 32 pixels wide, and the
// middle of a shown block has exactly the block's colour.
QImage blockPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int bx = x / 8;
            const int by = y / 8;
            // Block (1, 0), for example, is qRgb(37, 0, 91) and block (0, 1) is qRgb(0, 53, 91).
            picture.setPixel(x, y, qRgb((bx * 37) % 256, (by * 53) % 256, ((bx + by) * 91) % 256));
        }
    }
    picture.setDotsPerMeterX(2835);
    picture.setDotsPerMeterY(2835);
    return picture;
}

class ZoomMemoryTest : public ViewerTest {
protected:
    // The block picture of 1600 x 1000 opened from a file, fitted to the screen.
    prevWin* openLargePicture()
    {
        const QString file = writePicture(home.file(QStringLiteral("large.png")), picture);
        EXPECT_TRUE(program->OpenImage(file));
        prevWin* viewer = onlyViewer();
        // A zoom below 100 shows the picture starts fitted to the screen, so the zoom loops below
        // have steps to take.
        EXPECT_TRUE(viewer && viewer->ZoomPercent < 100) << "fitted to the screen";
        return viewer;
    }

    const QImage picture = blockPicture(1600, 1000);
};

} // namespace

TEST_F(ZoomMemoryTest, ZoomingInDrawsOnlyWhatIsInViewAndMakesNoPictureOfTheZoomedSize)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns malloc";
#endif
    prevWin* viewer = openLargePicture();
    ASSERT_NE(viewer, nullptr);
    const QSize area = viewer->areaSize();
    // Bytes for one 32-bit pixel per visible point; this is the bound each zoom step must stay
    // under.
    const std::size_t inView = std::size_t(area.width()) * std::size_t(area.height()) * 4;
    ASSERT_LT(inView * 2, std::size_t(picture.width()) * picture.height() * 4)
        << "the picture must be larger than what is in view, or the bound shows nothing";

    while (viewer->ZoomPercent < 100)
        viewer->ZoomIn();
    viewer->repaint();
    struct Step {
        int zoom;
        QSize canvas;
        int horizontalMaximum, verticalMaximum;
    };
    // Each maximum is canvas minus view plus 15, the same 15-pixel strip left out of the pixel
    // check below. With an 800-wide view, 200 % gives 3200 - 800 + 15 = 2415.
    const Step steps[] = {{200, {3200, 2000}, 3200 - area.width() + 15, 2000 - area.height() + 15},
                          {300, {4800, 3000}, 4800 - area.width() + 15, 3000 - area.height() + 15},
                          {400, {6400, 4000}, 6400 - area.width() + 15, 4000 - area.height() + 15}};
    for (const Step& step : steps) {
        std::size_t largest = 0;
        {
            LargestAllocation watch;
            viewer->MenuAction(QStringLiteral("ImageZoomIn"), -1);
            // Scrolling to the middle makes the paint draw a part away from the picture's corner.
            viewer->HorizontalScrollBar->setValue(step.horizontalMaximum / 2);
            viewer->VertcalScrollBar->setValue(step.verticalMaximum / 2);
            viewer->repaint();
            largest = watch.bytes();
        }
        EXPECT_LT(largest, inView) << step.zoom << " %: the largest single allocation";
        EXPECT_EQ(viewer->ZoomPercent, step.zoom);
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("large.png (%1%)").arg(step.zoom));
        EXPECT_EQ(viewer->PreviewCanvas->size(), step.canvas) << step.zoom;
        EXPECT_EQ(viewer->HorizontalScrollBar->maximum(), step.horizontalMaximum) << step.zoom;
        EXPECT_EQ(viewer->VertcalScrollBar->maximum(), step.verticalMaximum) << step.zoom;
        EXPECT_EQ(viewer->areaSize(), area) << step.zoom << ": the window keeps its size";
    }
    // 400 % is the last step, so zooming in can go no further.
    EXPECT_FALSE(ImageZoomIn()->isEnabled());

    // What is in view is the picture at 400 %, from where the scroll bars put it.
    const QImage shown = viewer->grab().toImage();
    const QPoint canvasAt = viewer->PreviewCanvas->mapTo(viewer, QPoint(0, 0));
    // The canvas sits at minus the scroll values, so block positions can be derived from canvasAt
    // alone.
    ASSERT_EQ(viewer->PreviewCanvas->pos(), QPoint(-viewer->HorizontalScrollBar->value(),
                                                   -viewer->VertcalScrollBar->value()));
    int checked = 0;
    for (int by = 0; by < 1000 / 8; ++by) {
        for (int bx = 0; bx < 1600 / 8; ++bx) {
            // The middle of block (bx, by), 32 x 32 on screen.
            const QPoint at = canvasAt + QPoint(bx * 32 + 16, by * 32 + 16);
            const QPoint areaAt = at - viewer->centralWidget()->pos();
            // Block centres outside the view, or in its 15-pixel right and bottom strips, are
            // skipped.
            if (areaAt.x() < 0 || areaAt.y() < 0 || areaAt.x() >= area.width() - 15 || areaAt.y() >= area.height() - 15)
                continue;
            // The grabbed image may be at a higher device pixel ratio, so the point is scaled into
            // it.
            EXPECT_EQ(shown.pixel(at * shown.devicePixelRatio()), picture.pixel(bx * 8 + 4, by * 8 + 4))
                << "block " << bx << ", " << by;
            ++checked;
        }
    }
    // Requiring more than 100 checked blocks keeps the test from passing with no comparisons made.
    EXPECT_GT(checked, 100);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ZoomMemoryTest, AtOneHundredPercentThePicturesPixelsAreHeldOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns malloc";
#endif
    prevWin* viewer = openLargePicture();
    ASSERT_NE(viewer, nullptr);
    const std::size_t pictureBytes = std::size_t(picture.width()) * picture.height() * 4;

    std::size_t largest = 0;
    {
        LargestAllocation watch;
        while (viewer->ZoomPercent < 100)
            viewer->MenuAction(QStringLiteral("ImageZoomIn"), -1);
        viewer->repaint();
        largest = watch.bytes();
    }
    EXPECT_EQ(viewer->ZoomPercent, 100);
    EXPECT_LT(largest, pictureBytes) << "no second copy of the picture";
    // Equal bit pointers show the canvas draws straight from rpict's buffer rather than a copy.
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().constBits(), viewer->rpict.constBits());

    // A turn at 100 % makes the turned picture, shown as it is held.
    viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
    EXPECT_EQ(viewer->rpict.size(), QSize(1000, 1600));
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().constBits(), viewer->rpict.constBits());
    // A clockwise turn moves the picture's top-left pixel to the top-right of the 1000-wide
    // result.
    EXPECT_EQ(viewer->rpict.pixel(999, 0), picture.pixel(0, 0));
    EXPECT_TRUE(ui.messages.empty());
}
