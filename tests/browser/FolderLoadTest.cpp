/*
 * Drives the browser window and its cells through real folder loads in a temporary home. It covers
 * flat and recursive listing, the marks file written when a folder is left, Stop and close during
 * a load, thumbnails made only for cells on screen, and cells changed while thumbnails are being
 * made. The fixture resets the preload and subdir globals around each test. On teardown it closes
 * the browser and drains the global thread pool and the decoding pool, so that no work from one
 * test reaches the next. HeldCount and BusyPool hold a recursive count or every decoding worker at
 * a chosen point, and RecordingView lets BrowserCells run without a window.
 */
#include "browser/BrowserWin.h"
#include "tests/support/BrowserControls.h"
#include "browser/BrowserCells.h"
#include "browser/CellPictures.h"
#include "browser/FileMoves.h"
#include "browser/FolderCount.h"
#include "browser/FolderListing.h"
#include "browser/GridGeometry.h"
#include "browser/MarksFile.h"
#include "browser/ThumbnailSource.h"
#include "common/BusyArrows.h"
#include "common/fartThread.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/DecodePool.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/CustomIcons.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "tests/support/NoCamera.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <QThreadPool>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/stat.h>

using namespace kelvara;

namespace {

class FolderLoadTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        globals::preload = false;
        globals::subdir = false;
        proggWin::setTimer1Period(10);
    }
    void TearDown() override
    {
        // Delivering DeferredDelete right after close destroys the window now, so the next test
        // starts from a fresh instance.
        if (BrowserWin* browser = BrowserWin::existing()) {
            browser->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Both pools are drained so work queued by this test cannot land in the next.
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        QCoreApplication::processEvents();
        globals::preload = false;
        globals::subdir = false;
    }

    QString folder(const QString& relative = QString()) const
    {
        // cleanPath drops the trailing slash, so folder() gives ".../f" and folder("s/c.png")
        // gives ".../f/s/c.png".
        return QDir::cleanPath(home.file(QStringLiteral("f/") + relative));
    }
    void picture(const QString& relative, QSize size = QSize(60, 40)) const
    {
        // Makes any parent folder first, so nested names such as "s/t/3.png" can be written.
        QDir().mkpath(QFileInfo(folder(relative)).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        ASSERT_TRUE(image.save(folder(relative), "PNG"));
    }
    void text(const QString& relative, const QByteArray& bytes = "text") const
    {
        QDir().mkpath(QFileInfo(folder(relative)).absolutePath());
        QFile file(folder(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        // The sentinel differs from any expected contents, the empty file included.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    BrowserWin* load(const QString& where)
    {
        BrowserWin* browser = BrowserWin::instance();
        browser->openfolder(where);
        waitForLoad(browser);
        return browser;
    }
    static void waitForLoad(BrowserWin* browser)
    {
        // Waits up to 20 s for the load to end.
        WAIT_UNTIL(test::loaded(browser), 20000);
    }
    static QStringList names(BrowserWin* browser)
    {
        QStringList out;
        // Cells are numbered from 1 to bilder(); folder cells get a trailing "/".
        for (int i = 1; i <= browser->bilder(); ++i)
            out << browser->pic(i).name + (browser->pic(i).folder ? QStringLiteral("/") : QString());
        return out;
    }

    // Marks the cells named, as the digit keys do.
    static void mark(BrowserWin* browser, const QStringList& cellNames, int n)
    {
        // Selects exactly the named cells and clears every other selection before setting the
        // mark.
        for (int i = 1; i <= browser->bilder(); ++i)
            browser->pic(i).selected = cellNames.contains(browser->pic(i).name);
        browser->setMark(n);
    }
    int marksNotSaved() const
    {
        return int(std::count_if(ui.messages.begin(), ui.messages.end(), [](const MessageRequest& m) {
            return m.message == QLatin1String("The marks could not be saved.");
        }));
    }

    test::ScriptedModalUi ui;
    test::NoCamera camera;
};

// Holds every recursive count back until released, however the test ends.
class HeldCount {
public:
    HeldCount()
    {
        // The counter captures this, which is why the destructor waits for the pool before the
        // object goes.
        FolderCount::setCounter([this](const QString& folder, const std::atomic<bool>& cancelled) {
            started = true;
            // Released by the test; the bound only keeps a broken run from hanging for good.
            released_.wait_for(std::chrono::seconds(60));
            // Records whether the load had cancelled the count by the time it was let go.
            cancelledWhenReleased = cancelled.load();
            const int count = countFilesBelow(folder, &cancelled);
            finished = true;
            return count;
        });
    }
    ~HeldCount()
    {
        // Released first, or the wait on the pool below could sit out the full 60 s hold.
        release();
        // The count runs on the decoding pool.
        DecodePool::shared().waitForDone();
        FolderCount::setCounter(nullptr);
    }
    void release()
    {
        // A second set_value on a std::promise throws, so the flag lets release run from both the
        // test and the destructor.
        if (!releasedOnce_)
            release_.set_value();
        releasedOnce_ = true;
    }

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelledWhenReleased{false};

private:
    std::promise<void> release_;
    // Shared, so every counter call can wait on the same release.
    std::shared_future<void> released_ = release_.get_future().share();
    bool releasedOnce_ = false;
};

} // namespace

TEST_F(FolderLoadTest, FlatLoadMakesCellsForFoldersAndPicturesOnly)
{
    picture(QStringLiteral("b.png"));
    picture(QStringLiteral("a.png"));
    text(QStringLiteral("notes.txt"));
    // Text bytes with a raw ending still make a cell in a flat load, judged by name.
    text(QStringLiteral("shot.CR2"), "not really raw");
    picture(QStringLiteral(".hidden.png"));
    QDir().mkpath(folder(QStringLiteral("sub")));
    // Neither the hidden picture nor the .app bundle gets a cell.
    QDir().mkpath(folder(QStringLiteral("Tool.app")));
    // Both preload settings must give the same cells.
    for (bool preload : {false, true}) {
        globals::preload = preload;
        BrowserWin* browser = load(folder());
        EXPECT_EQ(names(browser).join(u' '), QStringLiteral("a.png b.png shot.CR2 sub/")) << preload;
        EXPECT_EQ(browser->pictureCount(), 3);
        EXPECT_EQ(browser->folderCount(), 1);
        EXPECT_EQ(test::infotext(browser)->text(), QStringLiteral("4 Objects, 3 Images and 1 Folders."));
        // Cell 3 is shot.CR2.
        EXPECT_TRUE(browser->pic(3).isRaw);
        // Cell 4 is the folder cell sub.
        EXPECT_TRUE(browser->pic(4).showed);
        // Destroyed each round, so the second round gets a new browser.
        browser->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FolderLoadTest, RecursiveLoadSkipsHiddenFoldersLinksAndFifos)
{
    picture(QStringLiteral("1.png"));
    picture(QStringLiteral("s/2.png"));
    picture(QStringLiteral("s/t/3.png"));
    picture(QStringLiteral(".secret/4.png"));
    text(QStringLiteral("s/raw.CR2"));
    // A link back to the top would make the walk loop if followed.
    QFile::link(folder(), folder(QStringLiteral("s/t/loop")));
    ASSERT_EQ(mkfifo(QFile::encodeName(folder(QStringLiteral("s/pipe"))).constData(), 0600), 0);
    globals::subdir = true;
    BrowserWin* browser = load(folder());
    // Unlike the flat load, the text-filled .CR2 gets no cell here, and the hidden folder's
    // picture is left out.
    EXPECT_EQ(names(browser).join(u' '), QStringLiteral("1.png 2.png 3.png"));
    EXPECT_EQ(browser->pictureCount(), 3);
    EXPECT_EQ(browser->folderCount(), 0);
    EXPECT_EQ(test::infotext(browser)->text(), QStringLiteral("3 Objects, 3 Images and 0 Folders."));
    EXPECT_EQ(browser->cells().fartThread3->pixx, 3);
    // Visible items walked: 1.png, 2.png, raw.CR2, pipe, 3.png; the count also saw 4.png.
    EXPECT_EQ(browser->cells().fartThread3->current, 5);
    // Six is what countFilesBelow gives this tree: the five items walked plus 4.png in the hidden
    // folder.
    EXPECT_EQ(browser->cells().fartThread3->antalF, 6);
}

TEST_F(FolderLoadTest, MarksFilesInBothForms)
{
    picture(QStringLiteral("a.jpg.png"));
    picture(QStringLiteral("b.png"));
    picture(QStringLiteral("s/c.png"));
    QDir().mkpath(folder(QStringLiteral("x")));
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->bilder(), 4); // a, b, s, x
    browser->pic(1).mark = 3;
    browser->SaveMarked(browser->currentFolder());
    // In the flat form only the cell with a mark is written, as "name : mark".
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("a.jpg.png : 3\n"));

    // The setting at the moment of writing decides the form: every cell of the folder, mark 0
    // included, folder cells too.
    globals::subdir = true;
    // With subdir now on, reopening saves the flat grid's marks first.
    browser->openfolder(folder());
    waitForLoad(browser);
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("a.jpg.png : 3\nb.png : 0\ns : 0\nx : 0\n"));
    // The recursive grid holds pictures only, c.png coming from s.
    ASSERT_EQ(names(browser).join(u' '), QStringLiteral("a.jpg.png b.png c.png"));
    EXPECT_EQ(browser->pic(1).mark, 3);
    browser->pic(3).mark = 7;
    // Saving the recursive grid writes each picture's line into the marks file of its own folder.
    browser->SaveMarked(browser->currentFolder());
    // The folders s and x got no cell in this grid but are still there: their lines stay.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("a.jpg.png : 3\nb.png : 0\ns : 0\nx : 0\n"));
    EXPECT_EQ(bytesOf(folder(QStringLiteral("s/") + MarksFile::kName)), QByteArray("c.png : 7\n"));
}

TEST_F(FolderLoadTest, OpeningAnotherFolderDuringALoadLeavesTheOldMarksAlone)
{
    for (int i = 0; i < 60; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')));
    text(MarksFile::kName, "p00.png : 4\np59.png : 2\n");
    QDir().mkpath(home.file(QStringLiteral("other")));
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    // Runs one event pass at a time until the first cell exists, so the load is still under way.
    for (int pass = 0; pass < 10000 && browser->bilder() < 1; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(browser->cells().fartThread1->isRunning());
    // Opening another folder mid-load must not write the half-loaded folder's marks.
    browser->openfolder(home.file(QStringLiteral("other")));
    waitForLoad(browser);
    // Both stored lines survive, including p59's for a cell never loaded.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p00.png : 4\np59.png : 2\n"));
    // The load's progress sheet is gone.
    EXPECT_EQ(proggWin::current(), nullptr);
}

// A run shown plainly (a batch, a gallery) keeps its sheet and its Stop while a folder load
// shows and closes its own on the browser.
TEST_F(FolderLoadTest, AFolderLoadDuringARunLeavesTheRunsSheet)
{
    for (int i = 0; i < 12; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')));
    // A run that shows its own progress sheet before the load starts.
    ProgressJob run;
    run.show();
    run.setMaximum(40);
    run.setText(QStringLiteral("3 of 40"));
    proggWin* sheet = run.sheet();
    ASSERT_NE(sheet, nullptr);
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->bilder(), 12);
    // The load must reuse or leave the run's sheet, not close it.
    ASSERT_EQ(run.sheet(), sheet) << "the load closed the run's sheet";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->StaticText2->text(), QStringLiteral("3 of 40"));
    // The sheet's Stop still reaches the run after the load has ended.
    sheet->PushButton1->click();
    EXPECT_TRUE(run.stoping());
    run.close();
    EXPECT_EQ(proggWin::current(), nullptr);
}

TEST_F(FolderLoadTest, StopKeepsTheMarksOfFilesNotLoaded)
{
    // Enough files that the load is still far from the end when Stop is pressed.
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    text(MarksFile::kName, "p000.png : 4\np299.png : 2\n");
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    // One pass of the loop at a time, so the load is caught early.
    for (int pass = 0; pass < 10000 && browser->bilder() < 2; ++pass)
        QCoreApplication::processEvents();
    ASSERT_NE(proggWin::current(), nullptr);
    // Presses Stop on the load's sheet.
    proggWin::current()->PushButton1_Action();
    waitForLoad(browser);
    EXPECT_EQ(ui.beeps, 1);
    const int loaded = browser->bilder();
    // Stopped before the last file, so p299 never got a cell.
    ASSERT_LT(loaded, 299);
    EXPECT_EQ(browser->pic(1).mark, 4);
    EXPECT_EQ(browser->pictureCount(), loaded);
    browser->pic(2).mark = 1;
    // Leaving the folder writes its marks.
    browser->openfolder(QString());
    // p000 and p001 come from the grid; p299's stored line is kept although it got no cell.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p000.png : 4\np001.png : 1\np299.png : 2\n"));
}

TEST_F(FolderLoadTest, OnlyCellsOnScreenAreProducedAndTheCacheSavesDecoding)
{
    for (int i = 0; i < 30; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    // The counter is global, so only the difference from here on counts.
    const int before = thumbnailDecodeCount();
    BrowserWin* browser = load(folder());
    // A cell is produced once any part of it shows in the grid: the rows whose 148-pixel
    // cells reach into the grid's height at the scroll position.
    const int columns = GridGeometry::columns(test::Canvas1(browser)->width());
    const int height = test::Canvas1(browser)->height();
    std::set<int> produced;
    const auto show = [&](int scroll) {
        for (int row = 0; row * columns < 30; ++row) {
            const int top = GridGeometry::kFirstRow + row * GridGeometry::kRowPitch - scroll;
            if (top < height && top + GridGeometry::kCellHeight > 0)
                for (int k = row * columns + 1; k <= std::min(30, (row + 1) * columns); ++k)
                    produced.insert(k);
        }
        return int(produced.size());
    };
    const int firstScreen = show(0);
    // If every cell fit on the first screen, scrolling would test nothing.
    ASSERT_LT(firstScreen, 30);
    // One decode per cell on screen, and none for the rest.
    WAIT_EQ(thumbnailDecodeCount() - before, firstScreen, 5000);
    QThreadPool::globalInstance()->waitForDone();
    DecodePool::shared().waitForDone();
    WAIT_UNTIL(test::ChasingArrows1(browser)->isHidden(), 5000);
    // A decoded thumbnail is written to the cache.
    EXPECT_TRUE(ThumbnailCache::has(folder(QStringLiteral("p00.png"))));
    EXPECT_FALSE(browser->pic(firstScreen + 1).showed);
    test::ScrollBar1(browser)->setValue(GridGeometry::kRowPitch * 2);
    // Scrolled two rows, so the union grows by the rows now shown.
    const int secondScreen = show(GridGeometry::kRowPitch * 2);
    ASSERT_GT(secondScreen, firstScreen);
    WAIT_EQ(thumbnailDecodeCount() - before, secondScreen, 5000);
    EXPECT_TRUE(browser->pic(secondScreen).showed);

    // A second load reads the cached thumbnails; a changed file is decoded again.
    {
        QFile changed(folder(QStringLiteral("p01.png")));
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        // Setting the modification time 5 s ahead makes the cached thumbnail out of date for
        // p01.png alone.
        ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    const int second = thumbnailDecodeCount();
    browser->openfolder(folder());
    waitForLoad(browser);
    QThreadPool::globalInstance()->waitForDone();
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    // Only the changed file is decoded again; every other thumbnail comes from the cache.
    EXPECT_EQ(thumbnailDecodeCount() - second, 1);
}

// The cells of the first screen are on their way while the rest of the folder still loads.
TEST_F(FolderLoadTest, TheFirstScreenIsMadeWhileTheRestOfTheFolderLoads)
{
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    BrowserWin* browser = BrowserWin::instance();
    // The cells any part of which shows at the top of the grid.
    const int columns = GridGeometry::columns(test::Canvas1(browser)->width());
    int firstScreen = 0;
    // Counts cells whose rectangle starts above the grid's bottom edge.
    while (GridGeometry::cellRect(firstScreen + 1, columns).top() < test::Canvas1(browser)->height())
        ++firstScreen;
    ASSERT_LT(firstScreen, 250);
    browser->openfolder(folder());
    // Spins until just past the first screen's cells, while the load is still running.
    for (int pass = 0; pass < 100000 && browser->bilder() <= firstScreen + 1; ++pass)
        QCoreApplication::processEvents();
    ASSERT_NE(proggWin::current(), nullptr) << "the load ended before it could be looked at";
    ASSERT_LT(browser->bilder(), 300);
    // Every first-screen cell is already made during the load.
    for (int k = 1; k <= firstScreen; ++k)
        EXPECT_TRUE(browser->pic(k).showed) << k;
    // The first cell past the screen waits for the load or a scroll.
    EXPECT_FALSE(browser->pic(firstScreen + 1).showed);
    // Stops the rest of the load so the test ends quickly.
    proggWin::current()->PushButton1_Action();
    waitForLoad(browser);
}

TEST_F(FolderLoadTest, DigitKeysMarkTheSelectedPicturesAndDoubleClicksOpen)
{
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.png"));
    QDir().mkpath(folder(QStringLiteral("sub")));
    picture(QStringLiteral("sub/c.png"));
    QStringList opened;
    // The hook records the file instead of opening a viewer.
    BrowserWin::setOpenImage([&](const QString& file) {
        opened << file;
        return true;
    });
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->bilder(), 3);
    // Keys act only while a cell is current; the folder cell takes no mark.
    QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::NoModifier, test::Canvas1(browser)->cellOnScreen(1).center());
    QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::ControlModifier,
                      test::Canvas1(browser)->cellOnScreen(3).center());
    ASSERT_TRUE(browser->pic(1).selected && browser->pic(3).selected);
    browser->activateWindow();       // and only in the front window
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
    // Only a.png takes the mark: b.png is not selected and a folder cell takes none.
    QTest::keyClick(test::Canvas1(browser), Qt::Key_4, Qt::NoModifier);
    EXPECT_EQ(browser->pic(1).mark, 4);
    EXPECT_EQ(browser->pic(2).mark, 0);
    EXPECT_EQ(browser->pic(3).mark, 0);
    browser->EditUnmarkAll_Action();
    EXPECT_EQ(browser->pic(1).mark, 0);

    const QPoint onB = test::Canvas1(browser)->cellOnScreen(2).center();
    QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::NoModifier, onB);
    EXPECT_TRUE(browser->pic(2).selected);
    EXPECT_FALSE(browser->pic(1).selected);
    // A second click on the same cell comes as a double click and opens it through the hook.
    QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::NoModifier, onB);
    EXPECT_EQ(opened, QStringList{folder(QStringLiteral("b.png"))});

    const QPoint onSub = test::Canvas1(browser)->cellOnScreen(3).center();
    QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::NoModifier, onSub);
    // A double click on a folder cell opens that folder in the browser.
    QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::NoModifier, onSub);
    waitForLoad(browser);
    EXPECT_EQ(browser->currentFolder(), folder(QStringLiteral("sub")));
    EXPECT_EQ(browser->bilder(), 1);
    // Sets the hook back so later tests open nothing through it.
    BrowserWin::setOpenImage(nullptr);
}

TEST_F(FolderLoadTest, APictureSavedIntoTheShownFolderBecomesANewCell)
{
    picture(QStringLiteral("a.png"));
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->pictureCount(), 1);
    picture(QStringLiteral("new.png"));
    QImage saved(40, 30, QImage::Format_RGB32);
    saved.fill(Qt::red);
    // Reaches the browser right away: the new cell exists with no wait.
    globals::makeCustomIcon(saved, folder(QStringLiteral("new.png")));
    ASSERT_EQ(browser->bilder(), 2);
    EXPECT_EQ(browser->pic(2).file, folder(QStringLiteral("new.png")));
    EXPECT_TRUE(browser->pic(2).showed);
    EXPECT_EQ(browser->pictureCount(), 2);
    EXPECT_EQ(test::infotext(browser)->text(), QStringLiteral("2 Objects, 2 Images and 0 Folders."));
    // Saved again: the cell is renewed, not added.
    globals::makeCustomIcon(saved, folder(QStringLiteral("new.png")));
    EXPECT_EQ(browser->bilder(), 2);
}

TEST_F(FolderLoadTest, APictureOpenedWhileItsFolderLoadsGetsOneCell)
{
    // As when a launch hands over a folder and one of its pictures together: the viewer's
    // fresh icon reaches the browser before the load has listed the folder.
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.png"));
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    QImage shown(40, 30, QImage::Format_RGB32);
    shown.fill(Qt::red);
    // Comes before the listing has reached b.png.
    globals::makeCustomIcon(shown, folder(QStringLiteral("b.png")));
    waitForLoad(browser);
    // The load finds b.png's cell already there and adds no second one.
    EXPECT_EQ(names(browser), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    EXPECT_EQ(browser->pictureCount(), 2);
}

TEST_F(FolderLoadTest, ClosingTheBrowserDuringALoadUnwindsItAndLeavesTheMarksAlone)
{
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    text(MarksFile::kName, "p000.png : 4\n");
    // QPointer turns null when the window is destroyed.
    QPointer<BrowserWin> browser = BrowserWin::instance();
    browser->openfolder(folder());
    for (int pass = 0; pass < 10000 && browser->bilder() < 2; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(browser->cells().fartThread1->isRunning());
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(browser.isNull());
    EXPECT_EQ(proggWin::current(), nullptr);
    // Nothing is written for a folder whose load was cut short by the close.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p000.png : 4\n"));
    // Extra passes let any leftover queued events run against the destroyed window.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
}

TEST_F(FolderLoadTest, MarksSetDuringALoadAreLaidOverTheStoredOnes)
{
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    text(MarksFile::kName, "p000.png : 4\np001.png : 6\np299.png : 2\n");
    QDir().mkpath(home.file(QStringLiteral("other")));
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    for (int pass = 0; pass < 10000 && browser->bilder() < 2; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(browser->cells().fartThread1->isRunning());
    // Cleared p001 (stored 6), then marked p000 (stored 4) with 7.
    browser->pic(1).selected = true;
    browser->pic(2).selected = true;
    // Cells 1 and 2 are cleared to mark 0, then cell 1 alone gets 7.
    browser->setMark(0);
    browser->pic(2).selected = false;
    browser->setMark(7);
    browser->openfolder(home.file(QStringLiteral("other")));
    waitForLoad(browser);
    // p000 has 7, p001's stored 6 is gone because the user cleared it, and p299's line is kept for
    // a cell never loaded.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p000.png : 7\np299.png : 2\n"));
}

TEST_F(FolderLoadTest, AnUnreadableMarksFileIsNeverReplaced)
{
    picture(QStringLiteral("good.png"));
    picture(QStringLiteral("other.png"));
    text(MarksFile::kName, "good.png : 3\n");
    const QByteArray marks = QFile::encodeName(folder(MarksFile::kName));
    // Mode 0 makes the marks file unreadable, and unwritable too.
    ASSERT_EQ(::chmod(marks.constData(), 0), 0);
    {
        const test::WithoutPermissionOverride asUser;
        // The permission checks below mean something only while this guard is active.
        ASSERT_TRUE(asUser.active());
        BrowserWin* browser = load(folder());
        ASSERT_EQ(names(browser).join(u' '), QStringLiteral("good.png other.png"));
        // The stored 3 cannot be read, so good.png shows no mark.
        EXPECT_EQ(browser->pic(1).mark, 0);
        // Left untouched: nothing of it is lost, nothing is said.
        browser->openfolder(QString());
        // Nothing was marked, so nothing is written and nothing is said.
        EXPECT_EQ(ui.messages.size(), 0u);

        browser->openfolder(folder());
        waitForLoad(browser);
        mark(browser, {QStringLiteral("other.png")}, 5);
        browser->openfolder(QString());
        // A new mark cannot be saved without losing the unread lines, and the user is told once.
        EXPECT_EQ(marksNotSaved(), 1);
    }
    struct stat info {};
    ASSERT_EQ(::stat(marks.constData(), &info), 0);
    // The mode is still 0, so the file was never replaced.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0));
    ::chmod(marks.constData(), 0600);
    // Readable again, the file still holds its original line.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("good.png : 3\n"));
}

TEST_F(FolderLoadTest, MarksSetInAReadOnlyFolderAreReportedOnce)
{
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.png"));
    // A folder where no marks file can be created.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0555), 0);
    {
        const test::WithoutPermissionOverride asUser;
        ASSERT_TRUE(asUser.active());
        BrowserWin* browser = load(folder());
        browser->openfolder(folder()); // nothing marked: nothing to keep, nothing to say
        waitForLoad(browser);
        EXPECT_EQ(ui.messages.size(), 0u);
        mark(browser, {QStringLiteral("a.png"), QStringLiteral("b.png")}, 2);
        browser->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closing after the marks were set gives a single message, not one per save attempt.
        EXPECT_EQ(marksNotSaved(), 1);
        EXPECT_EQ(ui.messages.size(), 1u);
    }
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    EXPECT_FALSE(QFileInfo::exists(folder(MarksFile::kName)));
}

TEST_F(FolderLoadTest, AFolderWithoutMarksGetsNoMarksFile)
{
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("s/b.png"));
    // In neither form does a folder with no marks get a file, the subfolder included.
    for (bool subdir : {false, true}) {
        globals::subdir = subdir;
        BrowserWin* browser = load(folder());
        browser->openfolder(QString());
        EXPECT_FALSE(QFileInfo::exists(folder(MarksFile::kName))) << subdir;
        EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("s/") + MarksFile::kName))) << subdir;
    }
    // A file that is there is still rewritten, to empty when the last mark is gone.
    globals::subdir = false;
    text(MarksFile::kName, "a.png : 3\n");
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->pic(1).mark, 3);
    browser->EditUnmarkAll_Action();
    browser->openfolder(QString());
    // Every mark was cleared, so the existing file is rewritten empty rather than left stale.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray());
}

TEST_F(FolderLoadTest, ARecursiveLoadKeepsTheLinesOfFilesThatGotNoCell)
{
    picture(QStringLiteral("1.png"));
    picture(QStringLiteral("s/2.png"));
    // A .CR2 of text and a broken .png get no cell in a recursive load.
    text(QStringLiteral("s/shot.CR2"), "raw bytes the picture test refuses");
    text(QStringLiteral("s/broken.png"), "not a picture");
    // Lines for the cell-less files, a file that no longer exists, and 2.png.
    text(QStringLiteral("s/") + MarksFile::kName, "shot.CR2 : 4\nbroken.png : 6\ngone.png : 2\n2.png : 1\n");
    globals::subdir = true;
    BrowserWin* browser = load(folder());
    ASSERT_EQ(names(browser).join(u' '), QStringLiteral("1.png 2.png"));
    EXPECT_EQ(browser->pic(2).mark, 1);
    mark(browser, {QStringLiteral("2.png")}, 7);
    browser->openfolder(QString());
    // The grid's cells come first, then the stored lines of files still on disk that got no cell,
    // in stored order; gone.png's line is dropped.
    EXPECT_EQ(bytesOf(folder(QStringLiteral("s/") + MarksFile::kName)),
              QByteArray("2.png : 7\nshot.CR2 : 4\nbroken.png : 6\n"));
    // The top folder had no marks, so no file is made there.
    EXPECT_FALSE(QFileInfo::exists(folder(MarksFile::kName)));
}

TEST_F(FolderLoadTest, NamesHoldingTheSeparatorOrALineEndKeepTheirOwnMarks)
{
    picture(QStringLiteral("x"));
    picture(QStringLiteral("x : 5.png"));
    picture(QStringLiteral("line.png"));
    picture(QStringLiteral("new\nline.png"));
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->bilder(), 4);
    mark(browser, {QStringLiteral("x : 5.png"), QStringLiteral("new\nline.png")}, 2);
    browser->openfolder(folder());
    waitForLoad(browser);
    // The name holding the line end cannot be written as one line and is not written. "x : 5.png"
    // is written whole.
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("x : 5.png : 2\n"));
    QStringList marks;
    for (int i = 1; i <= browser->bilder(); ++i)
        marks << browser->pic(i).name + QStringLiteral("=") + QString::number(browser->pic(i).mark);
    // The line is read back as the name "x : 5.png" with mark 2, leaving the plain x at 0.
    EXPECT_EQ(marks.join(u'|'), QStringLiteral("line.png=0|new\nline.png=0|x=0|x : 5.png=2"));
}

TEST_F(FolderLoadTest, MarksSetWhileTheFolderLoadsOutliveTheStoredOnes)
{
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    text(MarksFile::kName, "p000.png : 4\np001.png : 6\n");
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    for (int pass = 0; pass < 10000 && browser->bilder() < 1; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(browser->cells().fartThread1->isRunning());
    // Marked while the stored marks are still being laid over the cells loaded so far.
    mark(browser, {QStringLiteral("p000.png")}, 7);
    waitForLoad(browser);
    // The mark set during the load wins over the stored 4.
    EXPECT_EQ(browser->pic(1).mark, 7);
    // A cell with no new mark still gets its stored mark.
    EXPECT_EQ(browser->pic(2).mark, 6);
}

TEST_F(FolderLoadTest, StopDuringTheRecursiveCountEndsTheLoad)
{
    picture(QStringLiteral("1.png"));
    picture(QStringLiteral("s/2.png"));
    HeldCount count;
    globals::subdir = true;
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    // The recursive count has begun and is now held.
    WAIT_UNTIL(count.started, 5000);
    // The sheet is up while the tree is still being counted, and its Stop is heard.
    ASSERT_NE(proggWin::current(), nullptr);
    // Stop is pressed while the count is held.
    proggWin::current()->PushButton1_Action();
    WAIT_UNTIL(!browser->cells().fartThread3->isRunning(), 5000);
    // The load ended without waiting for the held count.
    EXPECT_FALSE(count.finished);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(browser->bilder(), 0);
    EXPECT_EQ(test::infotext(browser)->text(), QStringLiteral("0 Objects, 0 Images and 0 Folders."));
    // Lets the held count end; the old counter is still in place until count's destructor runs.
    count.release();
    DecodePool::shared().waitForDone();

    // A count that is let go ends in a full load.
    HeldCount next;
    browser->openfolder(folder());
    WAIT_UNTIL(next.started, 5000);
    next.release();
    waitForLoad(browser);
    EXPECT_EQ(names(browser).join(u' '), QStringLiteral("1.png 2.png"));
    // The count saw the two pictures.
    EXPECT_EQ(browser->cells().fartThread3->antalF, 2);
}

TEST_F(FolderLoadTest, ClosingTheBrowserDuringTheRecursiveCountCancelsIt)
{
    picture(QStringLiteral("s/2.png"));
    HeldCount count;
    globals::subdir = true;
    QPointer<BrowserWin> browser = BrowserWin::instance();
    browser->openfolder(folder());
    WAIT_UNTIL(count.started, 5000);
    // The browser is closed while its count is held.
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(browser.isNull());
    EXPECT_EQ(proggWin::current(), nullptr);
    count.release();
    WAIT_UNTIL(count.finished, 5000);
    // Closing set the cancel flag before the count was let go.
    EXPECT_TRUE(count.cancelledWhenReleased);
}

namespace {

// Holds every worker of the program's decoding pool until released, so that the work a
// test queues stays queued.
class BusyPool {
public:
    // Starts one task per pool thread, each blocking until release. The constructor returns only
    // once every worker is blocked, so any work queued afterwards waits behind them.
    BusyPool()
    {
        DecodePool& pool = DecodePool::shared();
        for (int i = 0; i < pool.threadCount(); ++i) {
            pool.start(batch_, [this] {
                std::unique_lock lock(mutex_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        }
        std::unique_lock lock(mutex_);
        // Waits until every pool thread is inside a held task.
        changed_.wait(lock, [&] { return holding_ == pool.threadCount(); });
    }
    // Releases on scope exit, so a failed assertion cannot leave the pool blocked.
    ~BusyPool() { release(); }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::shared_ptr<DecodePool::Batch> batch_ = DecodePool::shared().newBatch();
    std::mutex mutex_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool released_ = false;
};

} // namespace

// Thumbnails queued for the cells of a folder that is left are never made.
TEST_F(FolderLoadTest, ANewFolderDropsTheThumbnailsQueuedForTheOldOne)
{
    for (int i = 0; i < 30; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    QDir().mkpath(folder(QStringLiteral("empty")));
    BrowserWin* browser = load(folder());
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    // The first screen's thumbnails are all made, so only later decodes count.
    const int before = thumbnailDecodeCount();
    {
        BusyPool busy;
        // Scrolling to the bottom asks for thumbnails that wait behind the held workers.
        test::ScrollBar1(browser)->setValue(test::ScrollBar1(browser)->maximum()); // more rows to produce
        ASSERT_FALSE(test::ChasingArrows1(browser)->isHidden()); // thumbnails are queued
        // The queued thumbnails belong to the folder being left.
        browser->openfolder(folder(QStringLiteral("empty")));
        waitForLoad(browser);
    }
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    // After the workers are freed, none of the queued thumbnails are decoded.
    EXPECT_EQ(thumbnailDecodeCount() - before, 0);
}

// Stop ends a preloading load even while it waits for a worker that does not come back, and
// the thumbnails queued ahead of it are never made.
TEST_F(FolderLoadTest, StopEndsALoadWaitingForAWorkerAndDropsItsQueuedThumbnails)
{
    for (int i = 0; i < 20; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    globals::preload = true;
    const int before = thumbnailDecodeCount();
    BrowserWin* browser = BrowserWin::instance();
    {
        BusyPool busy;
        browser->openfolder(folder());
        // Waits for the load's sheet; with preload on, the load waits on workers that stay held.
        WAIT_UNTIL(proggWin::current() != nullptr, 5000);
        proggWin::current()->PushButton1_Action();
        waitForLoad(browser);
        // Stopped before any cell was made.
        EXPECT_EQ(browser->bilder(), 0);
        EXPECT_EQ(ui.beeps, 1);
    }
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    // None of the preload thumbnails are decoded once the pool is free.
    EXPECT_EQ(thumbnailDecodeCount() - before, 0);
}

namespace {

// Waits until no thumbnail is being made, then answers the cells on screen that do not show
// their thumbnail (placeholder or never asked for).
std::vector<int> greyCellsOnScreen(BrowserWin* browser)
{
    DecodePool::shared().waitForDone();
    // Waits up to 20 s for the cells to have nothing left in production.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->cells().producing() == 0; }, 20000));
    std::vector<int> grey;
    const GridCanvas* grid = test::Canvas1(browser);
    for (int i = 1; i <= browser->bilder(); ++i) {
        // A cell on screen still holding the placeholder picture counts as grey.
        if (grid->isOnScreen(i) && browser->pic(i).picture == CellPictures::placeholder())
            grey.push_back(i);
    }
    return grey;
}

} // namespace

// A thumbnail finds its cell by the file: cells trashed, moved away and renamed while their
// neighbours' thumbnails are being made move the later cells up, and every cell on screen
// still gets its thumbnail.
TEST_F(FolderLoadTest, CellsTrashedMovedAndRenamedWhileThumbnailsAreMadeLeaveNoCellGrey)
{
    for (int i = 0; i < 30; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    const QString elsewhere = home.file(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->bilder(), 30);
    ASSERT_TRUE(greyCellsOnScreen(browser).empty());
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
    {
        BusyPool busy;
        // The last rows come on screen: their thumbnails wait behind the held workers.
        test::ScrollBar1(browser)->setValue(test::ScrollBar1(browser)->maximum());
        // Thumbnails for the last rows are queued and cannot start.
        ASSERT_GT(browser->cells().producing(), 0);

        // The scripted answer confirms the trash prompt.
        ui.messageAnswers = {MessageButton::Action};
        browser->pic(1).selected = true;
        // Trashes p00, so every later cell moves up one.
        browser->deleteFiles();
        // Cell 1 is now p01, moved out of the folder.
        ASSERT_EQ(browser->moveFile(browser->pic(1).file, elsewhere).outcome, FileMoves::Outcome::Moved);
        // The last cell, its thumbnail on the way, is renamed in place.
        const int last = browser->bilder();
        QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::NoModifier,
                          test::Canvas1(browser)->cellOnScreen(last).center());
        // Return on the current cell opens the name field.
        QTest::keyClick(test::Canvas1(browser), Qt::Key_Return);
        ASSERT_FALSE(test::nameField(browser)->isHidden());
        test::nameField(browser)->selectAll();
        QTest::keyClicks(test::nameField(browser), QStringLiteral("renamed.png"));
        QTest::keyClick(test::nameField(browser), Qt::Key_Return);
        ASSERT_EQ(browser->pic(last).file, folder(QStringLiteral("renamed.png")));
        // 30 less the trashed and moved cells.
        ASSERT_EQ(browser->bilder(), 28);
    }
    // Once the workers are freed, every thumbnail reaches the cell of its file, whatever index
    // that cell now has.
    EXPECT_EQ(greyCellsOnScreen(browser), std::vector<int>{});
    EXPECT_FALSE(QFile::exists(folder(QStringLiteral("p00.png"))));
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/p01.png")));
}

// After the trash, the cells that move up onto the screen get their thumbnails without a scroll.
TEST_F(FolderLoadTest, CellsThatMoveOntoTheScreenAfterTheTrashGetTheirThumbnails)
{
    for (int i = 0; i < 20; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    BrowserWin* browser = load(folder());
    ASSERT_TRUE(greyCellsOnScreen(browser).empty());
    // Two rows go: the first screen and the row made with it are gone.
    const int trashed = 2 * test::Canvas1(browser)->columns();
    for (int i = 1; i <= trashed; ++i)
        browser->pic(i).selected = true;
    ui.messageAnswers = {MessageButton::Action};
    browser->deleteFiles();
    ASSERT_EQ(browser->bilder(), 20 - trashed);
    // The cells that moved up onto the screen get thumbnails with no scroll.
    EXPECT_EQ(greyCellsOnScreen(browser), std::vector<int>{});
}

namespace {

// What the cells tell whoever shows them, without a window.
class RecordingView : public BrowserCells::View {
public:
    void showProgress(ProgressJob&) override {}
    // Nothing is on a first screen: thumbnails are made only when asked for.
    GridGeometry::Range firstScreen(int) const override { return {1, 0}; }
    void cellChanged(int i) override { changed.push_back(i); }
    void cellsCleared() override {}
    void cellRemoved(int i) override { removed.push_back(i); }
    void loadEnded() override { ++loads; }
    void countsChanged(int pictures, int folders) override { counts = {pictures, folders}; }
    void producingChanged(bool on) override { producing = on; }

    std::vector<int> changed;
    std::vector<int> removed;
    int loads = 0;
    std::pair<int, int> counts;
    bool producing = false;
};

} // namespace

// The cells without a window: a load fills them and counts them; thumbnails asked for before
// cells are taken away or renamed reach the cells of their files.
TEST_F(FolderLoadTest, TheCellsLoadAndTakeTheirThumbnailsByFileWithoutAWindow)
{
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        picture(QString::fromLatin1(name), QSize(300, 200));
    QDir().mkpath(folder(QStringLiteral("sub")));
    RecordingView view;
    // The cells report to the recording view instead of a window.
    BrowserCells cells(view);
    cells.openfolder(folder());
    WAIT_UNTIL(!cells.loading(), 20000);
    // Five pictures and the folder sub, which comes last by name.
    ASSERT_EQ(cells.bilder(), 6);
    EXPECT_EQ(view.loads, 1);
    EXPECT_EQ(view.counts, std::make_pair(5, 1));
    EXPECT_EQ(cells.pictureCount(), 5);
    EXPECT_EQ(cells.pic(6).name, QStringLiteral("sub"));
    EXPECT_FALSE(cells.produce(6)) << "a folder cell shows its folder picture";
    {
        BusyPool busy;
        // Every picture's thumbnail is queued behind the held workers.
        for (int i = 1; i <= cells.bilder(); ++i)
            cells.produce(i);
        EXPECT_TRUE(view.producing);
        // Removing a.png moves the rest up: b is 1, c is 2, d is 3, e is 4 and sub is 5.
        cells.removeCell(1); // a.png
        EXPECT_EQ(view.removed, std::vector<int>{1});
        EXPECT_EQ(cells.pictureCount(), 4);
        // The file is renamed on disk before its cell is moved to the new name.
        ASSERT_TRUE(QFile::rename(folder(QStringLiteral("c.png")), folder(QStringLiteral("z.png"))));
        // Cell 2 is c.png after the removal.
        cells.moveCell(2, folder(QStringLiteral("z.png")));
        EXPECT_EQ(cells.pic(2).name, QStringLiteral("z.png"));
    }
    DecodePool::shared().waitForDone();
    WAIT_UNTIL(!view.producing, 20000);
    // Cells 1 to 4 are the pictures left, and each holds its own thumbnail.
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(cells.pic(i).picture, CellPictures::placeholder()) << cells.pic(i).name.toStdString();
}
