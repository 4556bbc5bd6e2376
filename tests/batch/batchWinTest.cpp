/*
 * Drives the batch window through its widgets and a scripted modal UI. The tests cover its
 * defaults, the per-mark settings, how the controls enable one another, the example file name, the
 * checks made before a run, and what a run leaves on disk. Every test runs in a temporary home.
 * SetUp names the nine marks, hands the window the fixture's counted cells as its source, fixes
 * today's date and takes the window from batchWin::instance. TearDown deletes any window and
 * progress sheet and flushes deferred deletes, so the next test builds a fresh window. A run is
 * awaited with QTest::qWaitFor on the batch thread, and a QPointer shows whether the window
 * deleted itself at the end.
 */
#include "batch/batchWin.h"
#include "batch/colorSelectButton.h"
#include "common/fartThread.h"
#include "common/numField.h"
#include "platform/export/PictureExporter.h"
#include "batch/BatchConvert.h"
#include "platform/pictures/PictureImporter.h"
#include "shell/globals.h"
#include "shell/proggWin.h"

#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/CountedCells.h"
#include "tests/support/FileBytes.h"
#include "tests/support/OwnSegments.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QCheckBox>
#include <QColorSpace>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace kelvara;

namespace {

class batchWinTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        // markString is indexed 1 to 9, so entry i takes names[i - 1]; the mark menu shows these
        // as "1 - First" and so on.
        const char* names[] = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh", "Eighth", "Ninth"};
        for (int i = 1; i <= 9; ++i)
            globals::markString[std::size_t(i)] = QString::fromLatin1(names[i - 1]);
        // The window reads its source cells through this callback. Until a test sets
        // browser.pictures, the source holds no pictures, which the first click of the Ok test
        // relies on.
        setSourceCells([this] { return &browser; });
        // A fixed day keeps the date that the name rows put into the example stable.
        batchWin::setToday([] { return QDate(2026, 12, 14); });
        win = batchWin::instance();
    }
    void TearDown() override
    {
        // Windows a test created or recreated are reached through existing(), not through win,
        // which may be stale.
        delete batchWin::existing();
        // A run may leave its progress sheet open when the test ends early.
        if (proggWin* sheet = proggWin::current())
            sheet->close();
        // Closing and cancelling schedule deleteLater, so flushing here keeps those objects from
        // outliving the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both hooks are cleared because browser dies with the fixture and the next test installs
        // its own.
        setSourceCells(nullptr);
        batchWin::setToday(nullptr);
    }

    // A folder `folder` of the home with one small JPEG holding `segments` for each name.
    QString jpegsWithSegments(const QString& folder, std::initializer_list<const char*> names, const QByteArray& segments)
    {
        const QString source = home.file(folder);
        QDir().mkpath(source);
        // Every file holds the same 30 by 20 blue picture; only the segments vary.
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 160));
        for (const char* name : names)
            EXPECT_TRUE(test::write(QDir(source).filePath(QLatin1String(name)), test::jpegWithSegments(picture, segments)));
        return source;
    }

    // Source cells the window reads through setSourceCells; tests set pictures to make the source
    // non-empty.
    test::CountedCells browser;
    batchWin* win = nullptr;
};

// A setting in which every value differs from the defaults.
batchSetting everythingChanged(int profileRows)
{
    batchSetting s;
    s.format = 2;
    s.quality = 600;
    s.scaling = true;
    s.scalingMode = 0;
    s.constrainProportions = false;
    s.scalingWidth = 55;
    s.scalingHeight = 66;
    s.setResolution = true;
    s.resKeepScale = false; // Keep Scale would turn "Scaling:" off
    // The SuPop rows build the part before the name: row 3 is the two-digit serial, row 0 the
    // typed text and row 1 the date.
    s.suffixMode = {3, 0, 1};
    s.suffixString = {QStringLiteral("2 Digit Serial Number"), QStringLiteral("left"), QStringLiteral("Date")};
    // The PrPop rows build the part after the name: row 5 is the three-digit serial and row 1 the
    // extension, as the example in the round-trip test shows.
    s.prefixMode = {0, 5, 1};
    s.prefixString = {QStringLiteral("right"), QStringLiteral("3 Digit Serial Number"), QStringLiteral("Extension")};
    s.nameSeparator = false;
    s.embedColorSyncProfile = false;
    s.colorSyncProfileMode = 1;
    // The last row of the window's profile menu stays in range however many profiles are
    // installed.
    s.colorSyncProfile = profileRows - 1;
    s.rawWhiteBalance = 1;
    s.rawRed = 150;
    s.rawBlue = 0;
    s.rawBrightness = 201;
    s.resolution = 240;
    s.flip = true;
    s.rotate = true;
    s.flipMode = 1;
    s.rotateMode = 2;
    s.textEnable = true;
    s.textString = QStringLiteral("© Kelvara");
    s.textContourColor = QColor(1, 2, 3);
    s.textFillColor = QColor(250, 240, 230);
    s.textTransparency = 77;
    s.textPlacement = 4;
    return s;
}

} // namespace

TEST_F(batchWinTest, AFreshWindowShowsUnmarkedAndTheNineMarksAndTheDefaultExample)
{
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Batch"));
    // The window opens on its first page.
    EXPECT_EQ(win->PagePanel1->currentIndex(), 0);
    ASSERT_EQ(win->markMenu->count(), 10);
    EXPECT_EQ(win->markMenu->itemText(0), QStringLiteral("Unmarked"));
    EXPECT_EQ(win->markMenu->itemText(1), QStringLiteral("1 - First"));
    EXPECT_EQ(win->markMenu->itemText(9), QStringLiteral("9 - Ninth"));
    EXPECT_EQ(win->markMenu->currentIndex(), 0);
    EXPECT_EQ(win->StaticText2->text(), QStringLiteral("LOW_MyFile.jpg"));
    EXPECT_EQ(win->StaticText7->text(), QStringLiteral("Lossless"));
    EXPECT_EQ(win->RedText->text(), QStringLiteral("+.00"));
    EXPECT_EQ(win->colorSelectButton2->currentColor, QColor(255, 255, 255));
    // Every per-mark entry starts at the defaults.
    for (const batchSetting& s : win->settings)
        EXPECT_EQ(s, batchSetting());
    batchSetting shown;
    // Reading the controls back also gives the defaults, so the controls and the entries start in
    // step.
    shown.getValues(*win);
    EXPECT_EQ(shown, batchSetting());
}

// A mark name may be as long as the user typed it; the window must still fit a screen.
TEST_F(batchWinTest, ALongMarkNameLeavesTheWindowItsWidth)
{
    const int usual = win->minimumSizeHint().width();
    // The window is rebuilt so its mark menu is filled from the changed name.
    delete batchWin::existing();
    globals::markString[2] = QString(300, u'L');
    win = batchWin::instance();
    ASSERT_EQ(win->markMenu->itemText(2), QStringLiteral("2 - ") + QString(300, u'L'));
    // The very long item must not widen the window's size hint.
    EXPECT_LE(win->minimumSizeHint().width(), usual);
    win->show();
    // Shown on screen, the window may grow by at most 50 pixels.
    EXPECT_LE(win->width(), usual + 50);
}

TEST_F(batchWinTest, ASettingWithEveryFieldChangedSurvivesTheControls)
{
    const batchSetting changed = everythingChanged(win->PopupMenu4->count());
    // setValues writes the setting into the controls and getValues reads them back, so equality
    // proves that every field reaches a control and returns.
    changed.setValues(*win);
    batchSetting back;
    back.getValues(*win);
    EXPECT_EQ(back, changed);
    // With the separator off the parts join directly: serial 01, the typed text "left", the fixed
    // day's date, the name, the typed text "right", serial 001, then the extension.
    EXPECT_EQ(win->StaticText2->text(), QStringLiteral("01leftMyFileright001.jpg").replace(QStringLiteral("left"), QStringLiteral("left20261214")));
    // The labels show the raw sliders as offsets: red 150 reads +.50 and brightness 201 reads
    // +1.01. Blue 0 gives a multiplier of 0.
    EXPECT_EQ(win->RedText->text(), QStringLiteral("+.50"));
    EXPECT_EQ(win->BrightText->text(), QStringLiteral("+1.01"));
    EXPECT_DOUBLE_EQ(win->blueMultiplier, 0.0);

    // The size fields are read as integers: "250.9" gives 250 and text that is no number gives 0.
    win->EditField2->setText(QStringLiteral("250.9"));
    win->EditField3->setText(QStringLiteral("abc"));
    back.getValues(*win);
    EXPECT_EQ(back.scalingWidth, 250);
    EXPECT_EQ(back.scalingHeight, 0);
}

TEST_F(batchWinTest, EntriesKeepTheirOwnValues)
{
    // Switching marks stores the controls into the old mark's entry and loads the new one's.
    // CheckBox8, set while Unmarked, therefore reads unchecked under mark 1 and checked again on
    // return.
    win->CheckBox8->setChecked(true);
    win->markMenu->setCurrentIndex(1);
    EXPECT_FALSE(win->CheckBox8->isChecked());
    EXPECT_FALSE(win->PopupMenu5->isEnabled());
    // Format row 8, set under mark 1 only, comes back with mark 1 and disables Slider1 there.
    win->PopupMenu1->setCurrentIndex(8);
    win->markMenu->setCurrentIndex(0);
    EXPECT_TRUE(win->CheckBox8->isChecked());
    EXPECT_TRUE(win->PopupMenu5->isEnabled());
    EXPECT_EQ(win->PopupMenu1->currentIndex(), 0);
    win->markMenu->setCurrentIndex(1);
    EXPECT_EQ(win->PopupMenu1->currentIndex(), 8);
    EXPECT_FALSE(win->Slider1->isEnabled());
}

TEST_F(batchWinTest, Interlocks)
{
    // Each step works one control; what follows is checked on the others.
    win->PopupMenu1->setCurrentIndex(2);
    EXPECT_FALSE(win->Slider1->isEnabled());
    EXPECT_FALSE(win->StaticText7->isEnabled());
    // Back on row 0, the slider at 1023 makes the label read "Maximum quality".
    win->Slider1->setValue(1023);
    win->PopupMenu1->setCurrentIndex(0);
    EXPECT_TRUE(win->Slider1->isEnabled());
    EXPECT_EQ(win->StaticText7->text(), QStringLiteral("Maximum quality"));

    // While CheckBox4 is checked only EditField2 is open and its label reads "Size:". Unchecking
    // CheckBox4 opens EditField3 and the label becomes "Width:".
    win->CheckBox3->setChecked(true);
    EXPECT_TRUE(win->EditField2->isEnabled());
    EXPECT_FALSE(win->EditField3->isEnabled());
    EXPECT_EQ(win->StaticText8->text(), QStringLiteral("Size:"));
    win->CheckBox4->setChecked(false);
    EXPECT_TRUE(win->EditField3->isEnabled());
    EXPECT_EQ(win->StaticText8->text(), QStringLiteral("Width:"));

    // CheckBox2 is enabled only while CheckBox1 is checked. Checking CheckBox2 unchecks CheckBox3
    // and closes the scaling controls, and checking CheckBox3 unchecks CheckBox2 again.
    EXPECT_FALSE(win->CheckBox2->isEnabled());
    win->CheckBox1->setChecked(true);
    EXPECT_TRUE(win->CheckBox2->isEnabled());
    win->CheckBox2->setChecked(true);
    EXPECT_FALSE(win->CheckBox3->isChecked());
    EXPECT_FALSE(win->PopupMenu2->isEnabled());
    EXPECT_FALSE(win->EditField2->isEnabled());
    EXPECT_FALSE(win->EditField3->isEnabled());
    win->CheckBox3->setChecked(true);
    EXPECT_FALSE(win->CheckBox2->isChecked());
    win->CheckBox2->setChecked(true);
    // Unchecking CheckBox1 both clears and disables CheckBox2.
    win->CheckBox1->setChecked(false);
    EXPECT_FALSE(win->CheckBox2->isChecked());
    EXPECT_FALSE(win->CheckBox2->isEnabled());

    // CheckBox6 gates the profile choice, CheckBox9 the stamp's colour button and opacity slider,
    // and CheckBox7 PopupMenu3.
    win->CheckBox6->setChecked(false);
    EXPECT_FALSE(win->RadioButton2->isEnabled());
    EXPECT_FALSE(win->PopupMenu4->isEnabled());
    win->CheckBox9->setChecked(true);
    EXPECT_TRUE(win->colorSelectButton1->isEnabled());
    EXPECT_TRUE(win->Slider5->isEnabled());
    win->CheckBox7->setChecked(true);
    EXPECT_TRUE(win->PopupMenu3->isEnabled());
}

TEST_F(batchWinTest, NameRowsDriveTheirFieldsAndTheExample)
{
    // The steps run in order, and each expected example builds on the state the earlier steps
    // left.
    const struct {
        const char* what;
        std::function<void(batchWin*)> act;
        const char* example;
    } steps[] = {
        {"separator off", [](batchWin* w) { w->CheckBox5->setChecked(false); }, "LOWMyFile.jpg"},
        {"separator on", [](batchWin* w) { w->CheckBox5->setChecked(true); }, "LOW_MyFile.jpg"},
        {"left none", [](batchWin* w) { w->SuPop[0]->setCurrentIndex(5); }, "MyFile.jpg"},
        {"left two digits", [](batchWin* w) { w->SuPop[0]->setCurrentIndex(3); }, "01_MyFile.jpg"},
        {"left user text", [](batchWin* w) { w->SuPop[0]->setCurrentIndex(0); }, "_MyFile.jpg"},
        {"typed text", [](batchWin* w) { QTest::keyClicks(w->SuField[0], QStringLiteral("Trip")); }, "Trip_MyFile.jpg"},
        {"right three digits", [](batchWin* w) {
             // PrPop[0] row 5 adds "001" after the name and PrPop[1] row 1 adds the extension. Row
             // 6 in both leaves the name bare, as the next step shows.
             w->PrPop[0]->setCurrentIndex(5);
             w->PrPop[1]->setCurrentIndex(1);
         }, "Trip_MyFile001.jpg"},
        {"right none", [](batchWin* w) { w->PrPop[1]->setCurrentIndex(6); w->PrPop[0]->setCurrentIndex(6); }, "Trip_MyFile"},
        {"date", [](batchWin* w) { w->SuPop[1]->setCurrentIndex(1); }, "Trip_20261214_MyFile"},
    };
    // A failing step is named by its what field.
    for (const auto& step : steps) {
        step.act(win);
        EXPECT_EQ(win->StaticText2->text(), QString::fromLatin1(step.example)) << step.what;
    }
    // Choosing a row other than typed text fills its field with the row's name and locks it. Going
    // back to row 0 clears the field, so the typed "Trip" is gone.
    win->SuPop[0]->setCurrentIndex(3);
    EXPECT_FALSE(win->SuField[0]->isEnabled());
    EXPECT_EQ(win->SuField[0]->text(), QStringLiteral("2 Digit Serial Number"));
    win->SuPop[0]->setCurrentIndex(0);
    EXPECT_TRUE(win->SuField[0]->isEnabled());
    EXPECT_TRUE(win->SuField[0]->text().isEmpty());
}

TEST_F(batchWinTest, FolderSourceShowsAndLocksUnmarked)
{
    // Mark 3's entry receives CheckBox7 when the mark menu is forced away from it.
    win->markMenu->setCurrentIndex(3);
    win->CheckBox7->setChecked(true); // stored into mark 3's entry on the way out
    // Source row 1 forces Unmarked and locks the mark menu and its label until source row 0 is
    // chosen again.
    win->GroupBox1->sourceMenu->setCurrentIndex(1);
    EXPECT_EQ(win->markMenu->currentIndex(), 0);
    EXPECT_FALSE(win->markMenu->isEnabled());
    EXPECT_FALSE(win->StaticText3->isEnabled());
    EXPECT_TRUE(win->settings[3].flip);
    win->GroupBox1->sourceMenu->setCurrentIndex(0);
    EXPECT_TRUE(win->markMenu->isEnabled());
    EXPECT_EQ(win->markMenu->currentIndex(), 0);
}

TEST_F(batchWinTest, OkRefusesAnEmptySourceACancelledAndALockedDestination)
{
    test::ScriptedModalUi ui;
    win->show();
    // With no pictures Ok reports this at once and never asks for a destination.
    win->PushButton5->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("No images to process."));
    EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), 0);

    browser.pictures = 3;
    // An empty answer stands for a cancelled folder dialog; the window stays open.
    ui.fileAnswers = {QString()};
    win->PushButton5->click();
    EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), 1);
    EXPECT_EQ(ui.asked.back().text, QStringLiteral("Select destination folder."));
    EXPECT_TRUE(win->isVisible());

    const QString notAFolder = home.file(QStringLiteral("file"));
    // A plain file chosen as the destination is reported as a locked volume, and no run starts.
    QFile(notAFolder).open(QIODevice::WriteOnly);
    ui.fileAnswers = {notAFolder};
    win->PushButton5->click();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Volume is locked."));
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(win->batchThread->isRunning());

    // A folder removed after it was chosen is missing, not locked.
    ui.fileAnswers = {home.file(QStringLiteral("gone"))};
    // A path that does not exist gets a different message, with its own explanation.
    win->PushButton5->click();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("The folder is missing."));
    EXPECT_EQ(ui.messages.back().explanation, QStringLiteral("The folder you are about to save to is no longer there."));
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(win->batchThread->isRunning());
}

TEST_F(batchWinTest, ARunConvertsTheFolderThenClosesTheSheetAndTheWindow)
{
    test::ScriptedModalUi ui;
    const QString source = home.file(QStringLiteral("pictures"));
    const QString destination = home.file(QStringLiteral("converted"));
    QDir().mkpath(source);
    QDir().mkpath(destination);
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (const char* name : {"a.png", "b c.png"})
        ASSERT_TRUE(picture.save(QDir(source).filePath(QString::fromLatin1(name))));
    win->show();
    win->chooseSource(source);
    // Format row 8 keeps the .png extension, as the expected names show.
    win->PopupMenu1->setCurrentIndex(8);
    QPointer<batchWin> window(win);
    ui.fileAnswers = {destination};
    win->PushButton5->click();
    // Ok hides the window before the run ends.
    EXPECT_FALSE(win->isVisible());
    // Shown again while the run works, the window keeps "OK" disabled and "Cancel" only hides it.
    win->show();
    EXPECT_FALSE(win->PushButton5->isEnabled());
    // Cancel during a run only hides the window: after deferred deletes it still exists.
    win->PushButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(win->isVisible());
    // The wait ends once the thread stops or the window is gone; the window then deletes itself,
    // and the sheet goes with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->batchThread->isRunning(); }, 20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(proggWin::current(), nullptr);
    // Names get the default LOW_ part and keep a space the source name had.
    EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("LOW_a.png"), QStringLiteral("LOW_b c.png")}));
    EXPECT_EQ(ui.messages.size(), 0u);
}

// A mark's format that cannot hold what the pictures hold is said once, after the folder is
// chosen and before anything is written; Cancel starts nothing.
TEST_F(batchWinTest, ARunIntoAPoorerFormatAsksOnceBeforeWriting)
{
    test::ScriptedModalUi ui;
    const QString source = home.file(QStringLiteral("rich"));
    const QString destination = home.file(QStringLiteral("converted"));
    QDir().mkpath(source);
    QDir().mkpath(destination);
    // A half-transparent picture and a 16-bit one together make the single message name both
    // losses.
    QImage clear(30, 20, QImage::Format_ARGB32);
    clear.fill(QColor(0, 0, 255, 100));
    ASSERT_TRUE(clear.save(QDir(source).filePath(QStringLiteral("a.png"))));
    QImage deep(30, 20, QImage::Format_RGBX64);
    deep.fill(QColor(10, 200, 30));
    ASSERT_TRUE(deep.save(QDir(source).filePath(QStringLiteral("b.png"))));
    win->show();
    win->chooseSource(source);
    win->PopupMenu1->setCurrentIndex(0); // JPEG
    QPointer<batchWin> window(win);
    // One click answers Cancel and the next Action; each click asks once, so the run ends with two
    // messages in all, not one per picture.
    for (const MessageButton answer : {MessageButton::Cancel, MessageButton::Action}) {
        const size_t before = ui.messages.size();
        ui.fileAnswers = {destination};
        ui.messageAnswers = {answer};
        win->PushButton5->click();
        ASSERT_EQ(ui.messages.size(), before + 1);
        EXPECT_EQ(ui.messages.back().message,
                  QStringLiteral("The saved file will not keep the picture's transparency and its 16-bit depth."));
        if (answer == MessageButton::Cancel) {
            EXPECT_TRUE(win->isVisible());
            EXPECT_TRUE(win->PushButton5->isEnabled());
            EXPECT_TRUE(QDir(destination).isEmpty());
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->batchThread->isRunning(); }, 20000));
    EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("LOW_a.jpg"), QStringLiteral("LOW_b.jpg")}));
    EXPECT_EQ(ui.messages.size(), 2u);
}

// A JPEG's own segments that a mark's format cannot hold are said once before anything is
// written; Cancel starts nothing. (A run into JPEG that keeps them asks nothing: lostByRun.)
TEST_F(batchWinTest, ARunThatLosesAJpegsOwnSegmentsAsksOnceBeforeWriting)
{
    test::ScriptedModalUi ui;
    const QString source = jpegsWithSegments(QStringLiteral("thermal"), {"a.jpg", "b.jpg"}, test::cameraSegments());
    win->show();
    win->chooseSource(source);
    const struct {
        int format;
        bool asks;
        const char* folder;
    } runs[] = {{8, true, "png"}}; // the window closes after its run
    for (const auto& run : runs) {
        SCOPED_TRACE(run.folder);
        const QString destination = home.file(QLatin1String(run.folder));
        QDir().mkpath(destination);
        win->PopupMenu1->setCurrentIndex(run.format);
        win->CheckBox3->setChecked(false); // not scaled
        const size_t before = ui.messages.size();
        // The run that asks is first cancelled, then repeated with Action as the answer.
        if (run.asks) {
            ui.fileAnswers = {destination};
            ui.messageAnswers = {MessageButton::Cancel};
            win->PushButton5->click();
            ASSERT_EQ(ui.messages.size(), before + 1);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("The saved file will not keep the picture's own JPEG segments."));
            EXPECT_TRUE(win->isVisible());
            EXPECT_TRUE(QDir(destination).isEmpty());
            ui.messageAnswers = {MessageButton::Action};
        }
        ui.fileAnswers = {destination};
        QPointer<batchWin> window(win);
        win->PushButton5->click();
        EXPECT_EQ(ui.messages.size(), before + (run.asks ? 2 : 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->batchThread->isRunning(); }, 20000));
        const QStringList files = QDir(destination).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), 2);
        for (const QString& file : files) {
            const QByteArray bytes = test::contents(QDir(destination).filePath(file));
            // A run that asked must leave the source segments out of every written file.
            EXPECT_EQ(bytes.contains(test::cameraSegments()), !run.asks);
            EXPECT_EQ(test::holdsNoneOf(bytes), run.asks);
        }
    }
}

// More of a JPEG's own segments than any copy carries are said before a run into JPEG writes
// anything; Cancel starts nothing.
TEST_F(batchWinTest, ARunIntoJpegAsksBeforeLeavingOutSegmentsNoCopyCarries)
{
    test::ScriptedModalUi ui;
    // These segments go past the bound that copies into JPEG keep, so a run into JPEG still asks.
    const QString source = jpegsWithSegments(QStringLiteral("big"), {"a.jpg"}, test::segmentsPastTheBound());
    win->show();
    win->chooseSource(source);
    const QString destination = home.file(QStringLiteral("out"));
    QDir().mkpath(destination);
    win->PopupMenu1->setCurrentIndex(0); // JPEG
    win->CheckBox3->setChecked(false);   // not scaled
    ui.fileAnswers = {destination};
    ui.messageAnswers = {MessageButton::Cancel};
    win->PushButton5->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("The saved file will not keep the picture's own JPEG segments."));
    // The explanation is streamed on failure so its actual text can be seen.
    EXPECT_TRUE(ui.messages.back().explanation.contains(QStringLiteral("no copy carries it")))
        << ui.messages.back().explanation.toStdString();
    EXPECT_TRUE(win->isVisible());
    EXPECT_TRUE(QDir(destination).isEmpty());
}

// What no file of the run can keep is asked once before anything is written, Cancel writing
// nothing: the inks of a CMYK picture (every format writes RGB), and an installed profile a
// format cannot carry, named with the format. Yes writes sRGB colours: those LittleCMS makes of
// the inks, and the source's own where the profile could not go (not its numbers in the
// profile, which every reader of an untagged file would show off).
TEST_F(batchWinTest, WhatNoFileCanKeepIsAskedOnceAndYesWritesSrgb)
{
    // The profile is written under XDG_DATA_HOME/icc, where installedProfileRows finds it.
    const QString icc = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("icc"));
    QDir().mkpath(icc);
    const QString wide = QDir(icc).filePath(QStringLiteral("wide.icc"));
    ASSERT_TRUE(test::writeFile(wide, QColorSpace(QColorSpace::DisplayP3).iccProfile()));
    const QStringList profiles = installedProfileRows(); // "name (path)"
    // The row is found by its " (path)" ending; when none matches the index equals the size, which
    // the next check rejects.
    const int wideRow = int(std::find_if(profiles.begin(), profiles.end(),
                                         [&](const QString& row) { return row.endsWith(" (" + wide + ')'); })
                            - profiles.begin());
    ASSERT_LT(wideRow, profiles.size());
    // Removing the path plus the three characters of " (" and ")" leaves the profile's name.
    const QString wideName = profiles[wideRow].chopped(wide.size() + 3);
    const QColor colour(200, 60, 30);
    QImage flat(32, 32, QImage::Format_RGB32);
    flat.fill(colour);
    // The PNG is kept in memory so the BMP row can write it as its source file.
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && flat.save(&buffer, "PNG"));

    const struct {
        const char* what;
        const char* name;
        QByteArray bytes;
        int format;   // the format row
        bool chosen;  // "Other:" with the installed profile
        QString message;
        QString explanationStart;
    } rows[] = {
        {"inks into PNG", "inks.jpg", test::inkJpegBytes(32, 32, test::cmykProfileBytes(), true), 8, false,
         QStringLiteral("The saved file will not keep the picture's inks."),
         QStringLiteral("The chosen format cannot hold the picture's inks: inks are turned into RGB colours.")},
        {"a chosen profile into BMP", "plain.png", png, 4, true,
         QStringLiteral("The saved files will not carry the chosen profile."),
         QStringLiteral("Windows BMP cannot hold the profile \"") + wideName
             + QStringLiteral("\": their colours are saved in sRGB")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::ScriptedModalUi ui;
        const QString source = home.file(QStringLiteral("sources/") + QLatin1String(row.what));
        const QString destination = home.file(QStringLiteral("converted/") + QLatin1String(row.what));
        QDir().mkpath(source);
        QDir().mkpath(destination);
        const QString file = QDir(source).filePath(QLatin1String(row.name));
        ASSERT_TRUE(test::writeFile(file, row.bytes));
        // A window made after the profile was installed lists it.
        delete batchWin::existing();
        win = batchWin::instance();
        win->show();
        win->chooseSource(source);
        win->PopupMenu1->setCurrentIndex(row.format);
        (row.chosen ? win->RadioButton2 : win->RadioButton1)->setChecked(true);
        // Both rows select the profile; only the row with RadioButton2 checked uses it.
        win->PopupMenu4->setCurrentIndex(wideRow);
        QPointer<batchWin> window(win);
        for (const MessageButton answer : {MessageButton::Cancel, MessageButton::Action}) {
            const size_t before = ui.messages.size();
            ui.fileAnswers = {destination};
            ui.messageAnswers = {answer};
            win->PushButton5->click();
            ASSERT_EQ(ui.messages.size(), before + 1);
            EXPECT_EQ(ui.messages.back().message, row.message);
            EXPECT_TRUE(ui.messages.back().explanation.startsWith(row.explanationStart))
                << ui.messages.back().explanation.toStdString();
            // Cancel must leave the window open with nothing written.
            if (answer == MessageButton::Cancel) {
                EXPECT_TRUE(win->isVisible());
                EXPECT_TRUE(QDir(destination).isEmpty());
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->batchThread->isRunning(); }, 20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ui.messages.size(), 2u);
        const QStringList written = QDir(destination).entryList(QDir::Files);
        ASSERT_EQ(written.size(), 1);
        const QString path = QDir(destination).filePath(written.front());
        PictureImporter importer(path);
        // Neither row may tag its output with a profile.
        EXPECT_TRUE(importer.iccProfile().isEmpty());
        const QImage pixels = importer.makePicture();
        // The profile row must match the source's own colours; the inks row must match
        // test::littleCmsColours of the source.
        const QImage expected = row.chosen ? flat : test::littleCmsColours(file);
        ASSERT_EQ(pixels.size(), expected.size());
        // A mean difference under one level allows for rounding in the conversions.
        EXPECT_LT(test::meanDifference(pixels, expected), 1.0);
        // The run deleted this window, so win must not keep pointing at it.
        win = nullptr;
    }
}

TEST_F(batchWinTest, ColourButtonsShowTheirColourAndKeepItWhenThePickerIsCancelled)
{
    test::ScriptedModalUi ui;
    // The first pick returns a colour and the second is cancelled, which must keep that colour.
    ui.colorAnswers = {QColor(10, 200, 30), std::nullopt};
    win->CheckBox9->setChecked(true);
    win->colorSelectButton1->click();
    EXPECT_EQ(win->colorSelectButton1->currentColor, QColor(10, 200, 30));
    EXPECT_EQ(ui.asked.back().text, QStringLiteral("Select a Color"));
    win->colorSelectButton1->click();
    EXPECT_EQ(win->colorSelectButton1->currentColor, QColor(10, 200, 30));

    // A 32 by 22 request yields a 26 by 16 swatch, three pixels smaller on each side, with a grey
    // 100 corner and the colour inside.
    const QImage swatch = colorSelectButton::swatch(QColor(10, 200, 30), QSize(32, 22));
    EXPECT_EQ(swatch.size(), QSize(26, 16));
    EXPECT_EQ(swatch.pixel(0, 0), qRgb(100, 100, 100));
    EXPECT_EQ(swatch.pixel(10, 8), qRgb(10, 200, 30));
}

// A destination that stops taking files once the run has started (a full disk fails alike) is
// reported once, at the end; one removed meanwhile is reported as missing, not as a full disk.
TEST_F(batchWinTest, PicturesThatCannotBeWrittenAreReportedOnceAtTheEnd)
{
    const struct {
        const char* name;
        bool fileInItsPlace; // a file takes the folder's place, which no thread can write into, root's neither
        const char* message;
    } rows[] = {
        {"a file in the folder's place", true, "Could not save the file."},
        {"the folder removed", false, "The folder is missing."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScriptedModalUi ui;
        const QString source = home.file(QStringLiteral("pictures"));
        const QString destination = home.file(QStringLiteral("converted"));
        QDir().mkpath(source);
        QDir().mkpath(destination);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        // Three pictures whose failures must still make a single message.
        for (const QString& name : {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")})
            ASSERT_TRUE(picture.save(QDir(source).filePath(name), "PNG"));
        // Each run closes its window at the end: every row has a new one.
        batchWin* window = batchWin::instance();
        QPointer<batchWin> held(window);
        window->chooseSource(source);
        ui.fileAnswers = {destination};
        window->PushButton5->click();
        // The run goes on only at the event loop's turns: nothing is written yet.
        ASSERT_TRUE(held->batchThread->isRunning());
        // The folder is removed after the run started and before anything was written.
        ASSERT_TRUE(QDir(destination).removeRecursively());
        QFile blocker(destination);
        if (row.fileInItsPlace) {
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.write("not a folder");
            blocker.close();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !held || !held->batchThread->isRunning(); }, 20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window deleted itself even though every picture failed.
        EXPECT_TRUE(held.isNull());
        if (row.fileInItsPlace) {
            // The blocking file must come back with its own bytes: the run did not write into it.
            ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
            EXPECT_EQ(blocker.readAll(), QByteArray("not a folder"));
            blocker.close();
            ASSERT_TRUE(blocker.remove());
        } else {
            EXPECT_FALSE(QFileInfo::exists(destination));
        }
        // No output may land in the home beside the missing folder.
        EXPECT_EQ(QDir(home.file(QString())).entryList({QStringLiteral("LOW_*")}, QDir::Files | QDir::Hidden),
                  QStringList());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].message, QString::fromLatin1(row.message));
    }
}

// Pictures a run could not read are named once, at its end, with how many they are: a long
// list names the first ten. The pictures it could read are converted.
TEST_F(batchWinTest, PicturesThatCannotBeReadAreNamedOnceAtTheEnd)
{
    // Eighteen bytes that open like a PNG file but cannot be decoded.
    const QByteArray damaged("\x89PNG\r\n\x1a\nnot really", 18);
    // 65535 pixels wide is the row the table calls past the size limits.
    QImage wide(65535, 2, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const struct {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> unreadable;
        const char* message;
    } rows[] = {
        {"one past the size limits", {{QStringLiteral("wide.png"), test::qtBytes(wide, "png")}},
         "1 picture could not be read: wide.png."},
        {"two", {{QStringLiteral("b.png"), damaged}, {QStringLiteral("wide.png"), test::qtBytes(wide, "png")}},
         "2 pictures could not be read: b.png and wide.png."},
        {"twelve", {}, "12 pictures could not be read: d01.png, d02.png, d03.png, d04.png, d05.png, d06.png, "
                       "d07.png, d08.png, d09.png, d10.png and 2 others."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScriptedModalUi ui;
        const QString source = home.file(QStringLiteral("pictures-") + QString::fromLatin1(row.name));
        const QString destination = home.file(QStringLiteral("converted-") + QString::fromLatin1(row.name));
        QDir().mkpath(source);
        QDir().mkpath(destination);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(QDir(source).filePath(QStringLiteral("a.png")), "PNG"));
        auto unreadable = row.unreadable;
        // The twelve row makes d01 to d12; arg pads each number to two digits with zeros.
        if (unreadable.empty()) {
            for (int i = 1; i <= 12; ++i)
                unreadable.push_back({QStringLiteral("d%1.png").arg(i, 2, 10, QLatin1Char('0')), damaged});
        }
        for (const auto& [name, bytes] : unreadable)
            ASSERT_TRUE(test::write(QDir(source).filePath(name), bytes));
        batchWin* window = batchWin::instance();
        QPointer<batchWin> held(window);
        window->chooseSource(source);
        ui.fileAnswers = {destination};
        window->PushButton5->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !held || !held->batchThread->isRunning(); }, 20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only a.png is readable and becomes a JPEG under the default settings.
        EXPECT_EQ(QDir(destination).entryList(QDir::Files), QStringList{QStringLiteral("LOW_a.jpg")});
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].message, QString::fromLatin1(row.message));
        // The message also carries an explanation, whatever its text.
        EXPECT_FALSE(ui.messages[0].explanation.isEmpty());
    }
}

// A size too large to make used to be reported as a full disk.
TEST_F(batchWinTest, ASizeTooLargeToMakeSaysSo)
{
    test::ScriptedModalUi ui;
    const QString source = home.file(QStringLiteral("pictures"));
    const QString destination = home.file(QStringLiteral("converted"));
    QDir().mkpath(source);
    QDir().mkpath(destination);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(QDir(source).filePath(QStringLiteral("a.png")), "PNG"));
    batchSetting huge;
    huge.scaling = true;
    huge.scalingMode = 1;
    huge.constrainProportions = false;
    huge.scalingWidth = 30000; // 30000 x 30000 pixels: 3.6 GB
    huge.scalingHeight = 30000;
    // The setting reaches the run only through the window's controls.
    huge.setValues(*win);
    win->chooseSource(source);
    QPointer<batchWin> window(win);
    ui.fileAnswers = {destination};
    win->PushButton5->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->batchThread->isRunning(); }, 20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No file is written and only one message is shown.
    EXPECT_TRUE(QDir(destination).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("The image is too large."));
}

TEST_F(batchWinTest, CancelForgetsTheSettingsAndANewWindowStartsFromTheDefaults)
{
    // Changes under Unmarked and mark 4 must all be dropped by Cancel.
    win->CheckBox8->setChecked(true);
    win->markMenu->setCurrentIndex(4);
    win->PopupMenu1->setCurrentIndex(3);
    QPointer<batchWin> old(win);
    // Cancel deletes the window once deferred deletes are flushed.
    win->PushButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // The new window's entries and controls are the defaults again, not the cancelled ones.
    batchWin* fresh = batchWin::instance();
    for (const batchSetting& s : fresh->settings)
        EXPECT_EQ(s, batchSetting());
    EXPECT_EQ(fresh->markMenu->currentIndex(), 0);
    EXPECT_FALSE(fresh->CheckBox8->isChecked());
}
