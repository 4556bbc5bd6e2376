#include "tests/viewer/ViewerFixtures.h"

#include "common/PictureScaler.h"
#include "viewer/Redisplay.h"
#include "viewer/Turns.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <memory>
#include <vector>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Holds the work sent off the window's thread until the test runs it, in any order.
class HeldWork {
public:
    HeldWork()
    {
        Redisplay::setQuickPixels(0);
        Redisplay::setRunner([this](std::function<void()> job) { jobs.push_back(std::move(job)); });
    }
    ~HeldWork()
    {
        Redisplay::setRunner({});
        Redisplay::setQuickPixels(Redisplay::kQuickPixels);
    }
    HeldWork(const HeldWork&) = delete;
    HeldWork& operator=(const HeldWork&) = delete;

    // Runs job `index` as a worker would, then lets its result land.
    void run(size_t index)
    {
        ASSERT_LT(index, jobs.size());
        std::function<void()> job = std::exchange(jobs[index], nullptr);
        ASSERT_TRUE(job) << "job " << index << " ran before";
        job();
        QCoreApplication::processEvents();
    }
    void runAll()
    {
        for (size_t i = 0; i < jobs.size(); ++i) {
            if (jobs[i])
                run(i);
        }
    }

    std::vector<std::function<void()>> jobs;
};

QImage sized(int width)
{
    return solidPicture(width, 10, Qt::darkBlue);
}

class RedisplayTest : public ViewerTest {};

} // namespace

TEST_F(RedisplayTest, OnlyTheLastAskedLandsAndWhatWaitedBetweenIsNeverMade)
{
    HeldWork held;
    Redisplay redisplay;
    std::vector<int> made;
    std::vector<int> landed;
    std::atomic<int> outsideQtsPool{0};
    auto ask = [&](int width) {
        redisplay.ask(
            1000,
            [&made, &outsideQtsPool, width] {
                // Qt scales a big picture on one thread only there, leaving the rest of its
                // pool to the window's paints.
                if (!QThreadPool::globalInstance()->contains(QThread::currentThread()))
                    ++outsideQtsPool;
                made.push_back(width);
                return sized(width);
            },
            [&landed](const QImage& picture) { landed.push_back(picture.width()); });
    };
    ask(1);
    ask(2);
    ask(3);
    EXPECT_TRUE(redisplay.waiting());
    ASSERT_EQ(held.jobs.size(), 1u) << "one picture is made at a time";
    held.run(0);
    EXPECT_TRUE(landed.empty()) << "the first one asked is stale";
    ASSERT_EQ(held.jobs.size(), 2u) << "the last one asked is made next";
    held.run(1);
    EXPECT_EQ(made, (std::vector<int>{1, 3})) << "the one superseded while it waited is never made";
    EXPECT_EQ(outsideQtsPool, 0);
    EXPECT_EQ(landed, (std::vector<int>{3}));
    EXPECT_FALSE(redisplay.waiting());

    // Dropped: what was on its way does not land.
    ask(4);
    redisplay.drop();
    EXPECT_FALSE(redisplay.waiting());
    held.runAll();
    EXPECT_EQ(landed, (std::vector<int>{3}));
}

TEST_F(RedisplayTest, AStaleResultNeverLandsOverANewerOneThatLandedFirst)
{
    HeldWork held;
    Redisplay redisplay;
    std::vector<int> landed;
    auto land = [&landed](const QImage& picture) { landed.push_back(picture.width()); };
    // A big one goes to the worker; a small one asked after it is made at once.
    redisplay.ask(1000, [] { return sized(1); }, land);
    redisplay.ask(0, [] { return sized(2); }, land);
    EXPECT_EQ(landed, (std::vector<int>{2}));
    held.runAll();
    EXPECT_EQ(landed, (std::vector<int>{2})) << "the older picture came last and was let go";
    EXPECT_FALSE(redisplay.waiting());
}

TEST_F(RedisplayTest, NothingLandsOnceItsOwnerIsGone)
{
    HeldWork held;
    bool landed = false;
    auto redisplay = std::make_unique<Redisplay>();
    redisplay->ask(1000, [] { return sized(5); }, [&landed](const QImage&) { landed = true; });
    redisplay.reset();
    held.runAll();
    EXPECT_FALSE(landed);
}

// A viewer of a picture too big to scale at once: each zoom shows the picture it had,
// stretched to the new size, until the zoom's own lands; the last zoom asked is the one shown.
TEST_F(RedisplayTest, TheViewerShowsTheLastZoomAskedAndClosesSafelyUnderAScale)
{
    HeldWork held;
    const QImage picture = solidPicture(1600, 1000, Qt::darkCyan);
    const QString file = writePicture(home.file(QStringLiteral("big.png")), picture);
    ASSERT_TRUE(program->OpenImage(file));
    prevWin* viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    const int fitted = viewer->ZoomPercent;
    ASSERT_LT(fitted, 100);
    const QImage before = viewer->PreviewCanvas->Backdrop();

    viewer->MenuAction(QStringLiteral("ImageZoomOut"), -1);
    const int first = viewer->ZoomPercent;
    viewer->MenuAction(QStringLiteral("ImageZoomOut"), -1);
    const int last = viewer->ZoomPercent;
    ASSERT_LT(last, first);
    ASSERT_LT(first, fitted);
    const QSize lastSize = PictureScaler::SizeInPercent(picture.size(), last, last);
    // At once: the zoom, its title and its size, with the picture that was shown.
    EXPECT_EQ(viewer->PreviewCanvas->size(), lastSize);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("big.png (%1%)").arg(last));
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().constBits(), before.constBits());
    ASSERT_EQ(held.jobs.size(), 1u);
    held.runAll();
    ASSERT_EQ(held.jobs.size(), 2u);
    held.runAll();
    EXPECT_EQ(viewer->ZoomPercent, last);
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().size(), lastSize) << "the last zoom's own picture";
    EXPECT_EQ(viewer->PreviewCanvas->size(), lastSize);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("big.png (%1%)").arg(last));

    // Image Size redisplays the same way.
    viewer->changeSize(800, 500, 72);
    ASSERT_EQ(held.jobs.size(), 3u) << "the new size is shown from the worker";
    held.runAll();
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().size(), PictureScaler::SizeInPercent(QSize(800, 500), last, last));

    // Closed while a scale runs: the scale ends unseen.
    viewer->MenuAction(QStringLiteral("ImageZoomIn"), -1);
    ASSERT_EQ(held.jobs.size(), 4u);
    const QPointer<prevWin> closing = viewer;
    viewer->hasChanged = false; // closes without asking
    viewer->close();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(globals::openPrevWins.isEmpty());
    EXPECT_TRUE(closing.isNull()) << "the viewer is gone";
    held.runAll();
    settle();
    EXPECT_TRUE(ui.messages.empty());
}

namespace {

// Four quarters of four colours: where each lands tells the turn.
QImage quarters(int width, int height)
{
    const QRgb colours[4] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(220, 220, 40)};
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)]);
    }
    return picture;
}

// The colours at the four corners of a picture, a few pixels in (past the canvas's frame).
std::vector<QRgb> corners(const QImage& picture)
{
    const int right = picture.width() - 5;
    const int bottom = picture.height() - 5;
    return {picture.pixel(4, 4), picture.pixel(right, 4), picture.pixel(4, bottom), picture.pixel(right, bottom)};
}

std::vector<QRgb> drawnCorners(QWidget* canvas)
{
    return corners(canvas->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

} // namespace

// The picture on show turns off the window's thread; until it lands the old one stands in,
// drawn turned at the turned size.
TEST_F(RedisplayTest, ATurnShowsTheOldPictureDrawnTurnedWhileTheTurnedOneIsMadeOffTheWindowsThread)
{
    HeldWork held;
    globals::showPicture(QImage(), writePicture(home.file(QStringLiteral("q.png")), quarters(40, 30)));
    prevWin* viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    const struct {
        const char* item;
        Turns::Turn turn;
    } rows[] = {{"RotateRotateCW", Turns::Turn::Clockwise},
                {"RotateRotateCCW", Turns::Turn::CounterClockwise},
                {"RotateRotate180deg", Turns::Turn::Half},
                {"FlipFlipVerticaly", Turns::Turn::FlipVertical},
                {"FlipFlipHorizontal", Turns::Turn::FlipHorizontal}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        viewer->rpict = quarters(400, 300);
        for (int step = 0; step < 5 && viewer->ZoomPercent > 50; ++step)
            viewer->MenuAction(QStringLiteral("ImageZoomOut"), -1);
        ASSERT_TRUE(viewer->showWorkingPicture());
        held.runAll();
        ASSERT_EQ(viewer->ZoomPercent, 50);
        const QImage before = viewer->PreviewCanvas->Backdrop();
        const QSize shown = viewer->PreviewCanvas->size();
        ASSERT_EQ(before.size(), shown);
        const QImage turned = Turns::applied(before, row.turn);
        const size_t jobs = held.jobs.size();

        viewer->MenuAction(QLatin1String(row.item), -1);
        EXPECT_EQ(viewer->rpict, Turns::applied(quarters(400, 300), row.turn));
        ASSERT_EQ(held.jobs.size(), jobs + 1) << "the turned picture on show is made off the window's thread";
        EXPECT_EQ(viewer->PreviewCanvas->Backdrop().constBits(), before.constBits()) << "the old one stands in";
        EXPECT_EQ(viewer->PreviewCanvas->size(), Turns::shownSize(shown, row.turn));
        EXPECT_EQ(drawnCorners(viewer->PreviewCanvas), corners(turned)) << "drawn turned meanwhile";
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("q.png (50%)"));

        held.runAll();
        EXPECT_EQ(viewer->PreviewCanvas->Backdrop(), turned);
        EXPECT_TRUE(viewer->PreviewCanvas->drawnAs().isIdentity());
        EXPECT_EQ(drawnCorners(viewer->PreviewCanvas), corners(turned));
        EXPECT_EQ(viewer->ZoomPercent, 50);
    }
    EXPECT_TRUE(ui.messages.empty());
    viewer->hasChanged = false;
    viewer->close();
    settle();
}
