#include "tests/viewer/ViewerFixtures.h"

#include "common/PictureScaler.h"
#include "viewer/Redisplay.h"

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
