/*
 * Tests the browser window's layout, scrolling, window lifecycle, mouse and keyboard selection,
 * path popup, folder-list tree, in-place renaming, grid menu and trash. The data is folders of
 * generated 8x8 PNGs in a temporary home. BrowserWinTest installs a FakeCamera as the camera
 * detector for each test and closes the browser and import windows in TearDown.
 * BrowserSelectionTest adds a manual clock so successive clicks never pair into double clicks, a
 * scripted modal ui, and a loaded ten-cell grid that has focus. Tests act through the window's
 * public actions and the widgets the test:: accessors reach, and wait for the loader thread before
 * reading cells.
 */
#include "browser/BrowserWin.h"
#include "browser/FolderList.h"
#include "browser/FolderListRows.h"
#include "tests/support/BrowserControls.h"
#include "browser/GridGeometry.h"
#include "common/Splitter.h"
#include "shell/globals.h"
#include "common/fartThread.h"
#include "import/ImportWin.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/Clock.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"
#include "viewer/OpenViewers.h"
#include "viewer/prevWin.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>

#include <set>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include "platform/runtime/DecodePool.h"
#include "tests/support/Waits.h"

#include <QThreadPool>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// Registers itself as the camera detector when constructed and reports a fixed connection state.
// Destruction waits for both thread pools before unregistering.
class FakeCamera : public CameraDetector {
public:
    explicit FakeCamera(bool connected) : connected_(connected) { setCameraDetector(this); }
    ~FakeCamera() override
    {
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        setCameraDetector(nullptr);
    }
    bool cameraConnected() override { return connected_; }

private:
    bool connected_;
};

class BrowserWinTest : public test::TempHomeTest {
protected:
    // The import window is closed too, since a test with a connected camera opens it.
    void TearDown() override
    {
        if (BrowserWin* browser = BrowserWin::existing()) {
            browser->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (ImportWin* import = ImportWin::existing()) {
            import->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Names are zero-padded to four digits, for example 7 gives "p0007.png". Name order therefore
    // matches the numbers, for up to 9999 pictures.
    void makeFolder(int pictures)
    {
        QDir().mkpath(home.file(QStringLiteral("pics")));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::gray);
        for (int i = 1; i <= pictures; ++i)
            ASSERT_TRUE(image.save(home.file(QStringLiteral("pics/p%1.png").arg(i, 4, 10, QLatin1Char('0')))));
    }

    static void waitForLoad(BrowserWin* browser)
    {
        // Waits up to 10 s for test::loaded to report the grid loaded.
        WAIT_UNTIL(test::loaded(browser), 10000);
    }

    // Disconnected by default, so creating the browser does not bring up the import window.
    FakeCamera camera{false};
};

} // namespace

TEST_F(BrowserWinTest, ResizingKeepsTheFolderListAndStretchesTheGrid)
{
    BrowserWin* browser = BrowserWin::instance();
    QWidget* content = browser->centralWidget();
    // WAIT_EQ lets the first layout settle at 735x405 before the resize.
    WAIT_EQ(content->size(), QSize(735, 405), 5000);
    browser->resize(browser->width() + 100, browser->height() + 50);
    WAIT_EQ(content->width(), 835, 5000);
    // The window grew by 100: the folder list keeps its 247 width while the grid, bar and placard
    // take the extra space, giving 3 columns.
    EXPECT_EQ(test::ListBox1(browser)->width(), 247);
    EXPECT_EQ(test::Canvas1(browser)->geometry(), QRect(261, 43, 559, 397));
    EXPECT_EQ(test::ScrollBar1(browser)->geometry(), QRect(820, 42, 16, 399));
    EXPECT_EQ(test::Placard1(browser)->geometry(), QRect(259, 440, 562, 16));
    EXPECT_EQ(test::PopupMenu1(browser)->width(), 381);
    EXPECT_EQ(test::Canvas1(browser)->columns(), 3);
}

TEST_F(BrowserWinTest, ShrinkingAfterTheSplitterWentRightLeavesNoNegativeWidth)
{
    BrowserWin* browser = BrowserWin::instance();
    WAIT_EQ(browser->centralWidget()->size(), QSize(735, 405), 5000);
    // A 1000-pixel drag is limited, leaving the splitter at x 569.
    test::Splitter1(browser)->dragBy(1000);
    EXPECT_EQ(test::Splitter1(browser)->x(), 569);
    const int chrome = browser->height() - browser->centralWidget()->height();
    // The chrome height is added so the central widget itself becomes 200 high.
    browser->resize(500, 200 + chrome);
    WAIT_EQ(browser->centralWidget()->width(), 500, 5000);
    EXPECT_GE(test::Canvas1(browser)->width(), 0);
    // After shrinking to 500, the splitter is pulled back to end at 350 and the grid ends at 485,
    // so the grid's width is not negative.
    EXPECT_EQ(test::Splitter1(browser)->x() + test::Splitter1(browser)->width(), 350);
    EXPECT_EQ(test::Canvas1(browser)->x() + test::Canvas1(browser)->width(), 485);
}

TEST_F(BrowserWinTest, ScrollingByTheBarAndTheWheel)
{
    makeFolder(30);
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(home.file(QStringLiteral("pics")));
    waitForLoad(browser);
    ASSERT_EQ(browser->bilder(), 30);
    // 30 cells in 3 columns: 10 rows, 10 x 167 + 20 - 349 = 1341.
    EXPECT_EQ(test::ScrollBar1(browser)->maximum(), 1341);
    test::ScrollBar1(browser)->setValue(100);
    // Cell 1 sits 20 pixels below the grid's top, less the scroll value.
    EXPECT_EQ(test::Canvas1(browser)->cellOnScreen(1).top(), 20 - 100);
    // One wheel notch down (angle delta -120) is sent straight to the grid.
    QWheelEvent down(QPointF(50, 50), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(test::Canvas1(browser), &down);
    EXPECT_EQ(test::ScrollBar1(browser)->value(), 120);
}

TEST_F(BrowserWinTest, ClosingAndReopeningGivesAFreshEmptyBrowserAndChecksForACameraAgain)
{
    makeFolder(3);
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(home.file(QStringLiteral("pics")));
    waitForLoad(browser);
    EXPECT_EQ(browser->pictureCount(), 3);
    browser->close();
    // The flush destroys the closed window, so existing() reports none and instance() builds a new
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BrowserWin::existing(), nullptr);

    // Replaces the fixture's detector with one reporting a camera, before the new browser is made.
    FakeCamera attached(true);
    BrowserWin* fresh = BrowserWin::instance();
    EXPECT_EQ(fresh->bilder(), 0);
    EXPECT_EQ(fresh->pictureCount(), 0);
    EXPECT_TRUE(fresh->currentFolder().isEmpty());
    // A browser made while a camera is connected brings up the import window.
    WAIT_UNTIL(ImportWin::existing() && ImportWin::existing()->isVisible(), 5000);
    EXPECT_EQ(ImportWin::existing()->windowTitle(), QStringLiteral("Import"));
}

TEST_F(BrowserWinTest, AResizeStormDuringALoadEndsInOneConsistentColumnCount)
{
    makeFolder(500);
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(home.file(QStringLiteral("pics")));
    const int chrome = browser->height() - browser->centralWidget()->height();
    // Resizes on every pass while the loader runs, with widths cycling through 600 to 1299 in
    // steps of 37 modulo 700. The 100000-step bound stops it if the load never ends.
    for (int step = 0; browser->cells().fartThread1->isRunning() && step < 100000; ++step) {
        browser->resize(600 + (step * 37) % 700, 405 + chrome);
        QCoreApplication::processEvents();
    }
    waitForLoad(browser);
    // Settles on a fixed width once loaded. The column count and scroll maximum must then match
    // what GridGeometry computes from the final size, and every one of the 500 cells must be
    // visible.
    browser->resize(900, 405 + chrome);
    QCoreApplication::processEvents();
    ASSERT_EQ(browser->bilder(), 500);
    EXPECT_EQ(test::Canvas1(browser)->columns(), GridGeometry::columns(test::Canvas1(browser)->width()));
    const int rows = GridGeometry::rows(500, test::Canvas1(browser)->columns());
    EXPECT_EQ(test::ScrollBar1(browser)->maximum(), GridGeometry::scrollMaximum(rows, 128, test::ScrollBar1(browser)->height()));
    for (int i = 1; i <= 500; ++i)
        ASSERT_TRUE(browser->pic(i).visible) << i;
}

namespace {

// A browser showing `pictures` pictures and the folders Photos/Summer/Photos beside them, in
// front, with the grid's keyboard focus.
class BrowserSelectionTest : public BrowserWinTest {
protected:
    void SetUp() override
    {
        // The clock is installed before the browser exists, so all timing inside the browser reads
        // ticks.
        setClock(&ticks);
        makeFolder(9);
        ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("pics/Photos/Summer/Photos"))));
        browser = BrowserWin::instance();
        // Listfolder fills the path popup and openfolder loads the grid. Nine pictures followed by
        // the Photos folder give ten cells in 3 columns: rows 1-3, 4-6, 7-9 and 10.
        browser->Listfolder(pics());
        browser->openfolder(pics());
        waitForLoad(browser);
        // The load's progress sheet took the front for a while.
        browser->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
        ASSERT_EQ(browser->bilder(), 10); // p0001 to p0009, then Photos
        ASSERT_EQ(test::Canvas1(browser)->columns(), 3);
    }

    QString pics() const { return home.file(QStringLiteral("pics")); }

    // The windows are closed first, while the manual clock is still installed, and only then is
    // the clock removed.
    void TearDown() override
    {
        BrowserWinTest::TearDown();
        setClock(nullptr);
    }

    // Each click comes well after the one before, so no two make a double click.
    void click(int cell, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        // 100 ticks pass before each press, so no two clicks fall within the double-click
        // interval.
        ticks.advance(100);
        press(cell, mods, button);
    }

    void doubleClick(int cell)
    {
        click(cell);
        // The second press comes without advancing the clock, so it pairs with the first into a
        // double click.
        press(cell, Qt::NoModifier, Qt::LeftButton);
    }

    void press(int cell, Qt::KeyboardModifiers mods, Qt::MouseButton button)
    {
        // Cell 0 means the point (5,5), which the tests use as the empty grid.
        const QPoint at = cell == 0 ? QPoint(5, 5) : test::Canvas1(browser)->cellOnScreen(cell).center();
        QTest::mouseClick(test::Canvas1(browser), button, mods, at);
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Keys go to whichever widget has focus, which is the name field while a rename is open.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(k), mods);
    }

    std::set<int> selected() const
    {
        std::set<int> cells;
        for (int i = 1; i <= browser->bilder(); ++i)
            if (browser->pic(i).selected)
                cells.insert(i);
        return cells;
    }

    // The "kind" property on ContextualMenu1; a test resets it to 0 before checking that nothing
    // set it.
    int menuKind() const { return test::ContextualMenu1(browser)->property("kind").toInt(); }

    ManualClock ticks;
    test::ScriptedModalUi ui;
    BrowserWin* browser = nullptr;
};

} // namespace

TEST_F(BrowserSelectionTest, AShiftClickAfterAPressOnTheEmptyGridSelectsOnlyTheCell)
{
    click(2);
    // A press on the empty grid clears the current cell, so the following shift-click has no
    // starting point and selects only 6.
    click(0);
    EXPECT_EQ(browser->lastSelPic(), 0);
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::set<int>{6}));
    click(2, Qt::ControlModifier);
    click(9, Qt::ControlModifier);
    click(7, Qt::ControlModifier);
    // The second ctrl-click on 7 unselects it again. The shift-click on 4 then adds 3 and 4 to the
    // ctrl-selected 2, 6 and 9.
    click(7, Qt::ControlModifier);
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::set<int>{2, 3, 4, 6, 9}));
    // The same after another folder was shown: nothing of the old grid is a starting point.
    browser->openfolder(pics());
    waitForLoad(browser);
    click(8, Qt::ShiftModifier);
    EXPECT_EQ(selected(), std::set<int>{8});
}

TEST_F(BrowserSelectionTest, ACtrlClickOnTheOnlySelectedCellKeepsItCurrentButUnselected)
{
    click(5);
    // The ctrl-click empties the selection but 5 remains current. Return therefore opens no name
    // field, and Up moves one row of three, from 5 to 2.
    click(5, Qt::ControlModifier);
    EXPECT_EQ(selected(), std::set<int>{});
    EXPECT_EQ(browser->lastSelPic(), 5);
    key(Qt::Key_Return);
    EXPECT_TRUE(test::nameField(browser)->isHidden());
    key(Qt::Key_Up);
    EXPECT_EQ(browser->lastSelPic(), 2);
    EXPECT_EQ(selected(), std::set<int>{2});
}

TEST_F(BrowserSelectionTest, ArrowsMoveWithoutWrappingAndScrollTheCellIntoView)
{
    click(8);
    // Cell 8 is in the last full row and no cell 11 exists below it, so Down leaves 8 current.
    key(Qt::Key_Down);
    EXPECT_EQ(browser->lastSelPic(), 8);
    key(Qt::Key_Right);
    // Right steps by index, 8 to 9 to 10, and stops at the last cell on the third press.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(browser->lastSelPic(), 10);
    EXPECT_EQ(selected(), std::set<int>{10});
    // Row 4, its top at 521, ends 19 pixels above the grid's lower edge, as far as the bar goes.
    EXPECT_EQ(test::ScrollBar1(browser)->value(),
              std::min(521 + 148 + 19 - test::Canvas1(browser)->height(), test::ScrollBar1(browser)->maximum()));
    EXPECT_GT(test::ScrollBar1(browser)->value(), 300);
    // Up from 10 goes 7, 4, 1, and the fourth press stays on 1.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(browser->lastSelPic(), 1);
    EXPECT_EQ(test::ScrollBar1(browser)->value(), 1);
    // Escape clears the current cell, so the following Right has nothing to move from and selects
    // nothing.
    key(Qt::Key_Escape);
    EXPECT_EQ(browser->lastSelPic(), 0);
    key(Qt::Key_Right);
    EXPECT_EQ(selected(), std::set<int>{});
}

TEST_F(BrowserSelectionTest, TabStaysInTheGrid)
{
    click(1);
    ASSERT_EQ(QApplication::focusWidget(), test::Canvas1(browser));
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), test::Canvas1(browser));
}

TEST_F(BrowserSelectionTest, ADigitMarksTheSelectedPicturesButNotFolders)
{
    ASSERT_TRUE(browser->pic(10).folder);
    click(10);
    click(3, Qt::ControlModifier);
    // Digit '5' marks the selected picture 3 only: the selected folder 10 and the unselected 2
    // keep mark 0.
    QTest::keyClick(test::Canvas1(browser), '5');
    EXPECT_EQ(browser->pic(10).mark, 0);
    EXPECT_EQ(browser->pic(3).mark, 5);
    EXPECT_EQ(browser->pic(2).mark, 0);
}

TEST_F(BrowserSelectionTest, ContextualPressesOnTheEmptyGrid)
{
    click(2);
    click(3, Qt::ControlModifier);
    // A right press on the empty grid brings up kind 1 and keeps the existing selection.
    click(0, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(menuKind(), 1);
    EXPECT_EQ(selected(), (std::set<int>{2, 3}));
    click(0);
    // A meta-click on the empty grid, after a plain click, brings up kind 2.
    click(0, Qt::MetaModifier);
    EXPECT_EQ(menuKind(), 2);

    test::ContextualMenu1(browser)->setProperty("kind", 0);
    // With no folder shown, a right press sets no kind, so the reset 0 remains.
    browser->openfolder(QString());
    click(0, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(menuKind(), 0);
}

TEST_F(BrowserSelectionTest, ADoubleClickOnAFolderCellShowsItAndItsPath)
{
    doubleClick(10);
    EXPECT_EQ(browser->currentFolder(), pics() + "/Photos");
    EXPECT_EQ(test::PopupMenu1(browser)->currentText(), QStringLiteral("Photos"));
    // The load the double click started is waited out before TearDown closes the window.
    waitForLoad(browser);
}

TEST_F(BrowserSelectionTest, ThePathPopupOpensByRowAndTheUpButtonGoesOneUp)
{
    const QString deepest = pics() + "/Photos/Summer/Photos";
    browser->Listfolder(deepest);
    browser->openfolder(deepest);
    waitForLoad(browser);
    // The popup's last row is the deepest folder. Activating it keeps the folder, and rows - 3 is
    // two levels up, pics/Photos.
    const int rows = test::PopupMenu1(browser)->count();
    ASSERT_EQ(test::PopupMenu1(browser)->itemText(rows - 1), QStringLiteral("Photos"));
    emit test::PopupMenu1(browser)->activated(rows - 1);
    EXPECT_EQ(browser->currentFolder(), deepest);
    emit test::PopupMenu1(browser)->activated(rows - 3);
    waitForLoad(browser);
    EXPECT_EQ(browser->currentFolder(), pics() + "/Photos");
    // Going up two levels drops the two deeper rows, and the new last row is current.
    EXPECT_EQ(test::PopupMenu1(browser)->count(), rows - 2);
    EXPECT_EQ(test::PopupMenu1(browser)->currentIndex(), rows - 3);
    test::BevelButton1(browser)->click();
    waitForLoad(browser);
    EXPECT_EQ(browser->currentFolder(), pics());

    // The popup is set to the root alone without loading it. The up button then changes nothing:
    // the shown folder stays pics and the popup keeps its single "/" row.
    browser->Listfolder(QStringLiteral("/"));
    EXPECT_EQ(test::PopupMenu1(browser)->count(), 1);
    test::BevelButton1(browser)->click();
    EXPECT_EQ(browser->currentFolder(), pics());
    EXPECT_EQ(test::PopupMenu1(browser)->itemText(0), QStringLiteral("/"));
}

TEST_F(BrowserSelectionTest, TheFolderListWalksDownAndReportsAFolderThatIsGone)
{
    QTreeWidgetItem* homeRow = nullptr;
    // Scans the top-level rows for the home folder; the first top-level row must be the root.
    for (int i = 0; i < test::ListBox1(browser)->topLevelItemCount(); ++i)
        if (test::ListBox1(browser)->topLevelItem(i)->text(1) == QDir::cleanPath(home.path()))
            homeRow = test::ListBox1(browser)->topLevelItem(i);
    ASSERT_NE(homeRow, nullptr);
    EXPECT_EQ(test::ListBox1(browser)->topLevelItem(0)->text(1), QStringLiteral("/"));
    // The rows come from the listing worker, after the expansion.
    test::ListBox1(browser)->expandItem(homeRow);
    // Rows arrive later from the listing worker, so the test waits for children instead of reading
    // them right after expandItem.
    ASSERT_TRUE(QTest::qWaitFor([&] { return homeRow->childCount() > 0; }, 10000));
    QTreeWidgetItem* picsRow = nullptr;
    for (int i = 0; i < homeRow->childCount(); ++i)
        if (homeRow->child(i)->text(1) == pics())
            picsRow = homeRow->child(i);
    ASSERT_NE(picsRow, nullptr);
    test::ListBox1(browser)->expandItem(picsRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picsRow->childCount() > 0; }, 10000));
    ASSERT_EQ(picsRow->child(0)->text(0), QStringLiteral("p0001.png"));
    // The nine pictures come first and the Photos folder is the tenth child, index 9.
    ASSERT_EQ(picsRow->child(9)->text(1), pics() + "/Photos");

    QTreeWidgetItem* photosRow = picsRow->child(9);
    ASSERT_TRUE(QDir(pics() + "/Photos").removeRecursively());
    // Photos was deleted after its row was made, so its listing fails: one "Filesystem error." and
    // no children.
    test::ListBox1(browser)->expandItem(photosRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.messages.empty(); }, 10000));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Filesystem error."));
    EXPECT_EQ(photosRow->childCount(), 0);

    // Collapsed and expanded again, a row is read afresh.
    ASSERT_TRUE(QDir().mkpath(pics() + "/Photos"));
    ASSERT_TRUE(QFile(pics() + "/p0001.png").copy(pics() + "/Photos/new.png"));
    test::ListBox1(browser)->collapseItem(photosRow);
    // Collapsing then expanding lists the folder again, now with one file. The single earlier
    // message stays the only one.
    test::ListBox1(browser)->expandItem(photosRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return photosRow->childCount() > 0; }, 10000));
    EXPECT_EQ(photosRow->childCount(), 1);
    EXPECT_EQ(photosRow->child(0)->text(1), pics() + "/Photos/new.png");
    EXPECT_EQ(ui.messages.size(), 1u);
}

// The tree's "*" expands every row under the current one, file rows too, and each expansion
// lists its folder on the worker: failures landing one by one must make one report, and a
// file is never listed.
TEST_F(BrowserSelectionTest, ExpandingAllRowsOfAFolderWhoseListingsFailReportsOnce)
{
    // With four more folders, pics lists 9 pictures plus Photos and A to D, hence 14 child rows.
    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_TRUE(QDir().mkpath(pics() + "/" + name));
    QTreeWidget* list = test::ListBox1(browser);
    auto* picsRow = new QTreeWidgetItem({QStringLiteral("pics"), pics()});
    picsRow->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    list->addTopLevelItem(picsRow);
    list->expandItem(picsRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picsRow->childCount() == 14; }, 10000));

    const QString sentinel = home.path();
    auto asked = std::make_shared<QStringList>();
    // The replacement lister records every folder asked and succeeds only for the sentinel, so
    // every listing the "*" expansion triggers fails.
    FolderListRows::setLister([asked, sentinel](const QString& folder, std::vector<FolderList::Row>& rows) {
        asked->append(folder);
        return folder == sentinel && FolderList::childRows(folder, rows);
    });
    // The scope guard puts back the default lister even if an assertion leaves the test early.
    const auto restore = qScopeGuard([] { FolderListRows::setLister(nullptr); });
    list->setCurrentItem(picsRow);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Asterisk);
    // The listing worker lists in the order asked: once a later listing has landed, so have
    // the failed ones.
    auto* sentinelRow = new QTreeWidgetItem({QStringLiteral("home"), sentinel});
    list->addTopLevelItem(sentinelRow);
    QCoreApplication::processEvents();
    list->expandItem(sentinelRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinelRow->childCount() > 0; }, 10000));
    // A few more event passes deliver whatever is still queued after the sentinel's rows appear.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    asked->removeAll(sentinel);
    asked->sort();
    // Only the five folder rows were listed, none of the file rows. The five failures produced a
    // single message.
    EXPECT_EQ(*asked, (QStringList{pics() + "/A", pics() + "/B", pics() + "/C", pics() + "/D", pics() + "/Photos"}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Filesystem error."));
}

TEST_F(BrowserSelectionTest, RenamingInPlaceRenamesEverywhere)
{
    const QString oldPath = pics() + "/p0002.png";
    // Opens a viewer on the picture. Its zoom is captured now because the renamed title must
    // repeat it.
    globals::showPicture(QImage(), oldPath);
    ASSERT_FALSE(globals::openPrevWins.isEmpty());
    QPointer<prevWin> viewer = globals::openPrevWins.last();
    const QString zoom = QString::number(viewer->ZoomPercent);
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
    // A folder-list row for the old path, so the rename can be seen updating it.
    test::ListBox1(browser)->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("p0002.png"), oldPath}));

    click(2); // p0002.png
    key(Qt::Key_Return);
    ASSERT_FALSE(test::nameField(browser)->isHidden());
    EXPECT_EQ(test::nameField(browser)->selectedText(), QStringLiteral("p0002.png"));

    // An existing name: error 12, the field stays for another try.
    QTest::keyClicks(test::nameField(browser), QStringLiteral("p0003.png"));
    key(Qt::Key_Return);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("File already exists."));
    EXPECT_FALSE(test::nameField(browser)->isHidden());
    EXPECT_EQ(browser->pic(2).name, QStringLiteral("p0002.png"));

    test::nameField(browser)->selectAll();
    QTest::keyClicks(test::nameField(browser), QStringLiteral("b.png"));
    key(Qt::Key_Return);
    const QString newPath = pics() + "/b.png";
    EXPECT_TRUE(test::nameField(browser)->isHidden());
    EXPECT_TRUE(QFileInfo::exists(newPath));
    EXPECT_FALSE(QFileInfo::exists(oldPath));
    EXPECT_EQ(browser->pic(2).name, QStringLiteral("b.png"));
    EXPECT_EQ(browser->pic(2).file, newPath);
    // The last top-level row is the one added above.
    const QTreeWidgetItem* row = test::ListBox1(browser)->topLevelItem(test::ListBox1(browser)->topLevelItemCount() - 1);
    EXPECT_EQ(row->text(0), QStringLiteral("b.png"));
    EXPECT_EQ(row->text(1), newPath);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->file, newPath);
    // The viewer's title is the new name followed by the zoom percent, for example "b.png (100%)"
    // when the zoom is 100.
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("b.png (") + zoom + QStringLiteral("%)"));
    viewer->close();
}

TEST_F(BrowserSelectionTest, EscapeAndADeselectingClickCloseTheFieldUnrenamed)
{
    click(2);
    key(Qt::Key_Return);
    QTest::keyClicks(test::nameField(browser), QStringLiteral("x.png"));
    // Escape closes the field without renaming and keeps cell 2 selected.
    key(Qt::Key_Escape);
    EXPECT_TRUE(test::nameField(browser)->isHidden());
    EXPECT_EQ(browser->pic(2).name, QStringLiteral("p0002.png"));
    EXPECT_EQ(selected(), std::set<int>{2});

    key(Qt::Key_Return);
    ASSERT_FALSE(test::nameField(browser)->isHidden());
    // A press on the empty grid closes the reopened field unrenamed and gives focus back to the
    // grid.
    click(0);
    EXPECT_TRUE(test::nameField(browser)->isHidden());
    EXPECT_TRUE(QFileInfo::exists(pics() + "/p0002.png"));
    EXPECT_EQ(QApplication::focusWidget(), test::Canvas1(browser));
}

TEST_F(BrowserSelectionTest, ARefusedRenameChangesNoLabelAndSaysSo)
{
    click(2);
    key(Qt::Key_Return);
    test::nameField(browser)->selectAll();
    QTest::keyClicks(test::nameField(browser), QStringLiteral("b.png"));
    // Read and execute only on pics, so the rename inside the scope below cannot change the
    // folder.
    ASSERT_TRUE(QFile::setPermissions(pics(), QFile::ReadOwner | QFile::ExeOwner));
    {
        test::WithoutPermissionOverride asUser;
        key(Qt::Key_Return);
    }
    // Write access is restored before any assertion, so a failed one leaves the folder writable.
    QFile::setPermissions(pics(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Volume is locked."));
    EXPECT_FALSE(test::nameField(browser)->isHidden());
    EXPECT_EQ(browser->pic(2).name, QStringLiteral("p0002.png"));
    EXPECT_EQ(browser->pic(2).file, pics() + "/p0002.png");
    EXPECT_TRUE(QFileInfo::exists(pics() + "/p0002.png"));
}

TEST_F(BrowserSelectionTest, TheGridMenuComesUpPerClickAndActsOnTheChosenRow)
{
    const QString editor = home.file(QStringLiteral("paint"));
    QFile(editor).open(QIODevice::WriteOnly);
    const QString kept = globals::mEditAppPath;
    globals::mEditAppPath = editor;
    click(2);
    click(4, Qt::ControlModifier);
    ui.menuAnswers = {QStringLiteral("Reveal in Finder")};
    // The right-click lands on 4, which is already selected, so the chosen row acts on both
    // selected files.
    click(4, Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(ui.poppedMenus.size(), 1u);
    // With an editor present the picture menu has 13 rows, the editor's being the third; without
    // one it has 12.
    EXPECT_EQ(ui.poppedMenus.back().size(), 13);
    EXPECT_EQ(ui.poppedMenus.back().at(2), QStringLiteral("Open with paint"));
    ASSERT_EQ(ui.shownInFileManager.size(), 1u);
    EXPECT_EQ(ui.shownInFileManager.back(), (QStringList{browser->pic(2).file, browser->pic(4).file}));

    ui.menuAnswers = {QStringLiteral("Open with paint")};
    click(4, Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(ui.startedPrograms.size(), 1u);
    EXPECT_EQ(ui.startedPrograms.back(), (QStringList{editor, browser->pic(2).file, browser->pic(4).file}));

    // Without an editor the row is left out; on the empty grid the folder's form comes up.
    globals::mEditAppPath = kept;
    click(0);
    click(0, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(ui.poppedMenus.back(),
              (QStringList{"Batch", "Image Index", "Web Gallery", "Slide Show"}));
    click(3);
    click(3, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(ui.poppedMenus.back().size(), 12);
    EXPECT_FALSE(ui.poppedMenus.back().join(' ').contains(QStringLiteral("Open with")));
    EXPECT_EQ(ui.unscripted, 0);
}

TEST_F(BrowserSelectionTest, TheTrashTakesTheSelectedCellsAndTheRestCloseUp)
{
    click(3);
    click(5, Qt::ControlModifier);
    const QString third = browser->pic(3).file;
    const QString fifth = browser->pic(5).file;
    const QString fourth = browser->pic(4).file;
    const QString sixth = browser->pic(6).file;
    // Cancel changes nothing.
    ui.messageAnswers = {MessageButton::Cancel};
    // Cancel keeps all ten cells and every file.
    browser->deleteFiles();
    EXPECT_EQ(browser->bilder(), 10);
    EXPECT_TRUE(QFile::exists(third));

    ui.messageAnswers = {MessageButton::Action};
    // Cells 3 and 5 go and the rest close up: the former 4 becomes 3 and the former 6 becomes 4.
    // This leaves 8 cells, 7 of them pictures and 1 the folder.
    browser->deleteFiles();
    EXPECT_EQ(browser->bilder(), 8);
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_FALSE(QFile::exists(fifth));
    EXPECT_EQ(browser->pic(3).file, fourth);
    EXPECT_EQ(browser->pic(4).file, sixth);
    EXPECT_EQ(browser->pictureCount(), 7);
    EXPECT_EQ(browser->folderCount(), 1);
    // Trashed files land under data/Trash/files in the temporary home.
    const QString trash = home.file(QStringLiteral("data/Trash/files"));
    EXPECT_TRUE(QFile::exists(trash + "/p0003.png"));
    EXPECT_TRUE(QFile::exists(trash + "/p0005.png"));
    for (int i = 1; i <= browser->bilder(); ++i)
        EXPECT_FALSE(browser->pic(i).file.isEmpty()) << i;
    // Two messages, one per trash question, and no error.
    EXPECT_EQ(ui.count(QStringLiteral("message")), 2);
}

TEST_F(BrowserSelectionTest, TrashingACellWhoseFileHasGoneTakesTheCellAwayWithoutAnError)
{
    click(2);
    click(3, Qt::ControlModifier);
    const QString second = browser->pic(2).file;
    const QString third = browser->pic(3).file;
    const QString fourth = browser->pic(4).file;
    // Cell 2's file is removed before trashing. Both cells still go, and the counts drop exactly
    // as if it had been trashed.
    ASSERT_TRUE(QFile::remove(second));
    ui.messageAnswers = {MessageButton::Action};
    browser->deleteFiles();
    EXPECT_EQ(browser->bilder(), 8);
    EXPECT_EQ(browser->pic(2).file, fourth);
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_EQ(browser->pictureCount(), 7);
    EXPECT_TRUE(test::infotext(browser)->text().startsWith(QStringLiteral("8 Objects, 7 Images")));
    // The question only: nothing was refused.
    EXPECT_EQ(ui.count(QStringLiteral("message")), 1);
}

TEST_F(BrowserSelectionTest, ARefusedTrashKeepsItsCellAndSaysSoOnce)
{
    click(2);
    click(3, Qt::ControlModifier);
    const QString second = browser->pic(2).file;
    ui.messageAnswers = {MessageButton::Action};
    {
        test::WithoutPermissionOverride user;
        ASSERT_TRUE(user.active());
        // pics is locked to read and execute inside the scope, so neither selected file can be
        // moved out of it.
        ASSERT_TRUE(QFile::setPermissions(pics(), QFile::ReadOwner | QFile::ExeOwner));
        browser->deleteFiles();
        QFile::setPermissions(pics(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Both refused cells stay, so there are still 10 cells and 9 pictures.
    EXPECT_EQ(browser->bilder(), 10);
    EXPECT_EQ(browser->pic(2).file, second);
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(browser->pictureCount(), 9);
    // The question, then one error for both refused files: the folder is locked.
    EXPECT_EQ(ui.count(QStringLiteral("message")), 2);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].message, QStringLiteral("Volume is locked."));
}
