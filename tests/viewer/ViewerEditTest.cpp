/*
 * Drives the viewer's editing in a running program through its menu items and dialogs: raw
 * decoding, turns and flips, Image Size, crop mode and saving. It also checks the rule helpers
 * behind them, RawWindowRules, SizeWinRules and CropFrame, with tables of inputs and worked
 * outputs. Pictures made by coded() carry their own coordinates in every pixel, so after a crop or
 * turn a single pixel shows where in the source it came from. The fixture opens pictures through
 * the program, steps the zoom, waits for a large picture on show to land from the worker, and
 * clears the raw decoder hook after each test.
 */
#include "tests/viewer/ViewerFixtures.h"

#include "common/PictureScaler.h"
#include "common/QtPoolWork.h"
#include "common/numField.h"
#include "platform/pictures/ColorWorld.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "viewer/CropFrame.h"
#include "viewer/FormatWindow.h"
#include "viewer/RawWindow.h"
#include "viewer/RawWindowRules.h"
#include "viewer/SizeWin.h"
#include "viewer/SizeWinRules.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Every pixel tells where it stood: red and green the low bits of x and y, blue the high ones.
QRgb codeOf(int x, int y)
{
    // Red is x mod 256 and green is y mod 256; blue's low four bits hold x / 256 and its high bits
    // y / 256, so coordinates below 4096 stay distinct. For example, (300, 2) gives rgb(44, 2, 1).
    return qRgb(x & 255, y & 255, ((x >> 8) & 15) | ((y >> 8) << 4));
}

QImage coded(int width, int height)
{
    // Every pixel is overwritten below, so the colour passed here sets nothing but the size and
    // format.
    QImage picture = solidPicture(width, height, Qt::black);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, codeOf(x, y));
    }
    return picture;
}

class ViewerEditTest : public ViewerTest {
protected:
    void TearDown() override
    {
        // The decoder a test sets is a static hook; clearing it before the base teardown keeps it
        // out of the next test.
        RawWindow::setDecoder({});
        ViewerTest::TearDown();
    }

    prevWin* openPicture(const QString& name, const QImage& picture, const QByteArray& profile = {})
    {
        const QString file = writePicture(home.file(name), picture, profile);
        EXPECT_TRUE(program->OpenImage(file));
        // The picture just opened is the last viewer in the list; the result is null when the open
        // added none.
        return globals::openPrevWins.isEmpty() ? nullptr : globals::openPrevWins.last().data();
    }

    static void zoomTo(prevWin* viewer, int percent)
    {
        // At most ten steps each way, so a zoom that the steps never hit ends the loops and the
        // assert below fails instead of looping forever.
        for (int step = 0; step < 10 && viewer->ZoomPercent > percent; ++step)
            viewer->ZoomOut();
        for (int step = 0; step < 10 && viewer->ZoomPercent < percent; ++step)
            viewer->ZoomIn();
        ASSERT_EQ(viewer->ZoomPercent, percent);
    }

    // A large picture on show is made off the window's thread: it has landed once the canvas
    // draws it as it is, at its own size.
    static void awaitShown(prevWin* viewer)
    {
        MovableCanvas* canvas = viewer->PreviewCanvas;
        // Identity drawing with a backdrop of the canvas's own size means the worker's picture has
        // replaced the old one; the 30-second limit turns a hang into a failure.
        ASSERT_TRUE(QTest::qWaitFor(
            [canvas] { return canvas->drawnAs().isIdentity() && canvas->Backdrop().size() == canvas->size(); }, 30000));
    }

    // Crop mode's keys belong to the active viewer, wherever its focus is.
    static void activate(prevWin* viewer)
    {
        viewer->raise();
        viewer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    }

    static void type(numField* field, const QString& text)
    {
        // Selecting first makes the typed text replace the field's contents; keyClicks sends real
        // key events, so the field's change handling runs as it would for a user.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
};

} // namespace

TEST(RawWindowRules, SliderFactorsLabelsAndWhatTheDecoderGets)
{
    struct Row {
        int slider;
        double factor;
        const char* label;
        double decoded;
    };
    // Slider 0 maps to factor 0 but reaches the decoder as 0.01; each label shows the factor minus
    // 1 with the leading zero dropped, so 63 gives 0.63 and then -.37.
    const Row rows[] = {
        {0, 0.0, "-1.00", 0.01}, {63, 0.63, "-.37", 0.63}, {100, 1.0, "+.00", 1.0},
        {150, 1.5, "+.50", 1.5}, {200, 2.0, "+1.00", 2.0},
    };
    for (const Row& row : rows) {
        const double factor = RawWindowRules::sliderFactor(row.slider);
        EXPECT_DOUBLE_EQ(factor, row.factor) << row.slider;
        EXPECT_EQ(RawWindowRules::factorLabel(factor), QLatin1String(row.label)) << row.slider;
        EXPECT_DOUBLE_EQ(RawWindowRules::decoderFactor(factor), row.decoded) << row.slider;
    }
    // Camera alone gives 2, auto alone gives 1, and neither gives 0, matching the radio rows in
    // the next test.
    EXPECT_EQ(RawWindowRules::whiteBalanceCode(false, false), 0);
    EXPECT_EQ(RawWindowRules::whiteBalanceCode(true, false), 2);
    EXPECT_EQ(RawWindowRules::whiteBalanceCode(false, true), 1);
}

TEST_F(ViewerEditTest, RawDialogHandsItsChoicesToTheDecoderAndOpensAViewerOfTheFullSize)
{
    struct Call {
        int code;
        double red, blue, bright;
    };
    std::vector<Call> calls;
    // Records what the dialog passes and reports 40 x 30 while returning a smaller picture, so the
    // viewer's size must come from the reported dimensions.
    RawWindow::setDecoder([&](const QString&, int& width, int& height, int code, double red, double blue,
                              double bright) {
        calls.push_back({code, red, blue, bright});
        width = 40;
        height = 30;
        return solidPicture(20, 15, Qt::red); // smaller than it says: scaled up to 40 x 30
    });
    struct Row {
        const char* name;
        int button; // 1 None, 2 Camera, 3 Auto
        int red, blue, bright;
        Call expected;
        const char* redLabel;
    };
    const Row rows[] = {
        {"untouched", 1, 100, 100, 100, {0, 1.0, 1.0, 1.0}, "+.00"},
        {"camera, sliders moved", 2, 150, 63, 200, {2, 1.5, 0.63, 2.0}, "+.50"},
        {"auto, sliders at 0 reach the decoder as 0.01", 3, 0, 0, 0, {1, 0.01, 0.01, 0.01}, "-1.00"},
    };
    const QString file = makeTextFile(home.file(QStringLiteral("shot.nef")));
    for (const Row& row : rows) {
        calls.clear();
        ASSERT_TRUE(program->OpenImage(file));
        RawWindow* dialog = RawWindow::existing();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->RedText->text(), QStringLiteral("+.00")) << row.name;
        QRadioButton* buttons[] = {dialog->RadioButton1, dialog->RadioButton2, dialog->RadioButton3};
        // Rows number their buttons from 1.
        buttons[row.button - 1]->setChecked(true);
        dialog->Slider1->setValue(row.red);
        dialog->Slider2->setValue(row.blue);
        dialog->Slider3->setValue(row.bright);
        EXPECT_EQ(dialog->RedText->text(), QLatin1String(row.redLabel)) << row.name;
        const QPointer<RawWindow> watched = dialog;
        dialog->PushButton1->click();
        EXPECT_TRUE(dialog->StaticText11->isVisibleTo(dialog));
        // The dialog deletes itself later; delivering deferred deletes now lets the QPointer show
        // that it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(watched) << row.name;
        ASSERT_EQ(calls.size(), 1u) << row.name;
        EXPECT_EQ(calls[0].code, row.expected.code) << row.name;
        EXPECT_DOUBLE_EQ(calls[0].red, row.expected.red) << row.name;
        EXPECT_DOUBLE_EQ(calls[0].blue, row.expected.blue) << row.name;
        EXPECT_DOUBLE_EQ(calls[0].bright, row.expected.bright) << row.name;
        prevWin* viewer = globals::openPrevWins.isEmpty() ? nullptr : globals::openPrevWins.last().data();
        ASSERT_NE(viewer, nullptr) << row.name;
        EXPECT_EQ(viewer->rpict.size(), QSize(40, 30)) << row.name;
        EXPECT_EQ(viewer->file, file) << row.name;
        EXPECT_TRUE(viewer->windowTitle().startsWith(QStringLiteral("shot.nef ("))) << row.name;
        // Closed so that the last viewer in the list belongs to the next row.
        viewer->close();
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ViewerEditTest, RawDialogDecodesARealRawFileAndReportsOneItCannot)
{
    // A DNG under a raw name: the decoder goes by the contents.
    const QString dng = home.file(QStringLiteral("camera.nef"));
    {
        QFile out(dng);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(dngBytes(64, 48, 3000, 3000, 3000));
    }
    const QString fake = home.file(QStringLiteral("x.nef"));
    // A PNG under a raw name, which the raw decoder must refuse.
    ASSERT_TRUE(solidPicture(10, 10, Qt::blue).save(fake, "PNG"));

    ASSERT_TRUE(program->OpenImage(dng));
    // A second raw file while the sheet is up takes the same sheet, choices and all.
    RawWindow* dialog = RawWindow::existing();
    ASSERT_NE(dialog, nullptr);
    dialog->RadioButton2->setChecked(true);
    // Opening another raw file while the dialog is up keeps the dialog and its checked button;
    // only the file name changes.
    ASSERT_TRUE(program->OpenImage(fake));
    EXPECT_EQ(RawWindow::existing(), dialog);
    EXPECT_TRUE(dialog->RadioButton2->isChecked());
    EXPECT_EQ(dialog->NameText->text(), QStringLiteral("x.nef"));
    // The DNG is chosen again before OK, so it is this file that gets decoded.
    ASSERT_TRUE(program->OpenImage(dng));
    dialog->PushButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(RawWindow::existing(), nullptr);
    prevWin* viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->rpict.size(), QSize(64, 48));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("camera.nef (100%)"));
    EXPECT_TRUE(ui.messages.empty());

    ASSERT_TRUE(program->OpenImage(fake));
    RawWindow::existing()->PushButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(RawWindow::existing(), nullptr);
    // Only the one message appears, and no second viewer opens.
    EXPECT_EQ(messagesSince(0), QStringList{QStringLiteral("Problem opening raw image.")});
    EXPECT_EQ(globals::openPrevWins.size(), 1);
}

TEST_F(ViewerEditTest, ATurnAwayFrom100PercentTurnsThePictureOnShowAndKeepsTheZoom)
{
    prevWin* viewer = openPicture(QStringLiteral("tall.png"), coded(200, 300));
    ASSERT_NE(viewer, nullptr);
    // rpict is replaced directly and the viewer is told nothing, so later zoom sizes come from
    // 2000 x 3000: at 25 % that is 500 x 750.
    viewer->rpict = coded(2000, 3000); // as if opened from a large file, without writing one
    zoomTo(viewer, 25);
    ASSERT_EQ(viewer->PreviewCanvas->size(), QSize(500, 750));
    viewer->hasChanged = false;

    viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
    // A quarter turn swaps the sides of both the picture and the canvas at once; the matching
    // backdrop arrives later from the worker.
    EXPECT_EQ(viewer->rpict.size(), QSize(3000, 2000));
    EXPECT_EQ(viewer->PreviewCanvas->size(), QSize(750, 500));
    awaitShown(viewer);
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().size(), QSize(750, 500));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("tall.png (25%)"));
    EXPECT_EQ(viewer->ZoomPercent, 25);
    EXPECT_TRUE(viewer->hasChanged);
    // Clockwise: the bottom-left corner comes to the top left.
    EXPECT_EQ(viewer->rpict.pixel(0, 0), codeOf(0, 2999));

    // Four quarter turns, two flips of each kind and a half turn twice give the picture back.
    const QImage start = viewer->rpict;
    const QImage shownAtStart = viewer->PreviewCanvas->Backdrop();
    // Each group cancels out: four quarters make a full turn, the flips come in pairs, two halves
    // make a full turn, and counter-clockwise followed by clockwise returns to the start.
    for (const char* item : {"RotateRotateCW", "RotateRotateCW", "RotateRotateCW", "RotateRotateCW",
                             "FlipFlipVerticaly", "FlipFlipVerticaly", "FlipFlipHorizontal",
                             "FlipFlipHorizontal", "RotateRotate180deg", "RotateRotate180deg",
                             "RotateRotateCCW", "RotateRotateCW"}) {
        // Each name must be a turn the menu knows, or the loop would test nothing for it.
        ASSERT_TRUE(Turns::forMenuItem(QLatin1String(item))) << item;
        viewer->MenuAction(QLatin1String(item), -1);
    }
    EXPECT_EQ(viewer->rpict, start);
    awaitShown(viewer);
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop(), shownAtStart);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ViewerEditTest, ATurnMatchesColoursOnceAtEveryZoom)
{
    // A grey under a linear profile: matching it twice would show a different grey.
    prevWin* viewer = openPicture(QStringLiteral("grey.png"), solidPicture(80, 40, QColor(128, 128, 128)),
                                  linearProfileBytes());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->HasProfile);
    // One pixel matched once, from the viewer's profile to the generic one, gives the colour
    // expected on screen; the assert makes sure matching changes the grey, so once can be told
    // from twice.
    QImage once = solidPicture(1, 1, QColor(128, 128, 128));
    ColorWorld(viewer->CSprofile, viewer->genericRGBprofile).matchPicture(once);
    ASSERT_NE(once.pixel(0, 0), qRgb(128, 128, 128));
    for (int percent : {100, 25, 200, 400}) {
        zoomTo(viewer, percent);
        for (const char* item : {"RotateRotateCW", "FlipFlipHorizontal", "RotateRotateCCW"}) {
            viewer->MenuAction(QLatin1String(item), -1);
            const QImage& shown = viewer->PreviewCanvas->Backdrop();
            // Checked at the centre after every item, so a second match on any path shows up.
            EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), once.pixel(0, 0))
                << percent << " % after " << item;
            // The working picture itself is never matched, so its stored grey stays 128.
            EXPECT_EQ(viewer->rpict.pixel(10, 10), qRgb(128, 128, 128)) << percent << " % after " << item;
        }
        // Above 100 % the picture on show is held at its own size, never the zoomed one.
        EXPECT_EQ(viewer->PreviewCanvas->Backdrop().size(),
                  percent > 100 ? viewer->rpict.size() : viewer->PreviewCanvas->size());
    }
}

TEST_F(ViewerEditTest, ATurnThatCannotBeMadeShowsError1AndChangesNothing)
{
    prevWin* viewer = openPicture(QStringLiteral("t.png"), solidPicture(30, 20, Qt::green));
    ASSERT_NE(viewer, nullptr);
    viewer->rpict = QImage(); // what a failed decode or allocation leaves
    viewer->hasChanged = false;
    const QSize shown = viewer->PreviewCanvas->size();
    // A null picture cannot be turned: the user sees the out-of-memory message, and neither the
    // changed flag nor the canvas moves.
    viewer->MenuAction(QStringLiteral("RotateRotateCW"), -1);
    EXPECT_EQ(messagesSince(0), QStringList{QStringLiteral("Out of memory.")});
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_EQ(viewer->PreviewCanvas->size(), shown);
}

TEST_F(ViewerEditTest, ChangeSizeScalesAtTheZoomAndSetsBothResolutions)
{
    prevWin* viewer = openPicture(QStringLiteral("s.png"), solidPicture(1000, 800, Qt::cyan));
    ASSERT_NE(viewer, nullptr);
    zoomTo(viewer, 50);
    viewer->hasChanged = false;
    // At 50 % the new 800 x 600 shows as 400 x 300, and the single resolution goes to both axes.
    viewer->changeSize(800, 600, 150);
    EXPECT_EQ(viewer->rpict.size(), QSize(800, 600));
    EXPECT_EQ(viewer->PreviewCanvas->size(), QSize(400, 300));
    EXPECT_EQ(viewer->info.HorizResolution, 150);
    EXPECT_EQ(viewer->info.VertResolution, 150);
    EXPECT_TRUE(viewer->hasChanged);

    // A size that cannot be made changes nothing and says nothing.
    viewer->hasChanged = false;
    // A zero width fails silently: the picture, the resolution and the changed flag all stay as
    // they were.
    viewer->changeSize(0, 600, 300);
    EXPECT_EQ(viewer->rpict.size(), QSize(800, 600));
    EXPECT_EQ(viewer->info.HorizResolution, 150);
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_TRUE(ui.messages.empty());

    // Above 100 % the new picture is shown without a picture of its zoomed size.
    zoomTo(viewer, 400);
    viewer->changeSize(1600, 1200, 150);
    // At 400 % the canvas is 6400 x 4800 while the backdrop stays 1600 x 1200 and is drawn scaled.
    EXPECT_EQ(viewer->PreviewCanvas->size(), QSize(6400, 4800));
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().size(), QSize(1600, 1200));
}

// Qt spreads a big resample over its pool unless it runs on one of its threads, and the
// window's paints wait on that pool: Image Size resamples on one of them, and work the window
// puts on the pool meanwhile runs beside it.
TEST_F(ViewerEditTest, ImageSizeResamplesOnOneThreadOfQtsPoolWhileThePoolServesTheWindow)
{
    const QImage before = coded(600, 400);
    prevWin* viewer = openPicture(QStringLiteral("s.png"), before);
    ASSERT_NE(viewer, nullptr);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // At least two threads, so the window's work can run while the resample holds one of them.
    pool->setMaxThreadCount(std::max(threads, 2));
    std::mutex mutex;
    std::condition_variable changed;
    int resamples = 0;
    int outsideQtsPool = 0;
    bool holding = false;
    bool windowsWorkRan = false;
    // Called from the resample: it counts the call, records whether it ran on a thread of Qt's
    // pool, then blocks until the timer's pool job has run.
    setQtsPoolWorkWatcher([&] {
        std::unique_lock lock(mutex);
        ++resamples;
        if (!pool->contains(QThread::currentThread()))
            ++outsideQtsPool;
        // Held until the window's own work on the pool has run (a guard ends a wait that
        // would never end, and the test then fails).
        holding = true;
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return windowsWorkRan; });
    });
    QTimer look;
    look.setInterval(1);
    // Polls every millisecond on the window's thread; once the resample is holding, it puts one
    // job on the pool, and that job can run only on a thread the resample does not hold.
    QObject::connect(&look, &QTimer::timeout, [&] {
        std::lock_guard lock(mutex);
        if (!holding)
            return;
        // Cleared so that the pool job is started only once.
        holding = false;
        pool->start([&] {
            std::lock_guard ran(mutex);
            windowsWorkRan = true;
            changed.notify_all();
        });
    });
    look.start();
    // The timer can fire only if changeSize lets events run while it waits for the resample;
    // otherwise the hold ends at its 30-second guard and windowsWorkRan stays false.
    viewer->changeSize(900, 500, 72);
    look.stop();
    setQtsPoolWorkWatcher(nullptr);
    // Waits for all pool work to finish before the locals the lambdas capture go out of scope.
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(resamples, 1);
    EXPECT_EQ(outsideQtsPool, 0);
    EXPECT_TRUE(windowsWorkRan);
    // Must equal a direct ScaleInPixels of the original, so the choice of thread changes nothing
    // in the pixels.
    EXPECT_EQ(viewer->rpict, PictureScaler::ScaleInPixels(before, 900, 500));
    EXPECT_TRUE(viewer->hasChanged);
}

TEST(SizeWinRules, DrivenValuesAndWhatOKAccepts)
{
    struct Row {
        int written, typedOpening, typed;
        std::optional<int> expected;
    };
    // driven scales the written value by typed / typedOpening and rounds: 800 × 500 / 1000 = 400,
    // 800 × 1001 / 1000 = 800.8 → 801, 1000 × 144 / 72 = 2000. An opening value of 0, or a result
    // beyond int, gives no value.
    const Row rows[] = {
        {800, 1000, 500, 400},  {800, 1000, 1001, 801}, {1000, 72, 144, 2000},
        {3, 2, 1, 2}, // 1.5 rounds away from zero
        {800, 0, 500, std::nullopt}, {2000000000, 1, 2, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SizeWinRules::driven(row.written, row.typedOpening, row.typed), row.expected)
            << row.written << " " << row.typedOpening << " " << row.typed;
    // acceptable needs a positive width, height and resolution; 20000 x 20000 passes and 40000 x
    // 40000 does not, so the size limit lies between the two.
    EXPECT_TRUE(SizeWinRules::acceptable(1, 1, 1));
    EXPECT_TRUE(SizeWinRules::acceptable(20000, 20000, 300));
    EXPECT_FALSE(SizeWinRules::acceptable(0, 10, 72));
    EXPECT_FALSE(SizeWinRules::acceptable(10, 0, 72));
    EXPECT_FALSE(SizeWinRules::acceptable(10, 10, 0));
    EXPECT_FALSE(SizeWinRules::acceptable(40000, 40000, 72)); // 6.4 GB
}

TEST_F(ViewerEditTest, SizeDialogFieldsDriveEachOtherFromTheOpeningValues)
{
    prevWin* viewer = openPicture(QStringLiteral("p.png"), solidPicture(1000, 800, Qt::yellow));
    ASSERT_NE(viewer, nullptr);
    // Different resolutions on the two axes; the dialog shows the horizontal one, 72.
    viewer->info.HorizResolution = 72;
    viewer->info.VertResolution = 300;

    struct Row {
        const char* name;
        std::function<void(SizeWin*)> steps;
        const char* width;
        const char* height;
        const char* resolution;
    };
    // Each row opens a fresh dialog on the same unchanged viewer, so the rows do not build on one
    // another.
    const Row rows[] = {
        {"opened", [](SizeWin*) {}, "1000", "800", "72"},
        {"width drives height", [](SizeWin* d) { type(d->EditField1, QStringLiteral("500")); }, "500", "400", "72"},
        {"then resolution drives both from the opening size",
         [](SizeWin* d) {
             type(d->EditField1, QStringLiteral("500"));
             // Resolution drives both sides from the opening 1000 x 800, not from the typed 500:
             // 1000 × 144 / 72 = 2000 and 800 × 144 / 72 = 1600.
             type(d->EditField3, QStringLiteral("144"));
         },
         "2000", "1600", "144"},
        {"a width of 1001", [](SizeWin* d) { type(d->EditField1, QStringLiteral("1001")); }, "1001", "801", "72"},
        {"unconstrained width",
         [](SizeWin* d) {
             // With the constraint off, one side changes alone.
             d->CheckBox1->click();
             type(d->EditField1, QStringLiteral("500"));
         },
         "500", "800", "72"},
        {"unconstrained height",
         [](SizeWin* d) {
             d->CheckBox1->click();
             type(d->EditField2, QStringLiteral("400"));
         },
         "1000", "400", "72"},
        {"unconstrained resolution still resamples",
         [](SizeWin* d) {
             d->CheckBox1->click();
             // Resolution still drives both sides without the constraint: 1000 × 36 / 72 = 500 and
             // 800 × 36 / 72 = 400.
             type(d->EditField3, QStringLiteral("36"));
         },
         "500", "400", "36"},
        {"constrain clicked discards what was typed",
         [](SizeWin* d) {
             type(d->EditField1, QStringLiteral("500"));
             type(d->EditField3, QStringLiteral("90"));
             // Clicking constrain puts all three fields back to their opening values.
             d->CheckBox1->click();
         },
         "1000", "800", "72"},
        {"without resampling only the resolution changes",
         [](SizeWin* d) {
             // With resampling off, the width and height fields are disabled and keep their
             // values.
             d->CheckBox2->click();
             EXPECT_FALSE(d->EditField1->isEnabled());
             EXPECT_FALSE(d->EditField2->isEnabled());
             type(d->EditField3, QStringLiteral("300"));
         },
         "1000", "800", "300"},
        {"a refused key marks its field: the next change there counts as typed",
         [](SizeWin* d) {
             type(d->EditField3, QStringLiteral("144"));
             // The refused key beeps, the one beep counted after the loop, and sets CurEF to that
             // field; setting its text then clears CurEF and drives the height: 800 × 250 / 1000 =
             // 200.
             QTest::keyClick(d->EditField1, Qt::Key_A); // beeps, changes nothing
             EXPECT_EQ(d->CurEF, 1);
             d->EditField1->setText(QStringLiteral("250"));
             EXPECT_EQ(d->CurEF, 0);
         },
         "250", "200", "144"},
    };
    for (const Row& row : rows) {
        SizeWin* dialog = SizeWin::showFor(viewer);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), viewer);
        row.steps(dialog);
        EXPECT_EQ(dialog->EditField1->text(), QLatin1String(row.width)) << row.name;
        EXPECT_EQ(dialog->EditField2->text(), QLatin1String(row.height)) << row.name;
        EXPECT_EQ(dialog->EditField3->text(), QLatin1String(row.resolution)) << row.name;
        // Cancel applies nothing to the viewer, as checked after the loop.
        dialog->PushButton2->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(SizeWin::existing(), nullptr) << row.name;
    }
    EXPECT_EQ(viewer->rpict.size(), QSize(1000, 800));
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_EQ(ui.beeps, 1);

    // With an opening resolution of 0 a typed resolution drives nothing.
    viewer->info.HorizResolution = 0;
    SizeWin* dialog = SizeWin::showFor(viewer);
    type(dialog->EditField3, QStringLiteral("72"));
    EXPECT_EQ(dialog->EditField1->text(), QStringLiteral("1000"));
    EXPECT_EQ(dialog->EditField2->text(), QStringLiteral("800"));
    dialog->PushButton2->click();
}

TEST_F(ViewerEditTest, SizeDialogOKReachesItsOwnViewerAndRefusesWhatCannotBeMade)
{
    prevWin* first = openPicture(QStringLiteral("a.png"), solidPicture(1000, 800, Qt::yellow));
    prevWin* second = openPicture(QStringLiteral("b.png"), solidPicture(300, 200, Qt::red));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    first->info.HorizResolution = 72;

    SizeWin* dialog = SizeWin::showFor(first);
    type(dialog->EditField1, QStringLiteral("0"));
    // OK with a width of 0 beeps and keeps the dialog open, with the viewer unchanged.
    dialog->PushButton1->click();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(SizeWin::existing(), dialog);
    EXPECT_FALSE(first->hasChanged);

    type(dialog->EditField1, QStringLiteral("500"));
    // Another viewer is brought to the front, yet Return must still apply to the viewer the dialog
    // was opened for.
    second->raise();
    second->activateWindow();
    QTest::keyClick(dialog->EditField1, Qt::Key_Return); // the default button
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SizeWin::existing(), nullptr);
    // A width of 500 drives the height to 400 from 1000 x 800.
    EXPECT_EQ(first->rpict.size(), QSize(500, 400));
    EXPECT_TRUE(first->hasChanged);
    EXPECT_EQ(second->rpict.size(), QSize(300, 200));
    EXPECT_FALSE(second->hasChanged);

    // Unchanged fields still count as a change.
    first->hasChanged = false;
    // OK without any edits still marks the viewer changed and leaves its size as it is.
    SizeWin::showFor(first)->PushButton1->click();
    EXPECT_TRUE(first->hasChanged);
    EXPECT_EQ(first->rpict.size(), QSize(500, 400));

    // The menu item opens it on the viewer in front.
    second->MenuAction(QStringLiteral("ImageImageSize"), -1);
    ASSERT_NE(SizeWin::existing(), nullptr);
    EXPECT_EQ(SizeWin::existing()->EditField1->text(), QStringLiteral("300"));
    EXPECT_EQ(SizeWin::existing()->parentWidget(), second);
}

TEST(CropFrame, StartPressMovePullAndSource)
{
    EXPECT_EQ(CropFrame::startFrame({600, 500}, {400, 300}), QRect(150, 150, 300, 200));
    // A small second size gives the 13 x 13 frame, the smallest size the pulls below also keep to.
    EXPECT_EQ(CropFrame::startFrame({300, 300}, {60, 40}), QRect(143, 143, 13, 13));
    EXPECT_EQ(CropFrame::startFrame({300, 300}, {1200, 800}), QRect(50, 50, 200, 200));

    // A 13 x 13 frame is all corners.
    for (int x = 0; x < 13; ++x) {
        for (int y = 0; y < 13; ++y)
            EXPECT_NE(CropFrame::pressAt({13, 13}, {x, y}).resMode, 0) << x << "," << y;
    }
    struct PressRow {
        QPoint at;
        int resMode, margX, margY;
    };
    // On a 100 x 50 frame, resModes 1 to 4 are bottom right, top left, top right and bottom left,
    // as the pulls below use them, and marg gives the press's distance to that corner's edges:
    // (98, 48) is 2 and 2 from the bottom right. The centre gives 0, a move.
    const PressRow presses[] = {
        {{98, 48}, 1, 2, 2}, {{3, 2}, 2, 3, 2}, {{97, 5}, 3, 3, 5}, {{6, 45}, 4, 6, 5}, {{50, 20}, 0, 0, 0},
    };
    for (const PressRow& row : presses) {
        const CropFrame::Press press = CropFrame::pressAt({100, 50}, row.at);
        EXPECT_EQ(press.resMode, row.resMode) << row.at.x() << "," << row.at.y();
        EXPECT_EQ(press.margX, row.margX) << row.at.x() << "," << row.at.y();
        EXPECT_EQ(press.margY, row.margY) << row.at.x() << "," << row.at.y();
    }

    const QRect canvas(10, 20, 400, 300); // right edge 410, bottom 320
    const QRect frame(100, 100, 100, 50);
    struct MoveRow {
        const char* name;
        QPoint mouse;
        QRect expected;
    };
    // The grab point (10, 10) is subtracted from the mouse and the frame is then kept inside the
    // canvas: (160, 130) gives (150, 120), and a far mouse stops at 410 − 100 = 310 and 320 − 50 =
    // 270.
    const MoveRow moves[] = {
        {"follows the mouse", {160, 130}, {150, 120, 100, 50}},
        {"stops at the left and top", {-500, -500}, {10, 20, 100, 50}},
        {"stops at the right and bottom", {900, 900}, {310, 270, 100, 50}},
        {"follows again at the same grab point", {70, 140}, {60, 130, 100, 50}},
    };
    for (const MoveRow& row : moves)
        EXPECT_EQ(CropFrame::moved(frame, canvas, row.mouse, {10, 10}), row.expected) << row.name;

    struct PullRow {
        const char* name;
        CropFrame::Press press;
        QPoint mouse;
        QRect expected;
    };
    // A pulled corner follows the mouse plus its margin and stops at the canvas or at 13 x 13: the
    // bottom right at (248, 198) plus (2, 2) gives right 250 and width 150; the top right at (300,
    // 80) gives right 302 and top 77, so 202 x 73.
    const PullRow pulls[] = {
        {"bottom right grows", {1, 2, 2}, {248, 198}, {100, 100, 150, 100}},
        {"bottom right stops at the canvas", {1, 2, 2}, {5000, 5000}, {100, 100, 310, 220}},
        {"bottom right never below 13", {1, 2, 2}, {0, 0}, {100, 100, 13, 13}},
        {"top left stops at the canvas", {2, 3, 3}, {-100, -100}, {10, 20, 190, 130}},
        {"top left past the other corner keeps its right and bottom", {2, 3, 3}, {900, 900}, {187, 137, 13, 13}},
        {"top right", {3, 2, 3}, {300, 80}, {100, 77, 202, 73}},
        {"bottom left", {4, 3, 2}, {50, 200}, {47, 100, 153, 102}},
    };
    for (const PullRow& row : pulls)
        EXPECT_EQ(CropFrame::pulled(frame, canvas, row.mouse, row.press), row.expected) << row.name;

    // Offset and size scale by picture over canvas: 800 / 400 = 2 turns the offset 58 into 116 and
    // 300 x 200 into 600 x 400. In the second case 100 / 400 turns 30 into 7.5 → 7 and 13 into
    // 3.25 → 3.
    EXPECT_EQ(CropFrame::sourceRect({800, 600}, {400, 300}, {300, 200}, {58, 58}), QRect(116, 116, 600, 400));
    EXPECT_EQ(CropFrame::sourceRect({100, 100}, {400, 400}, {13, 13}, {30, 30}), QRect(7, 7, 3, 3));
}

TEST(CropFrame, CutOutCopiesPixelForPixelAndWhiteOutside)
{
    const QImage picture = coded(20, 10);
    // Rectangles inside the 20 x 10 picture, around it and overhanging it.
    for (const QRect source : {QRect(2, 3, 5, 4), QRect(-3, -2, 30, 15), QRect(15, 5, 13, 13)}) {
        const QImage cut = CropFrame::cutOut(picture, source);
        ASSERT_EQ(cut.size(), source.size());
        for (int y = 0; y < cut.height(); ++y) {
            for (int x = 0; x < cut.width(); ++x) {
                const QPoint from = source.topLeft() + QPoint(x, y);
                const QRgb expected = picture.rect().contains(from) ? codeOf(from.x(), from.y()) : qRgb(255, 255, 255);
                ASSERT_EQ(cut.pixel(x, y), expected) << x << "," << y;
            }
        }
    }
    // An empty rectangle gives a null picture.
    EXPECT_TRUE(CropFrame::cutOut(picture, QRect()).isNull());
}

TEST_F(ViewerEditTest, CropModeFrameReturnEscapeAndTheMenu)
{
    prevWin* viewer = openPicture(QStringLiteral("c.png"), coded(800, 600));
    ASSERT_NE(viewer, nullptr);
    // With a 600 x 500 area at 50 %, the canvas sits at (92, 92), and the frame starts at (150,
    // 150), 58 in from the canvas on each side.
    viewer->resizeArea(QSize(600, 500));
    zoomTo(viewer, 50);
    ASSERT_EQ(viewer->PreviewCanvas->geometry(), QRect(92, 92, 400, 300));
    viewer->hasChanged = false;

    // Outside crop mode the frame lets the mouse through.
    EXPECT_TRUE(viewer->cCanvas->testAttribute(Qt::WA_TransparentForMouseEvents));
    viewer->MenuAction(QStringLiteral("ImageCrop"), -1);
    EXPECT_TRUE(viewer->cCanvas->cropping);
    EXPECT_TRUE(ImageCrop()->isChecked());
    EXPECT_FALSE(viewer->cCanvas->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(viewer->cCanvas->geometry(), QRect(150, 150, 300, 200));
    EXPECT_EQ(viewer->cCanvas->fBackX, 58);
    EXPECT_EQ(viewer->cCanvas->fBackY, 58);

    // Escape ends the mode and changes nothing, with the focus on a scroll bar as well.
    activate(viewer);
    viewer->HorizontalScrollBar->setFocus();
    QTest::keyClick(viewer->HorizontalScrollBar, Qt::Key_Escape);
    EXPECT_FALSE(viewer->cCanvas->cropping);
    EXPECT_FALSE(ImageCrop()->isChecked());
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_EQ(viewer->rpict.size(), QSize(800, 600));

    viewer->MenuAction(QStringLiteral("ImageCrop"), -1);
    // Return is handled even with the focus on the scroll bar, and the crop clears this flag.
    viewer->PreviewCanvas->isCropping = true; // as if the mouse were over the frame
    QTest::keyClick(viewer->HorizontalScrollBar, Qt::Key_Return);
    EXPECT_FALSE(viewer->cCanvas->cropping);
    EXPECT_FALSE(viewer->PreviewCanvas->isCropping);
    EXPECT_TRUE(viewer->hasChanged);
    // A 300 x 200 frame at (58, 58) on a half-size canvas cuts 600 x 400 from (116, 116), so the
    // last pixel comes from 116 + 599 = 715 and 116 + 399 = 515.
    ASSERT_EQ(viewer->rpict.size(), QSize(600, 400));
    EXPECT_EQ(viewer->rpict.pixel(0, 0), codeOf(116, 116));
    EXPECT_EQ(viewer->rpict.pixel(599, 399), codeOf(715, 515));
    EXPECT_EQ(viewer->PreviewCanvas->size(), QSize(300, 200));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("c.png (50%)"));
}

TEST_F(ViewerEditTest, CropFrameDraggedWithTheMouseAndCroppedAt400Percent)
{
    prevWin* viewer = openPicture(QStringLiteral("d.png"), coded(200, 150));
    ASSERT_NE(viewer, nullptr);
    zoomTo(viewer, 400);
    ASSERT_EQ(viewer->PreviewCanvas->size(), QSize(800, 600));
    viewer->MenuAction(QStringLiteral("ImageCrop"), -1);
    cropCanvas* frame = viewer->cCanvas;
    const QRect start = frame->geometry();

    // A press inside the frame and a drag move it; the offset follows.
    const auto send = [frame](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        // Events go straight to the frame, with matching local and global positions, without
        // passing through the window system.
        QMouseEvent event(type, QPointF(local), frame->mapToGlobal(QPointF(local)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(frame, &event);
    };
    send(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    EXPECT_TRUE(frame->moving);
    send(QEvent::MouseMove, {30, 40}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {30, 40}, Qt::NoButton);
    EXPECT_FALSE(frame->moving);
    // Dragging from (50, 50) to (30, 40) moves the frame by (−20, −10).
    EXPECT_EQ(frame->geometry(), start.translated(-20, -10));
    EXPECT_EQ(QPoint(frame->fBackX, frame->fBackY), frame->pos() - viewer->PreviewCanvas->pos());

    // Scrolling carries the frame with the picture.
    viewer->HorizontalScrollBar->setValue(100);
    EXPECT_EQ(frame->pos(), viewer->PreviewCanvas->pos() + QPoint(frame->fBackX, frame->fBackY));

    const QPoint offset(frame->fBackX, frame->fBackY);
    const QSize size = frame->size();
    viewer->cropIt();
    // At 400 % each picture pixel covers 4 canvas pixels, so the frame's size and offset are
    // divided by 4.
    EXPECT_EQ(viewer->rpict.size(), QSize(size.width() / 4, size.height() / 4));
    EXPECT_EQ(viewer->rpict.pixel(0, 0), codeOf(offset.x() / 4, offset.y() / 4));
    // Shown at 400 % without a picture of that size.
    EXPECT_EQ(viewer->PreviewCanvas->size(), viewer->rpict.size() * 4);
    EXPECT_EQ(viewer->PreviewCanvas->Backdrop().size(), viewer->rpict.size());
}

// Zooming in crop mode moves the picture under a frame that stays put: Return must cut the part
// the frame then covers, not the part it covered before.
TEST_F(ViewerEditTest, ReturnAfterZoomingInCropModeCutsWhatTheFrameCovers)
{
    const struct {
        std::vector<const char*> zooms;
        int percent;
    } cases[] = {
        {{"ImageZoomIn"}, 200},
        {{"ImageZoomIn", "ImageZoomIn"}, 300},
        {{"ImageZoomOut", "ImageZoomIn"}, 100},
    };
    for (const auto& row : cases) {
        // Small enough to sit in the middle of the window at 100 %.
        prevWin* viewer = openPicture(QStringLiteral("z.png"), coded(120, 100));
        ASSERT_NE(viewer, nullptr);
        viewer->MenuAction(QStringLiteral("ImageCrop"), -1);
        for (const char* item : row.zooms)
            viewer->MenuAction(QLatin1String(item), -1);
        ASSERT_EQ(viewer->ZoomPercent, row.percent);
        // Read after the zooms: the offset from the moved canvas is what Return must cut from.
        const QPoint covered = viewer->cCanvas->pos() - viewer->PreviewCanvas->pos();
        const QSize frame = viewer->cCanvas->size();
        // Picture pixels per canvas pixel along x; at 200 % that is 0.5.
        const double f = 120.0 / viewer->PreviewCanvas->width();
        viewer->cropIt();
        EXPECT_EQ(viewer->rpict.size(), QSize(int(f * frame.width()), int(f * frame.height()))) << row.percent;
        EXPECT_EQ(viewer->rpict.pixel(0, 0), codeOf(int(f * covered.x()), int(f * covered.y()))) << row.percent;
        viewer->hasChanged = false;
        viewer->close();
    }
}

// A picture on show at a zoom is cut to whole pixels on each side on its own, so its two sides
// are not scaled by quite the same factor. A frame pulled over the whole of it must give back the
// whole picture: no white band below it, no row lost.
TEST_F(ViewerEditTest, AFrameOverTheWholePictureAtAZoomCutsTheWholePicture)
{
    const struct {
        QSize picture;
        int percent;
        QSize canvas;
    } cases[] = {
        {{101, 1000}, 75, {75, 750}},  // by the width's factor 10 rows beyond the bottom
        {{1000, 101}, 75, {750, 75}},  // by the width's factor the last row left out
        {{1001, 3000}, 10, {100, 300}},
    };
    for (const auto& row : cases) {
        const QImage picture = coded(row.picture.width(), row.picture.height());
        prevWin* viewer = openPicture(QStringLiteral("w.png"), picture);
        ASSERT_NE(viewer, nullptr);
        zoomTo(viewer, row.percent);
        ASSERT_EQ(viewer->PreviewCanvas->size(), row.canvas);
        viewer->MenuAction(QStringLiteral("ImageCrop"), -1);
        // Where pulling two corners as far as they go leaves the frame.
        viewer->cCanvas->setGeometry(viewer->PreviewCanvas->geometry());
        // takeOffset recomputes the frame's offset from the geometry it was just given.
        viewer->cCanvas->takeOffset();
        viewer->cropIt();
        // Each side must be scaled by its own factor: a width of 101 at 75 % shows 75 wide, so 75
        // / 101 ≈ 0.743, while the height gives 750 / 1000 = 0.75.
        EXPECT_EQ(viewer->rpict.size(), row.picture) << row.percent;
        EXPECT_EQ(viewer->rpict.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32))
            << row.picture.width() << "x" << row.picture.height();
        viewer->hasChanged = false;
        viewer->close();
    }
}

TEST_F(ViewerEditTest, ZoomOutThenReturnWithAFrameOverhangingATinyPicture)
{
    prevWin* viewer = openPicture(QStringLiteral("tiny.png"), coded(20, 10));
    ASSERT_NE(viewer, nullptr);
    viewer->MenuAction(QStringLiteral("ImageCrop"), -1);
    EXPECT_EQ(viewer->cCanvas->size(), QSize(13, 13));
    viewer->ZoomOut(); // 75 %: a canvas of 15 x 7, the frame is made as low as it
    ASSERT_EQ(viewer->PreviewCanvas->size(), QSize(15, 7));
    // The expected source comes from the same rule the crop uses; each pixel is then checked
    // against the picture, or against white where the frame overhangs it.
    const QRect source = CropFrame::sourceRect(viewer->rpict.size(), {15, 7}, viewer->cCanvas->size(),
                                               {viewer->cCanvas->fBackX, viewer->cCanvas->fBackY});
    activate(viewer);
    // Return is sent to the active viewer itself, not to the frame.
    QTest::keyClick(viewer, Qt::Key_Return);
    ASSERT_EQ(viewer->rpict.size(), source.size());
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QPoint from = source.topLeft() + QPoint(x, y);
            const QRgb expected = QRect(0, 0, 20, 10).contains(from) ? codeOf(from.x(), from.y()) : qRgb(255, 255, 255);
            ASSERT_EQ(viewer->rpict.pixel(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(ui.messages.empty());
}

// Save in place would keep only the picture shown of a file holding several: such a file is
// saved under a name the user chooses (here the user cancels), as a camera-raw original is.
TEST_F(ViewerEditTest, AFileOfSeveralPicturesIsNeverWrittenOver)
{
    const struct {
        const char* name;
        int pages;
        bool inPlace;
    } rows[] = {{"one page", 1, true}, {"three pages", 3, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = home.file(QString::fromLatin1(row.name) + QStringLiteral(".tif"));
        // Files of one page and of three pages, built alike apart from the page count.
        const QByteArray bytes = tiffPagesBytes(row.pages, 3, 8);
        ASSERT_TRUE(writeFile(path, bytes));
        ASSERT_TRUE(program->OpenImage(path));
        prevWin* viewer = globals::openPrevWins.last().data();
        viewer->hasChanged = true;
        // Counted before saving, so only a dialog shown by this save is seen.
        const int dialogs = ui.count(QStringLiteral("dialog"));
        if (!row.inPlace) {
            // The script clicks PushButton2 and returns the window's result as the dialog's.
            ui.dialogScripts.push_back([](QDialog& dialog) {
                auto& window = dynamic_cast<FormatWindow&>(dialog);
                window.PushButton2->click();
                return window.result();
            });
        }
        // One page saves in place and reports success; with three pages the cancelled name dialog
        // leaves the file's bytes untouched and the changed flag set.
        EXPECT_EQ(viewer->FileSave2_Action(), row.inPlace);
        EXPECT_EQ(ui.count(QStringLiteral("dialog")), dialogs + (row.inPlace ? 0 : 1));
        EXPECT_EQ(readFile(path) == bytes, !row.inPlace);
        EXPECT_EQ(viewer->hasChanged, !row.inPlace);
    }
}
