/*
 * Drives the browser's info tags end to end on a folder of small PNGs, using a manual clock.
 * Instead of a real timer, each rest advances the clock and calls helpTimer_Action directly, then
 * waits until no tag read is in flight. MetadataReads hooks the metadata reader to count reads,
 * note any on the window's thread, and hold worker reads until released. With held reads, the
 * tests move the pointer or close the window while a read is out.
 */
#include "browser/BrowserWin.h"
#include "tests/support/BrowserControls.h"
#include "browser/GridGeometry.h"
#include "common/HelpTags.h"
#include "common/fartThread.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/Clock.h"
#include "tests/support/NoCamera.h"
#include "tests/support/TempHome.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// A tag counts as shown only when a top-level widget named "HelpTag" is visible.
QLabel* shownTag()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HelpTag") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

// Watches the metadata reader: counts its reads, those on the window's thread, and holds the
// others until released.
class MetadataReads {
public:
    // Reads on the window's thread are counted and return at once. Others bump waiting and then
    // block on the condition while held_ is true.
    explicit MetadataReads(bool hold = false) : held_(hold)
    {
        MetadataReader::setReadWatch([this](const QString&) {
            ++reads;
            if (QThread::currentThread() == qApp->thread()) {
                ++onWindowsThread;
                return;
            }
            std::unique_lock lock(mutex_);
            ++waiting;
            released_.wait(lock, [this] { return !held_; });
        });
    }
    // Releases first, since waitForDone would otherwise wait forever on a held read. The watch is
    // cleared only after the pool is idle, so no read can still call into this object.
    ~MetadataReads()
    {
        release();
        DecodePool::awaited().waitForDone();
        MetadataReader::setReadWatch({});
    }
    MetadataReads(const MetadataReads&) = delete;
    MetadataReads& operator=(const MetadataReads&) = delete;

    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

    std::atomic<int> reads{0};
    std::atomic<int> onWindowsThread{0};
    std::atomic<int> waiting{0};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_;
};

class InfoTagsWindowTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        // Every tick in these tests comes from this clock until TearDown sets it back to none.
        setClock(&clock);
        QDir().mkpath(home.file(QStringLiteral("pics")));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::gray);
        for (const char* name : {"one.png", "two.png", "three.png"})
            ASSERT_TRUE(image.save(home.file(QStringLiteral("pics/") + QLatin1String(name))));
        browser = BrowserWin::instance();
        browser->show();
        browser->openfolder(home.file(QStringLiteral("pics")));
        // The rows below need all three cells loaded, and the browser in front before any pointer
        // movement.
        WAIT_UNTIL(test::loaded(browser), 10000);
        ASSERT_EQ(browser->bilder(), 3);
        browser->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
    }
    void TearDown() override
    {
        HelpTags::HideTag();
        browser->close();
        // Runs the pending deletion from close before the clock is unset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setClock(nullptr);
    }

    // Moves the pointer onto cell i (entering it when it was elsewhere).
    void pointAt(int i)
    {
        const QPoint at = test::Canvas1(browser)->cellOnScreen(i).center();
        QCursor::setPos(test::Canvas1(browser)->mapToGlobal(at));
        QTest::mouseMove(test::Canvas1(browser), at);
    }
    // The timer's wake-up after the clock moved on, and the landing of the read it started.
    void restFor(std::int64_t ticks)
    {
        // Calling the timer's action directly stands in for its wake-up; the wait lets a started
        // read land before the test looks.
        clock.advance(ticks);
        browser->helpTimer_Action();
        WAIT_UNTIL(browser->infoTagReadsInFlight() == 0, 10000);
    }

    ManualClock clock;
    test::NoCamera camera;
    BrowserWin* browser = nullptr;
};

} // namespace

TEST_F(InfoTagsWindowTest, ARestShowsTheCellsTagAtThePointerAndAClickHidesIt)
{
    pointAt(2);
    EXPECT_EQ(browser->currentHelp(), 2);
    EXPECT_TRUE(test::helpTimer(browser)->isActive());
    // 30 ticks is half the rest; only the second 30, 60 in all, brings the tag.
    restFor(30);
    EXPECT_EQ(shownTag(), nullptr);
    restFor(30);
    QLabel* tag = shownTag();
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->text().startsWith(QStringLiteral("File Name: ") + browser->pic(2).name)) << tag->text().toStdString();
    // The tag is placed by tagPlace from the pointer and the screen's free area.
    EXPECT_EQ(tag->pos(), HelpTags::tagPlace(QCursor::pos(), tag->size(), tag->screen()->availableGeometry()));

    QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, {}, test::Canvas1(browser)->cellOnScreen(2).center());
    EXPECT_EQ(shownTag(), nullptr);
    EXPECT_EQ(browser->currentHelp(), 0);
    // Resting on after the click shows nothing until the pointer enters a cell anew.
    restFor(120);
    EXPECT_EQ(shownTag(), nullptr);
}

TEST_F(InfoTagsWindowTest, ClosingTheBrowserTakesItsTagAway)
{
    pointAt(1);
    restFor(60);
    ASSERT_NE(shownTag(), nullptr);
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownTag(), nullptr);
    // TearDown closes browser again, so it is pointed at the instance BrowserWin::instance() now
    // gives.
    browser = BrowserWin::instance();
}

TEST_F(InfoTagsWindowTest, ATagDueForACellThatIsGoneIsNotShown)
{
    pointAt(3);
    EXPECT_EQ(browser->currentHelp(), 3);
    // Clears the cells after the pointer entered cell 3, so the tag falls due for a cell that no
    // longer exists.
    browser->ClearUp();
    restFor(60);
    EXPECT_EQ(shownTag(), nullptr);
}

TEST_F(InfoTagsWindowTest, NothingShowsWhenTheBrowserIsNotInFront)
{
    pointAt(1);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    restFor(60);
    EXPECT_EQ(shownTag(), nullptr);
}

TEST_F(InfoTagsWindowTest, ScrollingTheGridUnderARestingPointerNeverDescribesTheCellThatLeftIt)
{
    QDir().mkpath(home.file(QStringLiteral("many")));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // Twelve files named 00.png to 11.png, enough to make the grid scroll.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(image.save(home.file(QStringLiteral("many/%1.png").arg(i, 2, 10, QLatin1Char('0')))));
    browser->openfolder(home.file(QStringLiteral("many")));
    WAIT_UNTIL(!browser->cells().fartThread1->isRunning(), 10000);
    ASSERT_EQ(browser->bilder(), 12);
    // The grid must scroll by at least one row pitch, or the scroll below would not bring another
    // cell under the pointer.
    ASSERT_GT(test::ScrollBar1(browser)->maximum(), GridGeometry::kRowPitch);
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));

    pointAt(1);
    restFor(60);
    ASSERT_NE(shownTag(), nullptr);
    const QPoint at = test::Canvas1(browser)->cellOnScreen(1).center();
    // One row down: another cell now lies under the pointer, which has not moved.
    test::ScrollBar1(browser)->setValue(GridGeometry::kRowPitch);
    const int under = test::Canvas1(browser)->cellAtPoint(at);
    ASSERT_GT(under, 1);
    // Scrolling hides the tag at once, before any further rest.
    EXPECT_EQ(shownTag(), nullptr);
    restFor(120);
    // After resting on, no tag is acceptable; if one shows, it must describe the cell now under
    // the pointer.
    if (QLabel* tag = shownTag())
        EXPECT_TRUE(tag->text().startsWith(QStringLiteral("File Name: ") + browser->pic(under).name)) << tag->text().toStdString();

    // The next movement enters the cell now under the pointer, whose rest shows its own tag.
    QTest::mouseMove(test::Canvas1(browser), at + QPoint(1, 0));
    EXPECT_EQ(browser->currentHelp(), under);
    restFor(60);
    QLabel* tag = shownTag();
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->text().startsWith(QStringLiteral("File Name: ") + browser->pic(under).name)) << tag->text().toStdString();
}

// Describing a 200 MB PNG walks all its chunks: the window's thread never does it.
TEST_F(InfoTagsWindowTest, TheTagsFileIsReadOffTheWindowsThread)
{
    MetadataReads watch;
    pointAt(2);
    restFor(60);
    QLabel* tag = shownTag();
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->text().startsWith(QStringLiteral("File Name: ") + browser->pic(2).name)) << tag->text().toStdString();
    EXPECT_TRUE(tag->text().contains(QStringLiteral("Width: 8"))) << tag->text().toStdString();
    EXPECT_GT(watch.reads, 0);
    EXPECT_EQ(watch.onWindowsThread, 0);
}

// A read lands when it lands: by then the pointer may rest on another cell, or the browser
// may be gone, and the tag of the cell it left never shows.
TEST_F(InfoTagsWindowTest, AReadThatLandsAfterThePointerLeftItsCellShowsNothing)
{
    {
        MetadataReads watch(true);
        pointAt(1);
        clock.advance(60);
        // The action is called directly instead of through restFor, since restFor would wait on a
        // read that the watch is holding.
        browser->helpTimer_Action();
        // The wait also ends if the read ran on the window's thread; then nothing is held, and the
        // other test's count check covers that case.
        WAIT_UNTIL(watch.waiting > 0 || watch.onWindowsThread > 0, 10000);
        EXPECT_EQ(shownTag(), nullptr) << "shown before its read landed";
        pointAt(2);
        ASSERT_EQ(browser->currentHelp(), 2);
        // By now the pointer rests on cell 2, so the read for cell 1 lands with nothing to show.
        watch.release();
        WAIT_UNTIL(browser->infoTagReadsInFlight() == 0, 10000);
        EXPECT_EQ(shownTag(), nullptr);
    }
    // The cell now under the pointer has its own tag after its own rest.
    restFor(60);
    QLabel* tag = shownTag();
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->text().startsWith(QStringLiteral("File Name: ") + browser->pic(2).name)) << tag->text().toStdString();
    HelpTags::HideTag();

    // Closed while its read is out.
    MetadataReads watch(true);
    pointAt(3);
    clock.advance(60);
    browser->helpTimer_Action();
    WAIT_UNTIL(watch.waiting > 0, 10000);
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    watch.release();
    // Lets the released read finish. processEvents then delivers whatever it posted to the closed
    // window.
    DecodePool::awaited().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownTag(), nullptr);
    browser = BrowserWin::instance();
}
