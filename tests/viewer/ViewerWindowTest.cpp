/*
 * Drives viewer windows through the program and checks what they show. Opening a picture fits,
 * sizes, places and titles a viewer and lists it in the window menu. Zooming walks fixed steps,
 * with the title, menu entry and zoom items following. An embedded profile is matched once on what
 * is shown, never on the working picture, and file facts are read into ImageInfo. Scroll bars move
 * canvas and crop frame together, and closing, deleting and untitled viewers keep the viewer list
 * and menu in step.
 */
#include "tests/viewer/ViewerFixtures.h"

#include "platform/pictures/ColorWorld.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "viewer/ImageInfo.h"

#include <QAction>
#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// A failed ASSERT here returns from this helper only; the calling test goes on.
void activate(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class ViewerWindowTest : public ViewerTest {
protected:
    // The table below is worked out for the offscreen platform's one screen, less a viewer's
    // menu bar of 19 pixels.
    bool screenIs800By800()
    {
        // Built only to read its menu bar height, and destroyed on return.
        prevWin probe;
        return globals::mainScreenArea() == QRect(0, 0, 800, 800) && probe.menuBarHeight() == 19;
    }

    prevWin* openPicture(const QString& name, const QImage& picture, const QByteArray& profile = {})
    {
        const QString file = writePicture(home.file(name), picture, profile);
        EXPECT_TRUE(program->OpenImage(file));
        // The newest entry is taken as the viewer just opened; EXPECT rather than ASSERT lets a
        // failed open come back as nullptr for the caller to check.
        return globals::openPrevWins.isEmpty() ? nullptr : globals::openPrevWins.last().data();
    }

    // The grey of 128 after matching it from one profile to another `times` times.
    static QRgb matched(const ColorProfile& from, const ColorProfile& to, int times)
    {
        QImage pixel = solidPicture(1, 1, QColor(128, 128, 128));
        const ColorWorld world(from, to);
        // Matching works in place, so each pass matches the last one's result: one pass gives what
        // the screen should show, two what a doubled match would give.
        for (int i = 0; i < times; ++i)
            world.matchPicture(pixel);
        return pixel.pixel(0, 0);
    }
};

} // namespace

TEST_F(ViewerWindowTest, OpensFittedSizedPlacedTitledAndListed)
{
    if (!screenIs800By800())
        GTEST_SKIP() << "the table is for an 800 x 800 screen";
    struct Row {
        const char* name;
        QSize picture;
        // Fitted rows are held within 700 x 681: wide.png by its width (700 / 1000 = 70 %),
        // tall.png by its height (681 / 1200 = 56.75 %, titled 57 %, and 600 × 0.5675 = 340.5
        // shown as 340).
        QSize shown;
        int zoom, scale;
        QSize window; // the area below the menu bar
        // Centred across the screen with the half cut: (800 − 715) / 2 = 42.5 gives 42.
        QPoint place;
        // Centred in the area less 15 pixels each way: (300 − 15 − 150) / 2 = 67.5 gives 67; 0
        // where the picture fills that width or height.
        QPoint canvas;
    };
    // Fitted and placed on the screen less the viewer's own menu bar: 800 x 781.
    const Row rows[] = {
        // 700 / 1000 * 700 is 489.99... in floating point: the scaler cuts it to 489.
        {"wide.png", {1000, 700}, {700, 489}, 70, -1, {715, 504}, {42, 158}, {0, 0}},
        {"tall.png", {600, 1200}, {340, 681}, 57, -1, {355, 696}, {222, 62}, {0, 0}},
        {"small.png", {150, 150}, {150, 150}, 100, 5, {300, 300}, {250, 260}, {67, 67}},
        {"narrow.png", {190, 150}, {190, 150}, 100, 5, {205, 300}, {297, 260}, {0, 67}},
        {"half.png", {1400, 800}, {700, 400}, 50, 3, {715, 415}, {42, 203}, {0, 0}},
    };
    for (const Row& row : rows) {
        prevWin* viewer = openPicture(QString::fromLatin1(row.name), solidPicture(row.picture.width(),
                                                                                   row.picture.height(), Qt::darkYellow));
        ASSERT_NE(viewer, nullptr) << row.name;
        const QString title = QStringLiteral("%1 (%2%)").arg(QLatin1String(row.name)).arg(row.zoom);
        EXPECT_EQ(viewer->rpict.size(), row.picture) << row.name;
        EXPECT_EQ(viewer->PreviewCanvas->size(), row.shown) << row.name;
        EXPECT_EQ(viewer->ZoomPercent, row.zoom) << row.name;
        EXPECT_EQ(viewer->scale, row.scale) << row.name;
        EXPECT_EQ(viewer->areaSize(), row.window) << row.name;
        EXPECT_EQ(viewer->pos(), row.place) << row.name;
        EXPECT_EQ(viewer->PreviewCanvas->pos(), row.canvas) << row.name;
        EXPECT_EQ(viewer->windowTitle(), title);
        // The window menu entry at the viewer's own index carries the same title.
        EXPECT_EQ(windowItemText(viewer->myIndex), title);
        EXPECT_LE(viewer->frameGeometry().bottom(), 799) << row.name << ": the whole window is on the screen";
        // A maximum of 0 means the whole picture is in view without scrolling.
        EXPECT_EQ(viewer->HorizontalScrollBar->maximum(), 0) << row.name;
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(ThumbnailCache::has(viewer->file)) << row.name;
        EXPECT_EQ(viewer->info.type, QStringLiteral("PNGf"));
    }
    // Indices follow opening order, 0 to 4.
    EXPECT_EQ(globals::openPrevWins.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(globals::openPrevWins[i]->myIndex, i);
}

TEST_F(ViewerWindowTest, ZoomWalksTheStepsAndTheTitleAndEntryFollow)
{
    prevWin* viewer = openPicture(QStringLiteral("z.png"), solidPicture(400, 300, Qt::darkBlue));
    ASSERT_NE(viewer, nullptr);
    // The commands below go through the menu, so the viewer is made the active window first.
    activate(viewer);
    ASSERT_EQ(viewer->ZoomPercent, 100);

    struct Step {
        const char* command;
        int zoom;
        bool inEnabled, outEnabled;
    };
    // Steps are 10, 25, 50, 75, 100, 200, 300 and 400; a step past either end leaves the zoom
    // where it is and that end's item off.
    const Step steps[] = {
        {"ImageZoomIn", 200, true, true},  {"ImageZoomIn", 300, true, true},  {"ImageZoomIn", 400, false, true},
        {"ImageZoomIn", 400, false, true}, {"ImageZoomOut", 300, true, true}, {"ImageZoomOut", 200, true, true},
        {"ImageZoomOut", 100, true, true}, {"ImageZoomOut", 75, true, true},  {"ImageZoomOut", 50, true, true},
        {"ImageZoomOut", 25, true, true},  {"ImageZoomOut", 10, true, false}, {"ImageZoomOut", 10, true, false},
    };
    for (const Step& step : steps) {
        Menu::instance().dispatch(QString::fromLatin1(step.command));
        const QString title = QStringLiteral("z.png (%1%)").arg(step.zoom);
        EXPECT_EQ(viewer->ZoomPercent, step.zoom) << step.command;
        // The canvas is the picture at the zoom: at 75 %, 400 x 300 shows as 300 x 225.
        EXPECT_EQ(viewer->PreviewCanvas->size(), QSize(4 * step.zoom, 3 * step.zoom)) << step.zoom;
        EXPECT_EQ(viewer->windowTitle(), title);
        // Entry 0 is this viewer, the only one open.
        EXPECT_EQ(windowItemText(0), title);
        EXPECT_EQ(ImageZoomIn()->isEnabled(), step.inEnabled) << step.zoom;
        EXPECT_EQ(ImageZoomOut()->isEnabled(), step.outEnabled) << step.zoom;
    }
    EXPECT_EQ(viewer->rpict.size(), QSize(400, 300)) << "the working picture is never scaled";
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ViewerWindowTest, ZoomingATinyPictureFarOutKeepsOnePixel)
{
    prevWin* viewer = openPicture(QStringLiteral("tiny.png"), solidPicture(4, 4, Qt::red));
    ASSERT_NE(viewer, nullptr);
    // Three steps out go 100, 75, 50, 25, where 4 pixels become 1.
    for (int i = 0; i < 3; ++i)
        viewer->ZoomOut();
    ASSERT_EQ(viewer->ZoomPercent, 25);
    ASSERT_EQ(viewer->PreviewCanvas->size(), QSize(1, 1));

    viewer->ZoomOut(); // 10 % of 4 pixels keeps one pixel
    EXPECT_EQ(messagesSince(0), QStringList());
    EXPECT_EQ(viewer->ZoomPercent, 10);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("tiny.png (10%)"));
    EXPECT_EQ(viewer->PreviewCanvas->size(), QSize(1, 1));

    // From 10, one step in goes back to 25.
    viewer->ZoomIn();
    EXPECT_EQ(viewer->ZoomPercent, 25);
}

TEST_F(ViewerWindowTest, AnEmbeddedProfileMatchesTheDisplayOnceAtEveryZoomAndNeverTheWorkingPicture)
{
    struct Row {
        const char* name;
        QByteArray embedded;
        QByteArray generic; // installed as "Generic RGB Profile.icc" when not empty
        bool matches;
    };
    const Row rows[] = {
        {"to built-in sRGB when no generic profile is installed", linearProfileBytes(), {}, true},
        {"to the installed generic profile", linearProfileBytes(), wideProfileBytes(), true},
        {"a grey profile cannot take part: shown as stored", greyProfileBytes(), {}, false},
    };
    const QString genericPath = home.file(QStringLiteral("data/icc/Generic RGB Profile.icc"));
    for (const Row& row : rows) {
        // Each row starts with no generic profile, so one installed for an earlier row does not
        // carry into the next.
        QFile::remove(genericPath);
        if (!row.generic.isEmpty()) {
            QDir().mkpath(QFileInfo(genericPath).path());
            QFile file(genericPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.generic);
        }
        prevWin* viewer =
            openPicture(QStringLiteral("grey.png"), solidPicture(60, 40, QColor(128, 128, 128)), row.embedded);
        ASSERT_NE(viewer, nullptr) << row.name;
        EXPECT_TRUE(viewer->HasProfile) << row.name;
        EXPECT_EQ(viewer->info.ColorSyncProfile, row.embedded) << row.name;
        // The display target is the installed generic profile when there is one, otherwise
        // built-in sRGB.
        const ColorProfile target = row.generic.isEmpty() ? ColorProfile::builtInSrgb() : ColorProfile::fromBytes(row.generic);
        EXPECT_EQ(viewer->genericRGBprofile.bytes(), target.bytes()) << row.name;

        const QRgb stored = qRgb(128, 128, 128);
        const QRgb once = row.matches ? matched(viewer->CSprofile, target, 1) : stored;
        if (row.matches) {
            // The fixture's profiles must move grey 128 by more than 30, so a skipped match would
            // show. A second pass must differ again, so a doubled match would show too.
            ASSERT_GT(qAbs(qGray(once) - 128), 30) << "the fixture must show a match";
            ASSERT_NE(matched(viewer->CSprofile, target, 2), once) << "and a second one";
        }
        // "open" checks the viewer as opened; the zooms then go 100, 200, 300, 200, 100, 75, and
        // at each the centre must be matched exactly once.
        const char* commands[] = {"open", "ZoomIn", "ZoomIn", "ZoomOut", "ZoomOut", "ZoomOut"};
        for (const char* command : commands) {
            if (QLatin1String(command) == QLatin1String("ZoomIn"))
                viewer->ZoomIn();
            else if (QLatin1String(command) == QLatin1String("ZoomOut"))
                viewer->ZoomOut();
            const QImage& shown = viewer->PreviewCanvas->Backdrop();
            EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), once) << row.name << " after " << command;
            // The working picture keeps the stored grey whatever is shown.
            EXPECT_EQ(viewer->rpict.pixel(30, 20), stored) << row.name << " after " << command;
        }
        // Closed so the next row opens grey.png afresh with its own profile and target.
        viewer->close();
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ImageInfo, ReadFromTheFile)
{
    // A folder of its own, as this test has no fixture.
    TempHome home;
    const QString png = home.file(QStringLiteral("dpi.png"));
    QImage dense = solidPicture(10, 8, Qt::green);
    // 299.7 pixels per inch, as the file keeps it in pixels per metre.
    dense.setDotsPerMeterX(qRound(299.7 / 0.0254));
    // 150 dpi gives 5905.5 pixels per metre, rounded to 5906.
    dense.setDotsPerMeterY(qRound(150.0 / 0.0254));
    ASSERT_TRUE(dense.save(png, "PNG"));
    const QString jpeg = writePicture(home.file(QStringLiteral("photo.jpg")), solidPicture(16, 16, Qt::gray));
    const QString profiled = writePicture(home.file(QStringLiteral("profiled.png")), solidPicture(4, 4, Qt::gray),
                                          linearProfileBytes());
    // A text file under a .png name, which holds no picture.
    const QString text = makeTextFile(home.file(QStringLiteral("text.png")));

    struct Row {
        const char* name;
        QString file;
        QString type, codec;
        int depth, quality, horizontal, vertical;
        bool profile;
    };
    // In the second row, 299.7 / 0.0254 = 11799.2 is stored as 11799. That reads back as 11799 ×
    // 0.0254 = 299.69, which is cut to 299 where rounding would give 300.
    const Row rows[] = {
        {"no file: a picture never saved", {}, "JPEG", "jpeg", 24, 512, 72, 72, false},
        {"resolutions are cut, not rounded", png, "PNGf", "png ", 24, 1024, 299, 150, false},
        {"JPEG", jpeg, "JPEG", "jpeg", 24, 1024, 72, 72, false},
        {"embedded profile", profiled, "PNGf", "png ", 24, 1024, 72, 72, true},
        {"missing: every field at 0", home.file(QStringLiteral("gone.png")), "", "", 0, 0, 0, 0, false},
        {"no picture: every field at 0", text, "", "", 0, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        const ViewerFileInfo read = readViewerFileInfo(row.file);
        EXPECT_EQ(read.info.type, QLatin1String(row.type.toLatin1())) << row.name;
        EXPECT_EQ(read.info.codec, row.codec) << row.name;
        EXPECT_EQ(read.info.depth, row.depth) << row.name;
        EXPECT_EQ(read.info.quality, row.quality) << row.name;
        EXPECT_EQ(read.info.HorizResolution, row.horizontal) << row.name;
        EXPECT_EQ(read.info.VertResolution, row.vertical) << row.name;
        EXPECT_EQ(read.HasProfile, row.profile) << row.name;
        // A profile shows in the flag, the bytes and the parsed profile together, or in none of
        // them.
        EXPECT_EQ(read.info.ColorSyncProfile.isEmpty(), !row.profile) << row.name;
        EXPECT_EQ(read.CSprofile.isNull(), !row.profile) << row.name;
        EXPECT_TRUE(read.info.metadata.isEmpty()) << row.name;
    }
}

TEST_F(ViewerWindowTest, ScrollBarsMoveALargePictureAndTheCropFrameMovesWithIt)
{
    prevWin* viewer = openPicture(QStringLiteral("scroll.png"), solidPicture(600, 400, Qt::darkMagenta));
    ASSERT_NE(viewer, nullptr);
    // The area is the picture plus 15 each way.
    ASSERT_EQ(viewer->areaSize(), QSize(615, 415));
    viewer->ZoomIn();
    // 200 % doubles the picture to 1200 x 800, past the 600 x 400 in view.
    ASSERT_EQ(viewer->PreviewCanvas->size(), QSize(1200, 800));
    EXPECT_EQ(viewer->PreviewCanvas->pos(), QPoint(0, 0));
    // Each maximum is what lies out of view: 1200 − 600 = 600 and 800 − 400 = 400.
    EXPECT_EQ(viewer->HorizontalScrollBar->maximum(), 600);
    EXPECT_EQ(viewer->VertcalScrollBar->maximum(), 400);

    // Crop mode records the frame's offset from the canvas in fBackX and fBackY.
    viewer->MenuAction(QStringLiteral("ImageCrop"), -1); // crop mode on: the frame's offset is taken
    ASSERT_TRUE(viewer->cCanvas->cropping);
    const QPoint offset(viewer->cCanvas->fBackX, viewer->cCanvas->fBackY);
    EXPECT_EQ(offset, viewer->cCanvas->pos() - viewer->PreviewCanvas->pos());

    viewer->HorizontalScrollBar->setValue(250);
    viewer->VertcalScrollBar->setValue(100);
    // Scrolling moves the canvas by minus each value, and the frame keeps its offset from it.
    EXPECT_EQ(viewer->PreviewCanvas->pos(), QPoint(-250, -100));
    EXPECT_EQ(viewer->cCanvas->pos(), QPoint(-250, -100) + offset);

    // A window made larger than the picture centres it at once, frame and all.
    viewer->resizeArea(QSize(1400, 900));
    // (1400 − 15 − 1200) / 2 = 92.5 gives 92, and (900 − 15 − 800) / 2 = 42.5 gives 42.
    EXPECT_EQ(viewer->PreviewCanvas->pos(), QPoint(92, 42));
    EXPECT_EQ(viewer->cCanvas->pos(), QPoint(92, 42) + offset);
    EXPECT_EQ(viewer->HorizontalScrollBar->maximum(), 0);
    // The bars take the area's last 15 pixels and are 16 thick.
    EXPECT_EQ(viewer->HorizontalScrollBar->geometry(), QRect(0, 885, 1385, 16));
    EXPECT_EQ(viewer->VertcalScrollBar->geometry(), QRect(1385, 0, 16, 885));

    // Zooming out keeps a large frame within the smaller picture: width, height, left, top.
    viewer->cCanvas->setGeometry(0, 0, 1000, 700);
    viewer->ZoomOut();
    // At 100 % the 600 x 400 picture is centred: (1385 − 600) / 2 = 392.5 gives 392, and (885 −
    // 400) / 2 = 242.5 gives 242.
    ASSERT_EQ(viewer->PreviewCanvas->geometry(), QRect(392, 242, 600, 400));
    // The frame is cut to the picture and its offset reset to 0.
    EXPECT_EQ(viewer->cCanvas->geometry(), QRect(392, 242, 600, 400));
    EXPECT_EQ(viewer->cCanvas->fBackX, 0);
    EXPECT_EQ(viewer->cCanvas->fBackY, 0);
}

TEST_F(ViewerWindowTest, AViewerGoneWithoutClosingLeavesTheListAndMenuInStep)
{
    for (const char* name : {"a.png", "b.png", "c.png"})
        openPicture(QString::fromLatin1(name), solidPicture(20, 20, Qt::gray));
    ASSERT_EQ(globals::openPrevWins.size(), 3);
    // Deleted directly rather than closed; the list, the remaining indices and the window menu
    // must still follow.
    delete globals::openPrevWins[1].data();
    ASSERT_EQ(globals::openPrevWins.size(), 2);
    EXPECT_EQ(viewerFiles(), (QStringList{"a.png", "c.png"}));
    // c.png moves from index 2 to 1.
    EXPECT_EQ(globals::openPrevWins[1]->myIndex, 1);
    EXPECT_EQ(windowItemText(0), QStringLiteral("a.png (100%)"));
    EXPECT_EQ(windowItemText(1), QStringLiteral("c.png (100%)"));
    EXPECT_EQ(Menu::instance().windowItemCount(), 2);
}

TEST_F(ViewerWindowTest, CloseQuestion)
{
    struct Row {
        const char* name;
        bool withFile, changed;
        std::optional<MessageButton> answer; // none: no question
        bool staysOpen;
    };
    const Row rows[] = {
        {"unchanged file: no question", true, false, std::nullopt, false},
        {"changed, Don't Save", true, true, MessageButton::Alternate, false},
        {"changed, Cancel", true, true, MessageButton::Cancel, true},
        {"changed, Save writes the file and closes", true, true, MessageButton::Action, false},
        {"no file asks even unchanged; Don't Save", false, false, MessageButton::Alternate, false},
    };
    for (const Row& row : rows) {
        if (row.withFile)
            openPicture(QStringLiteral("asked.png"), solidPicture(20, 20, Qt::gray));
        else
            globals::showPicture(solidPicture(20, 20, Qt::gray), QString());
        // A QPointer, so a deleted viewer reads as null.
        QPointer<prevWin> viewer = globals::openPrevWins.last();
        viewer->hasChanged = row.changed;
        const size_t before = ui.messages.size();
        if (row.answer)
            ui.messageAnswers = {*row.answer};
        viewer->close();
        // Delivers pending deferred deletes so a closed viewer is gone before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Exactly one question where an answer is set, none otherwise.
        EXPECT_EQ(ui.messages.size() - before, row.answer ? 1u : 0u) << row.name;
        if (row.answer) {
            const QString named = row.withFile ? QStringLiteral("asked.png") : QStringLiteral("Untitled.jpg");
            EXPECT_EQ(ui.messages.back().message,
                      QStringLiteral("Do you want to save changes to the document \"%1\" before closing?").arg(named));
        }
        EXPECT_EQ(!viewer.isNull(), row.staysOpen) << row.name;
        if (viewer) {
            // A viewer kept by Cancel is closed unchanged and with a file, so no second question
            // comes.
            viewer->hasChanged = false;
            viewer->file = QStringLiteral("/closing");
            viewer->close();
        }
        // Every row must leave no viewer behind.
        EXPECT_TRUE(globals::openPrevWins.isEmpty()) << row.name;
    }
}

TEST_F(ViewerWindowTest, AViewerWithoutAFileAndTheSharedPageSetup)
{
    // A non-default layout, so the check below shows that opening an untitled viewer restores the
    // default.
    globals::PageSetup = QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Landscape, QMarginsF(5, 5, 5, 5));
    const QString thumbnails = ThumbnailCache::folder();
    globals::showPicture(solidPicture(120, 90, Qt::cyan), QString());
    prevWin* viewer = onlyViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(globals::PageSetup.isEquivalentTo(globals::defaultPageSetup()));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Untitled (100%)"));
    EXPECT_EQ(windowItemText(0), QStringLiteral("Untitled (100%)"));
    EXPECT_EQ(viewer->info.type, QStringLiteral("JPEG"));
    // Untitled viewers take the same defaults as the no-file ImageInfo row: JPEG at quality 512.
    EXPECT_EQ(viewer->info.quality, 512);
    EXPECT_FALSE(viewer->HasProfile);
    // The folder was taken before opening, so any thumbnail written would show here.
    EXPECT_TRUE(QDir(thumbnails).isEmpty()) << "no file, no thumbnail";

    // Nothing to show makes no viewer at all.
    globals::showPicture(QImage(), QString());
    // Neither an empty picture without a file nor a missing file opens a viewer, and each reports
    // "Out of memory.".
    globals::showPicture(QImage(), home.file(QStringLiteral("missing.png")));
    EXPECT_EQ(globals::openPrevWins.size(), 1);
    EXPECT_EQ(messagesSince(0), (QStringList{"Out of memory.", "Out of memory."}));
    // The menu still lists only the first viewer.
    EXPECT_EQ(Menu::instance().windowItemCount(), 1);
}
