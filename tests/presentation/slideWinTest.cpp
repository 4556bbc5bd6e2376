/*
 * Drives the full-screen slide window through a fake browser source, a fader that records each
 * call with the window's state, and a decoder chosen per test. SetUp installs these hooks and
 * TearDown removes them, so no window or hook outlives a test. Each test opens the show through a
 * global entry point, then steps it with keys, clicks, timer signals or direct calls. It then
 * checks the current cell, the size of the picture on screen and the exact fader sequence. Some
 * tests hold decodes back so that the order in which pictures arrive is chosen by the test.
 */
#include "presentation/slideWin.h"
#include "presentation/slideWinFader.h"
#include "presentation/slideWinLayout.h"
#include "shell/Menu.h"
#include "shell/WorkBehindSheet.h"

#include "tests/support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kelvara;

namespace {

// Cells are numbered from 1 by the window, so each accessor reads element i - 1; at() throws on a
// number outside 1..size.
class FakeCells : public SourceCells {
public:
    std::vector<SourceItem> cells;
    int pictureCount() const override { return 0; }
    int bilder() const override { return int(cells.size()); }
    QString cellFile(int i) const override { return cells.at(std::size_t(i - 1)).file; }
    bool cellIsFolder(int i) const override { return cells.at(std::size_t(i - 1)).folder; }
    int cellMark(int) const override { return 0; }
};

// Records each fader call with the full-screen window's state at that moment.
class RecordingFader : public ScreenFader {
public:
    // Each entry is "method:state", for example "fadeOut:none" when the fader is asked before any
    // window exists.
    std::vector<std::string> calls;
    void fadeOut() override { record("fadeOut"); }
    void blackNow() override { record("blackNow"); }
    void fadeIn() override { record("fadeIn"); }
    void clearNow() override { record("clearNow"); }

private:
    void record(const char* what)
    {
        // The state is read at the moment of the call: "none" without a window, "closed" when it
        // exists but is hidden, and "shown" otherwise.
        slideWin* w = slideWin::existing();
        const char* state = !w ? "none" : w->isVisible() ? "shown" : "closed";
        calls.push_back(std::string(what) + ":" + state);
    }
};

// Opening fades out before the window exists, then clears once it is shown; an end adds blackNow
// while still shown and fadeIn only after it is hidden.
const std::vector<std::string> opening = {"fadeOut:none", "clearNow:shown"};
const std::vector<std::string> openAndEnd = {"fadeOut:none", "clearNow:shown", "blackNow:shown", "fadeIn:closed"};

class slideWinTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        setScreenFader(&fader);
        // Returned through a lambda so the window reads browser.cells at the moment it asks, not
        // when the hook is set.
        setSourceCells([this] { return &browser; });
        // Tests set `modifiers` and then call ActionTimer_Action to simulate one poll with those
        // keys held.
        slideWin::setModifierSource([this] { return modifiers; });
        // The line edit stands in for the browser grid, so its focus policy shows whether the show
        // took focus away and gave it back.
        slideWin::setBrowserGrid([this]() -> QWidget* { return &grid; });
        // Decoded at once, so each step shows its picture before it returns.
        slideWin::setDecoder([](const QString& file, QSize window, std::function<void(QImage)> done) {
            // Decoding runs synchronously, so a step's picture is on screen, or the show has
            // ended, before the step returns.
            done(slideWin::loadPicture(file, window));
        });
        // A known policy to expect back after the show has set the grid to NoFocus.
        grid.setFocusPolicy(Qt::StrongFocus);
        folder = home.file("pictures");
        QDir().mkpath(folder);
        // The sub directory serves as a folder cell, and as a path that loadPicture cannot decode.
        QDir().mkpath(folder + "/sub");
    }
    void TearDown() override
    {
        // A window still open is deleted here; its destructor is expected to pop the blank cursor,
        // which the check below relies on.
        delete slideWin::existing();
        // Windows ended by the show are removed with deleteLater, so posted deletes are flushed
        // before the hooks go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setScreenFader(nullptr);
        setSourceCells(nullptr);
        slideWin::setModifierSource(nullptr);
        slideWin::setBrowserGrid(nullptr);
        slideWin::setDecoder(nullptr);
        // However the window ended, the blank cursor is gone; cleared anyway, so that a
        // leak fails this test and not the next.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the blank cursor was left set";
        // Pops every remaining override cursor so a leak reported here cannot spill into the next
        // test.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    // A picture whose size tells it apart.
    QString picture(const QString& name, int width, int height)
    {
        // All pictures are plain red, so their size is what tells them apart on screen.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = folder + "/" + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString damaged(const QString& name)
    {
        const QString path = folder + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // A few header bytes followed by text: the file exists under a picture name but does not
        // decode.
        file.write("\xFF\xD8\xFF\xE0 not really a JPEG");
        return path;
    }
    slideWin* open()
    {
        // Opens through the same global call the application uses, so the fader sees the real
        // opening sequence.
        globals::fadeSlideWin();
        return slideWin::existing();
    }
    static void key(slideWin* w, Qt::Key k) { QTest::keyClick(w, k); }
    // The size of the picture shown now.
    static QSize shown(slideWin* w) { return w->pictureRect().size(); }
    // Counts both a deleted window and one that is only hidden.
    bool closed() { return !slideWin::existing() || !slideWin::existing()->isVisible(); }

    RecordingFader fader;
    FakeCells browser;
    QLineEdit grid;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString folder;
};

// After opening, nothing has been stepped yet: current is 0, llop is on and the backdrop is black.
TEST_F(slideWinTest, OpeningFadesOutShowsAndRestoresAndCoversTheScreen)
{
    slideWin* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fader.calls, opening);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(w->llop);
    EXPECT_EQ(w->current, 0);
    EXPECT_EQ(w->backColor(), QColor(Qt::black));
}

TEST_F(slideWinTest, EveryEndIsBlackCloseFadeInOnce)
{
    const QString a = picture("a.png", 40, 30);
    // Every way of ending must produce exactly the openAndEnd sequence, once, and leave no cursor
    // set.
    const std::vector<std::pair<const char*, std::function<void(slideWinTest&, slideWin*)>>> ends = {
        {"Escape", [](slideWinTest&, slideWin* w) { key(w, Qt::Key_Escape); }},
        {"Close", [](slideWinTest&, slideWin* w) {
             QApplication::setActiveWindow(w);
             Menu::instance().dispatch("FileClose");
         }},
        {"menu action", [](slideWinTest&, slideWin* w) { w->MenuAction("FileClose", -1); }},
        {"past the end", [](slideWinTest&, slideWin* w) { key(w, Qt::Key_Right); }},
        {"click past the end", [](slideWinTest&, slideWin* w) { QTest::mouseClick(w, Qt::LeftButton); }},
        {"back past the start", [](slideWinTest&, slideWin* w) { key(w, Qt::Key_Backspace); }},
        {"timer", [](slideWinTest&, slideWin* w) { emit w->Timer1->timeout({}); }},
    };
    // Each round reopens with one picture, llop off and current 1, so a forward key, a click or a
    // timer tick runs past the end, and Backspace runs before the start.
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        fader.calls.clear();
        browser.cells = {{a, false, 0}};
        slideWin* w = open();
        w->readFromBrowser = true;
        w->llop = false;
        w->current = 1;
        end(*this, w);
        // A second end after the first must add no fader calls.
        globals::unfadeSlideWin(); // a second end changes nothing
        EXPECT_EQ(fader.calls, openAndEnd);
        EXPECT_TRUE(closed());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // The ended window is only scheduled for deletion; existing() turns null once deferred
        // deletes are flushed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(slideWin::existing(), nullptr);
    }
}

TEST_F(slideWinTest, StepsOverFolderCellsBothWaysAndEndsAtAnUnreadablePicture)
{
    const QString a = picture("a.png", 40, 30);
    const QString d = picture("d.png", 50, 20);
    // Cells 2 and 3 are folders, so a step forward from 1 lands on 4 and a step back from 4 lands
    // on 1.
    browser.cells = {{a, false, 0}, {folder + "/sub", true, 0}, {folder + "/sub", true, 0}, {d, false, 0}};
    slideWin* w = open();
    w->readFromBrowser = true;
    // changePic(true) is the first step of a show, moving from current 0 to cell 1.
    ASSERT_TRUE(w->changePic(true));
    EXPECT_EQ(w->current, 1);
    EXPECT_EQ(shown(w), QSize(40, 30));
    key(w, Qt::Key_Space);
    EXPECT_EQ(w->current, 4);
    EXPECT_EQ(shown(w), QSize(50, 20));
    key(w, Qt::Key_Left);
    EXPECT_EQ(w->current, 1);
    EXPECT_EQ(shown(w), QSize(40, 30));
    // Keys without a step binding leave current where it was.
    key(w, Qt::Key_Return); // other keys do nothing
    key(w, Qt::Key_Up);
    EXPECT_EQ(w->current, 1);
    // Looped (the open step's default): back from the first cell to the last.
    key(w, Qt::Key_Left);
    EXPECT_EQ(w->current, 4);
    EXPECT_EQ(fader.calls, opening);

    // The cells were taken when the show opened: a damaged file added later is not in it,
    // and a damaged file in the show ends it.
    browser.cells.push_back({damaged("e.jpg"), false, 0});
    key(w, Qt::Key_Right);
    EXPECT_EQ(w->current, 1);
    // browserCells is the window's own copy, 0-based, so index 1 is cell 2; stepping to it decodes
    // the damaged file and ends the show with the full closing sequence.
    w->browserCells[1] = {damaged("b.jpg"), false, 0};
    key(w, Qt::Key_Right);
    EXPECT_EQ(fader.calls, openAndEnd);
    EXPECT_TRUE(closed());
}

TEST_F(slideWinTest, AListShowWrapsWithLoopAndEndsWithoutASource)
{
    const QStringList files = {picture("a.png", 40, 30), picture("b.png", 30, 40), picture("c.png", 20, 20)};
    slideWin* w = open();
    // With only a file list and no source, the window treats the picture as a viewer's and each
    // step returns false.
    w->fileList = files;
    // Without a folder (a viewer's picture) every step ends the show.
    EXPECT_FALSE(w->changePic());
    EXPECT_FALSE(w->changeBackPic());
    // With a source set, the list is walked like cells, and texxt puts the file name in the
    // caption.
    w->source = folder;
    w->texxt = true;
    ASSERT_TRUE(w->changePic(true));
    EXPECT_EQ(w->StaticText1->text(), "a.png");
    EXPECT_FALSE(w->StaticText1->isHidden());
    // Back from cell 1 wraps to 3 under the default loop, forward from 3 wraps to 1, and with llop
    // off back from 1 ends.
    ASSERT_TRUE(w->changeBackPic());
    EXPECT_EQ(w->current, 3);
    EXPECT_EQ(w->StaticText1->text(), "c.png");
    ASSERT_TRUE(w->changePic());
    EXPECT_EQ(w->current, 1);
    w->llop = false;
    EXPECT_FALSE(w->changeBackPic());
}

TEST_F(slideWinTest, AFirstPictureThatDoesNotOpenClosesWithoutTheClosingFade)
{
    slideWin* w = open();
    w->source = folder;
    w->fileList = {damaged("x.jpg"), picture("a.png", 40, 30)};
    // The step reports success because the decode was started; the synchronous failure then closes
    // the window without blackNow or fadeIn.
    EXPECT_TRUE(w->changePic(true)); // on its way; it then fails
    EXPECT_EQ(fader.calls, opening);
    EXPECT_TRUE(closed());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(slideWinTest, AStepPassedByAnotherIsNotShown)
{
    // Decodes held back until the test lets them through, as a slow picture would be.
    std::vector<std::function<void()>> held;
    // Each decode is queued in held in request order (a, then b, then c) and runs only when the
    // test calls it.
    slideWin::setDecoder([&](const QString& file, QSize window, std::function<void(QImage)> done) {
        held.push_back([=] { done(slideWin::loadPicture(file, window)); });
    });
    browser.cells = {{picture("a.png", 40, 30), false, 0}, {damaged("b.jpg"), false, 0}, {picture("c.png", 20, 20), false, 0}};
    slideWin* w = open();
    w->readFromBrowser = true;
    ASSERT_TRUE(w->changePic(true));
    held.at(0)();
    // The step to b is waiting on its decode, so the window reports loading.
    ASSERT_TRUE(w->changePic());
    EXPECT_TRUE(w->isLoading());
    ASSERT_TRUE(w->changePic());
    // c arrives first and is shown; b's failure arrives after it was passed by, so the picture,
    // the loading flag and the fader calls must stay as they are.
    held.at(2)();
    held.at(1)(); // the damaged picture arrives late: passed by, it ends nothing
    EXPECT_EQ(shown(w), QSize(20, 20));
    EXPECT_FALSE(w->isLoading());
    EXPECT_EQ(fader.calls, opening);
}

// Each slide of a timed show lasts its period: the next one is decoded while it shows and
// is on screen as its time is up, not a decode later. One that is not made yet by then
// shows, and starts its time, as soon as it is.
TEST_F(slideWinTest, ATimedShowMakesTheNextSlideWhileOneShows)
{
    std::vector<std::function<void()>> held;
    QStringList asked;
    // asked records each decode request in order, showing when the window asks ahead for the next
    // slide.
    slideWin::setDecoder([&](const QString& file, QSize window, std::function<void(QImage)> done) {
        asked << QFileInfo(file).fileName();
        held.push_back([=] { done(slideWin::loadPicture(file, window)); });
    });
    browser.cells = {{picture("a.png", 40, 30), false, 0}, {picture("b.png", 20, 20), false, 0},
                     {picture("c.png", 30, 10), false, 0}};
    slideWin* w = open();
    w->readFromBrowser = true;
    // A 60-second period means the timer never fires during the test; each slide change comes from
    // an emitted timeout.
    w->timeSlides(60000);
    ASSERT_TRUE(w->changePic(true));
    // Once a arrives it is shown, its timer starts, and b is requested straight away.
    held.at(0)();
    EXPECT_EQ(shown(w), QSize(40, 30));
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_EQ(asked, (QStringList{"a.png", "b.png"})) << "b is made while a shows";
    EXPECT_FALSE(w->isLoading());

    // b is ready early but must wait for a's period to end.
    held.at(1)();
    EXPECT_EQ(shown(w), QSize(40, 30)) << "a keeps its time";
    // The tick shows the prefetched b with no wait, restarts the timer and asks for c.
    emit w->Timer1->timeout({});
    EXPECT_EQ(shown(w), QSize(20, 20)) << "on screen as a's time is up";
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_EQ(asked, (QStringList{"a.png", "b.png", "c.png"}));

    // c is still being made when b's time is up: it shows as soon as it is there.
    emit w->Timer1->timeout({});
    EXPECT_TRUE(w->isLoading());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(shown(w), QSize(20, 20));
    // c's arrival shows it, restarts the timer and sends a fourth request for the slide after it.
    held.at(2)();
    EXPECT_EQ(shown(w), QSize(30, 10));
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_EQ(asked.size(), 4) << "and the one after it is on its way";
    EXPECT_EQ(fader.calls, opening);
}

TEST_F(slideWinTest, ModifierPollShowsMenuBarCursorAndCaption)
{
    browser.cells = {{picture("a.png", 40, 30), false, 0}};
    slideWin* w = open();
    w->setBackColor(Qt::black);
    w->readFromBrowser = true;
    ASSERT_TRUE(w->changePic(true));
    // Hidden from the opening on.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(grid.focusPolicy(), Qt::NoFocus);

    struct Poll {
        Qt::KeyboardModifiers held;
        bool menuBar;
        bool cursor;
        bool caption;
    };
    // Ctrl shows the menu bar and cursor, Alt shows only the caption, and Ctrl+Alt behaves as
    // Ctrl. Each repeated row checks that a second poll with the same keys changes nothing.
    const std::vector<Poll> polls = {
        {Qt::NoModifier, false, false, false},  {Qt::ControlModifier, true, true, false},
        {Qt::ControlModifier, true, true, false}, {Qt::NoModifier, false, false, false},
        {Qt::AltModifier, false, false, true},  {Qt::AltModifier, false, false, true},
        {Qt::NoModifier, false, false, false},  {Qt::ControlModifier | Qt::AltModifier, true, true, false},
        {Qt::NoModifier, false, false, false},
    };
    int step = 0;
    for (const Poll& p : polls) {
        SCOPED_TRACE(step++);
        modifiers = p.held;
        w->ActionTimer_Action();
        EXPECT_EQ(!w->menuBar->isHidden(), p.menuBar);
        if (p.menuBar) {
            EXPECT_TRUE(w->menuBar->isVisible());
            EXPECT_EQ(w->menuBar->width(), w->width());
            EXPECT_GT(w->menuBar->height(), 10);
            // The menu bar uses the application palette rather than the backdrop colour.
            EXPECT_EQ(w->menuBar->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        }
        // A shown cursor means the override stack is empty, not a different cursor pushed.
        EXPECT_EQ(QGuiApplication::overrideCursor() == nullptr, p.cursor);
        EXPECT_EQ(!w->StaticText1->isHidden(), p.caption);
    }
    EXPECT_EQ(w->StaticText1->text(), "a.png");
    // With "Show File Name" the caption stays.
    w->texxt = true;
    modifiers = Qt::AltModifier;
    w->ActionTimer_Action();
    modifiers = Qt::NoModifier;
    w->ActionTimer_Action();
    EXPECT_FALSE(w->StaticText1->isHidden());

    // Closed with the cursor shown or hidden, the cursor stack is left as it was found.
    modifiers = Qt::ControlModifier;
    w->ActionTimer_Action();
    globals::unfadeSlideWin();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(grid.focusPolicy(), Qt::StrongFocus);
}

// At quit the window is deleted without being closed: the cursor must come back all the same.
TEST_F(slideWinTest, AWindowDeletedWhileShowingGivesTheCursorBack)
{
    browser.cells = {{picture("a.png", 40, 30), false, 0}};
    slideWin* w = open();
    w->readFromBrowser = true;
    ASSERT_TRUE(w->changePic(true));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // Deleted without going through the close path, yet the blank cursor must be popped.
    delete w;
    EXPECT_EQ(slideWin::existing(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(slideWinTest, CaptionIsPlainTextInTheBackdropsContrastColour)
{
    // A name with markup characters must appear literally in the caption.
    const QString odd = picture("<b>bold<i> &amp;.png", 40, 30);
    slideWin* w = open();
    w->source = folder;
    w->fileList = {odd};
    w->setBackColor(QColor(150, 150, 150));
    w->texxt = true;
    ASSERT_TRUE(w->changePic(true));
    EXPECT_EQ(w->StaticText1->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->StaticText1->text(), "<b>bold<i> &amp;.png");
    // A grey backdrop takes a black caption, following slideLayout::captionColor.
    EXPECT_EQ(w->StaticText1->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(w->StaticText1->width(), w->width());
    EXPECT_EQ(w->StaticText1->height(), 49);
    // The corner pixel is the backdrop colour, so the window paints the backdrop itself.
    EXPECT_EQ(w->grab(QRect(0, 0, 4, 4)).toImage().pixelColor(1, 1), QColor(150, 150, 150));
}

TEST_F(slideWinTest, AViewersPictureIsShownAloneAndAnyStepEndsTheShow)
{
    QImage rpict(60, 40, QImage::Format_RGB32);
    rpict.fill(QColor(10, 200, 30));
    // The copy checks that showing the picture leaves the caller's image unchanged.
    const QImage before = rpict;
    globals::showPictureFullScreen(rpict, ColorProfile::builtInSrgb(), ColorProfile::builtInSrgb(), true);
    slideWin* w = slideWin::existing();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(shown(w), QSize(60, 40));
    EXPECT_EQ(rpict, before);
    modifiers = Qt::AltModifier;
    w->ActionTimer_Action();
    // A viewer's picture has no file, so Alt brings up no caption.
    EXPECT_TRUE(w->StaticText1->isHidden()); // no file to name
    key(w, Qt::Key_Right);
    EXPECT_EQ(fader.calls, openAndEnd);
}

// A viewer's picture of a hundred megapixels takes a good part of a second to match and fit:
// that is done off the window's thread.
TEST_F(slideWinTest, AViewersPictureIsMatchedAndFittedOffTheWindowsThread)
{
    std::vector<std::thread> workers;
    std::atomic<int> offTheWindowsThread{0};
    // Each job is started on its own std::thread and counted when it runs away from the
    // application thread.
    setSheetWorkRunner([&](std::function<void()> job) {
        workers.emplace_back([&offTheWindowsThread, job = std::move(job)] {
            if (QThread::currentThread() != qApp->thread())
                ++offTheWindowsThread;
            job();
        });
    });
    // A 4000 x 3000 picture, so the fitted size must keep a 4:3 ratio.
    QImage rpict(4000, 3000, QImage::Format_RGB32);
    rpict.fill(QColor(10, 200, 30));
    globals::showPictureFullScreen(rpict, ColorProfile::builtInSrgb(), ColorProfile::builtInSrgb(), true);
    // Joining first ensures the job has finished before the window's picture is checked.
    for (std::thread& worker : workers)
        worker.join();
    setSheetWorkRunner({});
    slideWin* w = slideWin::existing();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_EQ(offTheWindowsThread, 1);
    const QSize fitted = shown(w);
    EXPECT_TRUE(fitted.width() <= w->width() && fitted.height() <= w->height()) << fitted.width() << "x" << fitted.height();
    // The 4:3 ratio must hold exactly: width * 3 equals height * 4.
    EXPECT_EQ(fitted.width() * 3, fitted.height() * 4);
    // A step ends a viewer's show, leaving nothing open for TearDown.
    key(w, Qt::Key_Right);
}

TEST_F(slideWinTest, TheBrowsersFullScreenStepsOnFromTheCurrentCell)
{
    const QString a = picture("a.png", 40, 30);
    const QString b = picture("b.png", 30, 40);
    browser.cells = {{a, false, 0}, {b, false, 0}};
    // Opens at browser cell 2, so the show reads from the browser and starts there.
    globals::showCellFullScreen(b, 2);
    slideWin* w = slideWin::existing();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->readFromBrowser);
    EXPECT_EQ(w->current, 2);
    EXPECT_EQ(shown(w), QSize(30, 40));
    key(w, Qt::Key_Right); // wraps: the open step sets loop
    EXPECT_EQ(w->current, 1);
    EXPECT_EQ(shown(w), QSize(40, 30));
    // texxt is not set by this entry point's test, so the caption stays hidden.
    EXPECT_TRUE(w->StaticText1->isHidden());
    EXPECT_EQ(fader.calls, opening);
}

TEST_F(slideWinTest, AHugeJpegComesDecodedReducedAtTheSizeItIsShown)
{
    QImage big(4000, 2500, QImage::Format_RGB32);
    big.fill(Qt::blue);
    const QString path = folder + "/big.jpg";
    ASSERT_TRUE(big.save(path, "JPEG"));
    const QSize window(1024, 768);
    const QImage shownPicture = slideWin::loadPicture(path, window);
    // The decoded image comes back already at the size fitSize gives for a 1024 x 768 window.
    EXPECT_EQ(shownPicture.size(), slideLayout::fitSize(big.size(), window));
    // A directory and a damaged file both yield a null image.
    EXPECT_TRUE(slideWin::loadPicture(folder + "/sub", window).isNull());
    EXPECT_TRUE(slideWin::loadPicture(damaged("z.jpg"), window).isNull());
}

TEST_F(slideWinTest, TheRealOverlayLeavesNothingBehind)
{
    // With no fader set, the show's own overlay is used; a zero duration makes fades finish at
    // once.
    setScreenFader(nullptr);
    const int duration = fadeDuration();
    setFadeDuration(0);
    globals::fadeSlideWin();
    // The overlay must be gone right after opening and again after Escape.
    EXPECT_EQ(fadeOverlay(), nullptr);
    ASSERT_NE(slideWin::existing(), nullptr);
    key(slideWin::existing(), Qt::Key_Escape);
    EXPECT_EQ(fadeOverlay(), nullptr);
    EXPECT_TRUE(closed());
    // The global fade duration is put back for the tests that follow.
    setFadeDuration(duration);
}

} // namespace
