#include "tests/viewer/ViewerFixtures.h"

#include "common/PictureScaler.h"
#include "common/numField.h"
#include "platform/runtime/Clock.h"
#include "presentation/slideWin.h"
#include "shell/PreferencesWin.h"
#include "shell/proggWin.h"
#include "tests/support/NoisePicture.h"
#include "viewer/Redisplay.h"
#include "viewer/SizeWin.h"
#include "viewer/Turns.h"
#include "shell/WorkBehindSheet.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Counts the progress sheet's showings, and presses its Stop once it is up when asked.
class SheetPresser : public QObject {
public:
    explicit SheetPresser(bool press) : press_(press) { qApp->installEventFilter(this); }
    ~SheetPresser() override { qApp->removeEventFilter(this); }
    int shows = 0;
    QString text;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* sheet = qobject_cast<proggWin*>(watched);
        if (sheet && event->type() == QEvent::Show) {
            ++shows;
            QPointer<proggWin> shown = sheet;
            QTimer::singleShot(0, this, [this, shown] {
                if (!shown)
                    return;
                text = shown->StaticText2->text();
                if (press_)
                    shown->PushButton1->click();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool press_;
};

// Waits, off the GUI thread, until `flag` is set or ten seconds have gone.
bool waitFor(const std::atomic<bool>& flag)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

// Calls `action` once, when the first progress sheet shows.
class OnFirstSheet : public QObject {
public:
    explicit OnFirstSheet(std::function<void()> action) : action_(std::move(action)) { qApp->installEventFilter(this); }
    ~OnFirstSheet() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (action_ && qobject_cast<proggWin*>(watched) && event->type() == QEvent::Show)
            std::exchange(action_, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

class WorkBehindSheetTest : public ViewerTest {
protected:
    void TearDown() override
    {
        setSheetDelay(300);
        ViewerTest::TearDown();
    }
};

} // namespace

TEST_F(WorkBehindSheetTest, TheWorkRunsOffTheWindowWhichAnswersMeanwhileUnderTheSheet)
{
    setSheetDelay(0);
    SheetPresser watch(false);
    std::atomic<bool> answered{false};
    QTimer::singleShot(0, program.get(), [&] { answered = true; });
    bool offTheGuiThread = false;
    bool sawTheAnswer = false;
    const bool done = workBehindSheet(BrowserWin::instance(), QStringLiteral("Saving"), [&](const std::atomic<bool>&) {
        offTheGuiThread = QThread::currentThread() != qApp->thread();
        sawTheAnswer = waitFor(answered);
    });
    EXPECT_TRUE(done);
    EXPECT_TRUE(offTheGuiThread);
    EXPECT_TRUE(sawTheAnswer) << "the event loop ran while the work did";
    EXPECT_EQ(watch.shows, 1);
    EXPECT_EQ(watch.text, QStringLiteral("Saving"));
    EXPECT_TRUE(!proggWin::current() || !proggWin::current()->isVisible());
}

TEST_F(WorkBehindSheetTest, StopReachesTheWorkAndTheAnswerComesOnceTheWorkHasEnded)
{
    setSheetDelay(0);
    SheetPresser watch(true);
    std::atomic<bool> ended{false};
    bool sawStop = false;
    const bool done = workBehindSheet(BrowserWin::instance(), QStringLiteral("Image Size"),
                                      [&](const std::atomic<bool>& stop) {
                                          sawStop = waitFor(stop);
                                          ended = true;
                                      });
    EXPECT_FALSE(done);
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(ended);
}

// Timed on the program's clock, held here: the sheet shows once the work has outlasted the
// delay on that clock, and never for work that ended before, however slow the machine.
TEST_F(WorkBehindSheetTest, TheSheetShowsOnlyForWorkThatOutlastsTheDelay)
{
    ManualClock time;
    setClock(&time);
    struct Row {
        const char* name;
        std::int64_t ticksWhileWorking; // the clock moves this far while the work runs
        int shows;
    };
    // 300 ms are 18 ticks.
    const Row rows[] = {{"quick", 0, 0}, {"just short of the delay", 17, 0}, {"past the delay", 18, 1}};
    for (const Row& row : rows) {
        SheetPresser watch(false);
        std::atomic<bool> moved{false};
        QTimer::singleShot(0, program.get(), [&] {
            time.advance(row.ticksWhileWorking);
            moved = true;
        });
        std::atomic<bool> shown{false};
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] { shown = watch.shows > 0 || row.shows == 0; });
        look.start(1);
        EXPECT_TRUE(workBehindSheet(nullptr, QStringLiteral("Saving"), [&](const std::atomic<bool>&) {
            // The work ends once the clock has moved and, where a sheet is due, it is up.
            EXPECT_TRUE(waitFor(moved)) << row.name;
            EXPECT_TRUE(waitFor(shown)) << row.name;
        }));
        // Long after: a sheet due only now would show.
        time.advance(600);
        settle();
        EXPECT_EQ(watch.shows, row.shows) << row.name;
    }
    setClock(nullptr);
}

// Long work in two windows at once: Stop on one's sheet stops that one's work only.
TEST_F(WorkBehindSheetTest, StopOnOneWindowsSheetStopsOnlyItsWork)
{
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    setSheetDelay(0);
    std::atomic<bool> firstStopped{false};
    std::atomic<bool> secondStopped{false};
    std::atomic<bool> secondRunning{false};
    std::atomic<bool> secondMayEnd{false};
    bool secondAnswer = false;
    QTimer::singleShot(0, program.get(), [&] {
        // The second window's work starts while the first's runs.
        secondAnswer = workBehindSheet(&second, QStringLiteral("Saving"), [&](const std::atomic<bool>& stop) {
            secondRunning = true;
            waitFor(secondMayEnd);
            secondStopped = bool(stop);
        });
    });
    QPointer<proggWin> firstSheet;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!secondRunning || firstSheet)
            return;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* sheet = qobject_cast<proggWin*>(window);
            if (sheet && sheet->parentWidget() == &first && sheet->isVisible()) {
                firstSheet = sheet;
                sheet->PushButton1->click();
            }
        }
    });
    press.start(1);
    const bool firstAnswer = workBehindSheet(&first, QStringLiteral("Image Size"), [&](const std::atomic<bool>& stop) {
        firstStopped = waitFor(stop);
        secondMayEnd = true;
    });
    EXPECT_TRUE(firstStopped);
    EXPECT_FALSE(firstAnswer);
    EXPECT_FALSE(secondStopped);
    EXPECT_TRUE(secondAnswer);
}

TEST_F(WorkBehindSheetTest, StopWhileASaveEncodesLeavesTheFileAndTheChangeAsTheyWere)
{
    // Noise, which takes the encoder long enough for Stop to come first. A TIFF is written
    // into a temporary file beside its name while it encodes: Stop takes that away too.
    const QImage noise = test::noisePicture(3000, 2200);
    for (const char* name : {"kept.png", "kept.tif"}) {
        SCOPED_TRACE(name);
        const QString path = writePicture(home.file(QLatin1String(name)), noise);
        const QByteArray before = readBytes(path);
        const QStringList entries = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);
        globals::showPicture(QImage(), path);
        prevWin* viewer = onlyViewer();
        ASSERT_NE(viewer, nullptr);
        viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
        ASSERT_TRUE(viewer->hasChanged);
        setSheetDelay(0);
        SheetPresser watch(true);
        EXPECT_FALSE(viewer->Save());
        EXPECT_EQ(watch.shows, 1);
        EXPECT_EQ(readBytes(path), before);
        EXPECT_TRUE(viewer->hasChanged);
        EXPECT_TRUE(ui.messages.empty()) << "the user stopped it: no failure to report";
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), entries) << "nothing left behind";
        viewer->hasChanged = false;
        viewer->close();
        settle();
    }
}

TEST_F(WorkBehindSheetTest, AQuarterTurnStaysInThePicturesOwnMemoryAndStopKeepsItAsItWas)
{
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "stopped" : "run to its end");
        globals::showPicture(QImage(), writePicture(home.file(QStringLiteral("t.png")), solidPicture(40, 30, Qt::darkGreen)));
        prevWin* viewer = onlyViewer();
        ASSERT_NE(viewer, nullptr);
        // Held by the viewer alone; large enough for Stop to come while it turns.
        viewer->rpict = noisePicture(6000, 4000);
        viewer->ZoomOut();
        ASSERT_LT(viewer->ZoomPercent, 100);
        const QImage before = viewer->rpict.copy();
        const uchar* pixels = viewer->rpict.constBits();
        const QSize shown = viewer->PreviewCanvas->size();
        viewer->hasChanged = false;
        setSheetDelay(0);
        SheetPresser watch(press);
        viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
        EXPECT_EQ(watch.shows, 1);
        EXPECT_EQ(viewer->rpict.constBits(), pixels) << "no second copy of the picture";
        EXPECT_EQ(viewer->rpict, press ? before : Turns::applied(before, Turns::Turn::Clockwise));
        EXPECT_EQ(viewer->PreviewCanvas->size(), press ? shown : shown.transposed());
        EXPECT_EQ(viewer->hasChanged, !press);
        EXPECT_TRUE(ui.messages.empty());
        viewer->hasChanged = false;
        viewer->close();
        settle();
    }
}

TEST_F(WorkBehindSheetTest, ImageSizeAndSaveOfAViewerStillChangeAndWriteThePicture)
{
    const QString path = writePicture(home.file(QStringLiteral("photo.png")), solidPicture(400, 300, Qt::darkCyan));
    globals::showPicture(QImage(), path);
    prevWin* viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    setSheetDelay(0);
    SheetPresser watch(false);
    viewer->changeSize(200, 150, 72);
    EXPECT_EQ(viewer->rpict.size(), QSize(200, 150));
    EXPECT_TRUE(viewer->hasChanged);
    ASSERT_TRUE(viewer->Save());
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_EQ(QImage(path).size(), QSize(200, 150));
    // The resize, the look at what the file holds beyond opaque colour, and the save.
    EXPECT_EQ(watch.shows, 3);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(WorkBehindSheetTest, TheWindowTakesNoCommandWhileItsWorkRuns)
{
    globals::showPicture(solidPicture(40, 30, Qt::darkGreen), QString());
    QPointer<prevWin> viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    std::atomic<bool> tried{false};
    QTimer::singleShot(0, program.get(), [&] {
        viewer->close();
        tried = true;
    });
    bool sawTheTry = false;
    EXPECT_TRUE(workBehindSheet(viewer, QString(), [&](const std::atomic<bool>&) { sawTheTry = waitFor(tried); }));
    EXPECT_TRUE(sawTheTry);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(ui.messages.empty()) << "no question about unsaved changes came";
    EXPECT_EQ(globals::openPrevWins.size(), 1);
}

// Quit while a viewer's save is being written: the window takes no close until the save has
// ended, and the quit then comes by itself instead of being dropped.
TEST_F(WorkBehindSheetTest, QuitDuringASaveQuitsOnceTheSaveHasEnded)
{
    globals::showPicture(QImage(), writePicture(home.file(QStringLiteral("s.png")), solidPicture(40, 30, Qt::darkGreen)));
    QPointer<prevWin> viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    std::atomic<bool> asked{false};
    bool answer = true;
    QTimer::singleShot(0, program.get(), [&] {
        answer = program->Quit();
        asked = true;
    });
    EXPECT_TRUE(workBehindSheet(viewer, QStringLiteral("Saving"), [&](const std::atomic<bool>&) { waitFor(asked); }));
    EXPECT_FALSE(answer) << "not while the save runs";
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, 10000));
    EXPECT_FALSE(viewer && viewer->isVisible());
}

// The zoom's picture being made off the window's thread holds the picture too: a turn asked
// meanwhile waits behind its sheet for the making to let go, then turns in the picture's own memory.
TEST_F(WorkBehindSheetTest, AQuarterTurnWhileTheZoomsPictureIsMadeStaysInThePicturesOwnMemory)
{
    std::vector<std::function<void()>> making;
    Redisplay::setRunner([&making](std::function<void()> job) { making.push_back(std::move(job)); });
    const auto restore = qScopeGuard([] { Redisplay::setRunner({}); });
    globals::showPicture(QImage(), writePicture(home.file(QStringLiteral("t.png")), solidPicture(40, 30, Qt::darkGreen)));
    prevWin* viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    viewer->rpict = noisePicture(6000, 4000);
    viewer->ZoomOut();
    ASSERT_EQ(making.size(), 1u) << "the zoom's picture is made off the window's thread";
    const QImage before = viewer->rpict.copy();
    const uchar* pixels = viewer->rpict.constBits();
    viewer->hasChanged = false;
    setSheetDelay(0);
    // The making runs once the turn's sheet is up, on a thread of its own as on the pool.
    std::thread maker;
    OnFirstSheet start([&] { maker = std::thread(std::move(making.front())); });
    viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
    ASSERT_TRUE(maker.joinable()) << "the turn showed its sheet";
    maker.join();
    EXPECT_EQ(viewer->rpict.constBits(), pixels) << "no second copy of the picture";
    EXPECT_EQ(viewer->rpict, Turns::applied(before, Turns::Turn::Clockwise));
    EXPECT_TRUE(viewer->hasChanged);
    EXPECT_TRUE(ui.messages.empty());
    settle();
    viewer->hasChanged = false;
    viewer->close();
    settle();
}

// A second zoom asked while the first one's picture is made waits with the picture in hand: a
// turn asked then still turns in the picture's own memory, Stop keeps it as it was, and the
// picture that lands in the end is the last zoom's, made from the picture as it now is.
TEST_F(WorkBehindSheetTest, ATurnBehindTwoZoomsStaysInThePicturesOwnMemoryAndTheLastZoomLandsOfWhatItTurned)
{
    std::vector<std::function<void()>> making;
    Redisplay::setRunner([&making](std::function<void()> job) { making.push_back(std::move(job)); });
    const auto restore = qScopeGuard([] { Redisplay::setRunner({}); });
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "stopped" : "run to its end");
        making.clear();
        globals::showPicture(QImage(), writePicture(home.file(QStringLiteral("t.png")), solidPicture(40, 30, Qt::darkGreen)));
        prevWin* viewer = onlyViewer();
        ASSERT_NE(viewer, nullptr);
        viewer->rpict = noisePicture(6000, 4000);
        viewer->ZoomOut();
        viewer->ZoomOut();
        const int last = viewer->ZoomPercent;
        ASSERT_LT(last, 75);
        ASSERT_EQ(making.size(), 1u) << "the second zoom waits for the first";
        const QImage before = viewer->rpict.copy();
        const uchar* pixels = viewer->rpict.constBits();
        viewer->hasChanged = false;
        setSheetDelay(0);
        SheetPresser watch(press);
        std::thread maker;
        OnFirstSheet start([&] { maker = std::thread(std::exchange(making.front(), nullptr)); });
        viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
        ASSERT_TRUE(maker.joinable()) << "the turn showed its sheet";
        maker.join();
        EXPECT_EQ(viewer->rpict.constBits(), pixels) << "no second copy of the picture";
        EXPECT_EQ(viewer->rpict, press ? before : Turns::applied(before, Turns::Turn::Clockwise));
        EXPECT_EQ(viewer->hasChanged, !press);
        // What is made from here on is the last zoom's, of the picture as it is now.
        settle();
        for (size_t i = 1; i < making.size(); ++i) {
            std::exchange(making[i], nullptr)();
            settle();
        }
        EXPECT_EQ(viewer->ZoomPercent, last);
        EXPECT_EQ(viewer->PreviewCanvas->Backdrop(), PictureScaler::RatioScaleInPercent(viewer->rpict, last));
        EXPECT_EQ(viewer->PreviewCanvas->size(), PictureScaler::SizeInPercent(viewer->rpict.size(), last, last));
        EXPECT_TRUE(ui.messages.empty());
        viewer->hasChanged = false;
        viewer->close();
        settle();
    }
}

namespace {

// Full Screen counted rather than shown, and the program's own clock back, for the test's
// length.
struct StandIns {
    StandIns()
    {
        prevWin::setFullScreen([this](const QImage&, const ColorProfile&, const ColorProfile&, bool) { ++fullScreens; });
    }
    ~StandIns()
    {
        prevWin::setFullScreen(globals::showPictureFullScreen);
        setClock(nullptr);
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;
    int fullScreens = 0;
};

// Work behind a sheet held back from its start until let go: a test acts while the work is under
// way and before any pixel has moved. Work started meanwhile, inside the held one's loop, runs at once.
class HeldWork {
public:
    HeldWork()
    {
        setSheetWorkRunner([this](std::function<void()> job) {
            const bool hold = jobs_.empty();
            jobs_.emplace_back([this, hold, job = std::move(job)] {
                if (hold)
                    waitFor(letGo_);
                job();
            });
        });
    }
    ~HeldWork()
    {
        letGo();
        setSheetWorkRunner({});
        for (std::thread& job : jobs_)
            job.join();
    }
    HeldWork(const HeldWork&) = delete;
    HeldWork& operator=(const HeldWork&) = delete;

    void letGo() { letGo_ = true; }

private:
    std::atomic<bool> letGo_{false};
    std::vector<std::thread> jobs_;
};

} // namespace

// A turn and Image Size, with Save, a zoom, Full Screen and Close pressed while the
// work is under way, as the window system hands the keys over (to the window and to whichever
// window has the focus), before the sheet shows and while it is up. Nothing runs meanwhile: the
// file keeps what it held, the window shows the work's own result, and the keys work again once
// the work has landed.
TEST_F(WorkBehindSheetTest, NoCommandRunsWhileWorkMovesThePicture)
{
    StandIns standIns;
    int& fullScreens = standIns.fullScreens;
    struct Work {
        const char* name;
        std::function<void(prevWin&)> start;
        std::function<QImage(const QImage& picture)> picture; // the working picture afterwards
        std::function<QImage(const QImage& shown, const QImage& picture, int zoom)> shown;
    };
    const Work works[] = {
        {"a quarter turn", [](prevWin& viewer) { viewer.MenuAction(QStringLiteral("RotateRotateCW"), -1); },
         [](const QImage& picture) { return picture.transformed(QTransform().rotate(90)); },
         [](const QImage& shown, const QImage&, int) { return shown.transformed(QTransform().rotate(90)); }},
        {"Image Size",
         [](prevWin& viewer) {
             SizeWin* dialog = SizeWin::showFor(&viewer);
             dialog->EditField1->selectAll();
             QTest::keyClicks(dialog->EditField1, QStringLiteral("600"));
             dialog->PushButton1->click();
         },
         [](const QImage& picture) { return PictureScaler::ScaleInPixels(picture, 600, 400); },
         [](const QImage&, const QImage& picture, int zoom) { return PictureScaler::RatioScaleInPercent(picture, zoom); }},
    };
    for (const Work& work : works) {
        for (const bool sheetUp : {false, true}) {
            SCOPED_TRACE(std::string(work.name) + (sheetUp ? ", the sheet up" : ", before the sheet shows"));
            const QString path = writePicture(home.file(QStringLiteral("p.png")), noisePicture(1200, 800));
            const QByteArray file = readBytes(path);
            globals::showPicture(QImage(), path);
            QPointer<prevWin> viewer = onlyViewer();
            ASSERT_NE(viewer, nullptr);
            // An edit to save, and a zoom at which the picture on show is a copy of its own.
            viewer->MenuAction(QStringLiteral("RotateRotate180deg"), -1);
            viewer->ZoomOut();
            settle();
            const int zoom = viewer->ZoomPercent;
            ASSERT_LT(zoom, 100);
            ASSERT_TRUE(viewer->hasChanged);
            const QImage picture = viewer->rpict.copy();
            const QImage shown = viewer->PreviewCanvas->Backdrop().copy();
            viewer->raise();
            viewer->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));

            ManualClock time; // held: the sheet shows only when asked for at once
            setClock(&time);
            setSheetDelay(sheetUp ? 0 : 300);
            SheetPresser sheets(false);
            fullScreens = 0;
            bool pressed = false;
            // Zoom In before the sheet shows, Zoom Out under it (the two would cancel out).
            const Qt::Key keys[] = {sheetUp ? Qt::Key_Minus : Qt::Key_Equal, Qt::Key_F, Qt::Key_W, Qt::Key_S};
            {
                HeldWork held;
                auto press = [&] {
                    pressed = workUnderWay() && sheets.shows == (sheetUp ? 1 : 0);
                    QList<QWindow*> windows{viewer->windowHandle()};
                    if (QWindow* focus = QGuiApplication::focusWindow(); focus && !windows.contains(focus))
                        windows << focus;
                    for (QWindow* window : windows) {
                        for (const Qt::Key key : keys)
                            QTest::keyClick(window, key, Qt::ControlModifier);
                    }
                    held.letGo();
                };
                std::unique_ptr<OnFirstSheet> onSheet;
                if (sheetUp)
                    onSheet = std::make_unique<OnFirstSheet>([&] { QTimer::singleShot(0, program.get(), press); });
                else
                    QTimer::singleShot(0, program.get(), press);
                work.start(*viewer);
            }
            settle();
            setClock(nullptr);
            EXPECT_TRUE(pressed) << "the keys came while the work was under way";
            ASSERT_TRUE(viewer);
            EXPECT_TRUE(viewer->isVisible());
            EXPECT_EQ(readBytes(path), file) << "nothing was saved";
            EXPECT_EQ(fullScreens, 0);
            EXPECT_EQ(viewer->ZoomPercent, zoom);
            const QImage expected = work.picture(picture);
            EXPECT_EQ(viewer->rpict, expected);
            EXPECT_EQ(viewer->PreviewCanvas->Backdrop(), work.shown(shown, expected, zoom));
            EXPECT_TRUE(ui.messages.empty());

            // Landed: the window takes its keys again, and saves what it shows.
            viewer->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
            QTest::keyClick(viewer->windowHandle(), Qt::Key_S, Qt::ControlModifier);
            settle();
            EXPECT_FALSE(viewer->hasChanged);
            EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), expected);
            viewer->close();
            settle();
        }
    }
}

// Any window's own shortcuts, not only the menus': none fires while its work runs, and each
// works again once the work has ended.
TEST_F(WorkBehindSheetTest, AWindowsOwnShortcutFiresOnlyOnceItsWorkHasEnded)
{
    QWidget window;
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::atomic<bool> pressed{false};
    QTimer::singleShot(0, program.get(), [&] {
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        pressed = true;
    });
    EXPECT_TRUE(workBehindSheet(&window, QString(), [&](const std::atomic<bool>&) { waitFor(pressed); }));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(fired, 0);
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(fired, 1);
}

namespace {

// The window the keys go to: the sheet once it is up, as the window manager gives it the focus.
QWindow* windowWithTheKeys(QWidget* window)
{
    proggWin* sheet = proggWin::current();
    return (sheet && sheet->isVisible() ? static_cast<QWidget*>(sheet) : window)->windowHandle();
}

// Each named item's enabled state.
std::vector<bool> enabled(const std::vector<QAction*>& items)
{
    std::vector<bool> states;
    for (const QAction* item : items)
        states.push_back(item && item->isEnabled());
    return states;
}

} // namespace

// From the first moment of a turn, before its sheet shows, to the sheet being up: the viewer's
// own items are off and the application's stay on, and each key or click the viewer drops says
// so with a beep. Once the turn has landed its items are on again.
TEST_F(WorkBehindSheetTest, ADroppedCommandBeepsAndTheWindowsItemsAreOffWhileItsWorkRuns)
{
    StandIns standIns;
    int& fullScreens = standIns.fullScreens;
    const std::vector<QAction*> viewerItems{FileSave2(), FileClose(),       ImageZoomIn(),    ImageZoomOut(),
                                            ImageFullscreen(), RotateRotateCW(), ImageImageSize(), FilePrint()};
    const std::vector<QAction*> applicationItems{FileOpen(), ApplePreferences(), Menu::instance().item(QStringLiteral("FileQuit"))};
    const Qt::Key keys[] = {Qt::Key_S, Qt::Key_Equal, Qt::Key_F, Qt::Key_W};
    for (const bool sheetUp : {false, true}) {
        SCOPED_TRACE(sheetUp ? "the sheet up" : "before the sheet shows");
        const QString path = writePicture(home.file(QStringLiteral("p.png")), noisePicture(600, 400));
        globals::showPicture(QImage(), path);
        QPointer<prevWin> viewer = onlyViewer();
        ASSERT_NE(viewer, nullptr);
        viewer->ZoomOut();
        settle();
        viewer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
        ManualClock time; // held: the sheet shows only when asked for at once
        setClock(&time);
        setSheetDelay(sheetUp ? 0 : 300);
        SheetPresser sheets(false);
        fullScreens = 0;
        ui.beeps = 0;
        std::vector<bool> viewerOn;
        std::vector<bool> applicationOn;
        bool keysToTheSheet = false;
        int beeps = 0;
        {
            HeldWork held;
            auto press = [&] {
                viewerOn = enabled(viewerItems);
                applicationOn = enabled(applicationItems);
                QWindow* window = windowWithTheKeys(viewer);
                keysToTheSheet = window != viewer->windowHandle();
                for (const Qt::Key key : keys)
                    QTest::keyClick(window, key, Qt::ControlModifier);
                if (!sheetUp)
                    QTest::mouseClick(viewer->PreviewCanvas, Qt::LeftButton);
                beeps = ui.beeps;
                held.letGo();
            };
            std::unique_ptr<OnFirstSheet> onSheet;
            if (sheetUp)
                onSheet = std::make_unique<OnFirstSheet>([&] { QTimer::singleShot(0, program.get(), press); });
            else
                QTimer::singleShot(0, program.get(), press);
            viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
        }
        settle();
        setClock(nullptr);
        EXPECT_EQ(sheets.shows, sheetUp ? 1 : 0);
        EXPECT_EQ(keysToTheSheet, sheetUp);
        EXPECT_EQ(viewerOn, std::vector<bool>(viewerItems.size(), false));
        EXPECT_EQ(applicationOn, std::vector<bool>(applicationItems.size(), true));
        EXPECT_EQ(beeps, int(std::size(keys)) + (sheetUp ? 0 : 1)) << "one beep for each key and click";
        ASSERT_TRUE(viewer);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(fullScreens, 0);
        EXPECT_TRUE(viewer->hasChanged) << "turned, and not saved";
        viewer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
        EXPECT_EQ(enabled(viewerItems), std::vector<bool>(viewerItems.size(), true)) << "on again once landed";
        viewer->hasChanged = false;
        viewer->close();
        settle();
    }
}

// Open, Preferences and Quit asked during a turn, by key on the viewer before its sheet shows,
// on the sheet, or in another window: each waits for the turn to land and then asks, with the
// viewer showing the turned picture and taking input again.
TEST_F(WorkBehindSheetTest, AnApplicationCommandAskedDuringAWindowsWorkAsksOnceTheWorkHasLanded)
{
    const auto restore = qScopeGuard([] { setClock(nullptr); });
    struct Command {
        const char* name;
        Qt::Key key;
        const char* asks; // the kind of dialog it opens
    };
    const Command commands[] = {{"Open", Qt::Key_O, "openFile"}, {"Preferences", Qt::Key_Comma, "dialog"},
                                {"Quit", Qt::Key_Q, "message"}}; // Quit asks about the unsaved turn
    enum class Where { Viewer, Sheet, Browser };
    const std::pair<Where, const char*> places[] = {
        {Where::Viewer, "on the viewer before its sheet shows"}, {Where::Sheet, "on the sheet"}, {Where::Browser, "in the browser"}};
    for (const Command& command : commands) {
        for (const auto& [where, place] : places) {
            SCOPED_TRACE(std::string(command.name) + " " + place);
            globals::showPicture(QImage(), writePicture(home.file(QStringLiteral("p.png")), noisePicture(600, 400)));
            QPointer<prevWin> viewer = onlyViewer();
            ASSERT_NE(viewer, nullptr);
            viewer->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
            const QImage turned = Turns::applied(viewer->rpict, Turns::Turn::Clockwise);
            const QImage shown = viewer->PreviewCanvas->Backdrop().transformed(QTransform().rotate(90));
            ManualClock time;
            setClock(&time);
            setSheetDelay(where == Where::Sheet ? 0 : 300);
            ui.asked.clear();
            ui.beeps = 0;
            bool askedDuringTheWork = false;
            bool landedFirst = false;
            ui.whenAsked = [&](const ScriptedModalUi::Asked& asked) {
                if (asked.kind != QLatin1String(command.asks))
                    return;
                askedDuringTheWork = workUnderWay();
                landedFirst = viewer && viewer->rpict == turned && viewer->PreviewCanvas->Backdrop() == shown &&
                              !workUnderWayOn(viewer);
            };
            bool pressed = false;
            {
                HeldWork held;
                auto press = [&] {
                    QWindow* window = windowWithTheKeys(viewer);
                    if (where == Where::Browser) {
                        BrowserWin::instance()->activateWindow();
                        if (!QTest::qWaitForWindowActive(BrowserWin::instance()))
                            return held.letGo();
                        window = BrowserWin::instance()->windowHandle();
                    }
                    pressed = workUnderWay();
                    QTest::keyClick(window, command.key, Qt::ControlModifier);
                    held.letGo();
                };
                std::unique_ptr<OnFirstSheet> onSheet;
                if (where == Where::Sheet)
                    onSheet = std::make_unique<OnFirstSheet>([&] { QTimer::singleShot(0, program.get(), press); });
                else
                    QTimer::singleShot(0, program.get(), press);
                viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
            }
            settle();
            setClock(nullptr);
            ui.whenAsked = nullptr;
            EXPECT_TRUE(pressed) << "the key came while the work was under way";
            EXPECT_EQ(ui.count(QLatin1String(command.asks)), 1);
            EXPECT_FALSE(askedDuringTheWork);
            EXPECT_TRUE(landedFirst) << "the viewer showed the turned picture when asked";
            EXPECT_EQ(ui.beeps, 0);
            EXPECT_EQ(exits, 0) << "Quit was turned down with the changes unsaved";
            if (PreferencesWin* preferences = PreferencesWin::existing())
                preferences->close();
            ASSERT_TRUE(viewer);
            viewer->hasChanged = false;
            viewer->close();
            settle();
        }
    }
}
