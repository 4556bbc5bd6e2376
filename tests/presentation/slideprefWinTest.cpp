/*
 * Tests the slide show preference dialog: its defaults, how OK turns its fields into a running
 * slide window, and which inputs it refuses. The fixture installs a counting fader, a fake browser
 * of two pictures, a synchronous decoder and a scripted modal UI that records messages and beeps.
 * It then shows the dialog. Each test sets fields, presses OK with a mouse click and inspects the
 * slideWin that started.
 */
#include "common/numField.h"
#include "presentation/slideWin.h"
#include "presentation/slideWinFader.h"
#include "presentation/slideprefWin.h"

#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class FakeCells : public SourceCells {
public:
    std::vector<SourceItem> cells;
    int pictureCount() const override
    {
        // Counts only non-folder cells, unlike bilder, which counts every cell.
        return int(std::count_if(cells.begin(), cells.end(), [](const SourceItem& c) { return !c.folder; }));
    }
    int bilder() const override { return int(cells.size()); }
    QString cellFile(int i) const override { return cells.at(std::size_t(i - 1)).file; }
    bool cellIsFolder(int i) const override { return cells.at(std::size_t(i - 1)).folder; }
    int cellMark(int) const override { return 0; }
};

class CountingFader : public ScreenFader {
public:
    std::vector<std::string> calls;
    // Only the call names are recorded; these tests do not check the window's state at each call.
    void fadeOut() override { calls.push_back("fadeOut"); }
    void blackNow() override { calls.push_back("blackNow"); }
    void fadeIn() override { calls.push_back("fadeIn"); }
    void clearNow() override { calls.push_back("clearNow"); }
};

class slideprefWinTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        setScreenFader(&fader);
        setSourceCells([this] { return &browser; });
        // No modifier is ever held, so the cursor and menu bar stay hidden throughout.
        slideWin::setModifierSource([] { return Qt::KeyboardModifiers(); });
        slideWin::setDecoder([](const QString& file, QSize window, std::function<void(QImage)> done) {
            done(slideWin::loadPicture(file, window));
        });
        folder = home.file("pictures");
        QDir().mkpath(folder);
        a = picture("a.png");
        b = picture("b.png");
        // The default source is these two browser cells.
        browser.cells = {{a, false, 0}, {b, false, 0}};
        dialog = slideprefWin::instance();
        dialog->show();
    }
    void TearDown() override
    {
        delete slideprefWin::existing();
        delete slideWin::existing();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setScreenFader(nullptr);
        setSourceCells(nullptr);
        slideWin::setModifierSource(nullptr);
        slideWin::setDecoder(nullptr);
        // A show left open is deleted above: the blank cursor must have gone with it.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the blank cursor was left set";
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    QString picture(const QString& name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString path = folder + "/" + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // OK is pressed with a real click so the button's own signal path runs.
    void ok() { QTest::mouseClick(dialog->PushButton1, Qt::LeftButton); }
    // Counts both a deleted dialog and one that is only hidden.
    static bool dialogGone() { return !slideprefWin::existing() || !slideprefWin::existing()->isVisible(); }

    // Collects messages and beeps so the refusal tests can count them.
    test::ScriptedModalUi ui;
    CountingFader fader;
    FakeCells browser;
    QString folder, a, b;
    slideprefWin* dialog = nullptr;
};

TEST_F(slideprefWinTest, OpensWithItsDefaultsAndEscapeLeavesItOpen)
{
    EXPECT_EQ(dialog->windowTitle(), "Slide Show");
    EXPECT_TRUE(dialog->CheckBox2->isChecked());
    EXPECT_EQ(dialog->CheckBox2->text(), "Change automatically every");
    EXPECT_EQ(dialog->EditField1->text(), "10");
    EXPECT_EQ(dialog->StaticText2->text(), "Second");
    EXPECT_FALSE(dialog->CheckBox1->isChecked());
    EXPECT_EQ(dialog->CheckBox1->text(), "Show File Name");
    EXPECT_FALSE(dialog->CheckBox4->isChecked());
    EXPECT_EQ(dialog->CheckBox4->text(), "Loop");
    EXPECT_EQ(dialog->StaticText8->text(), "Backdrop Color:");
    EXPECT_EQ(dialog->PopupMenu3->currentText(), "Black");
    EXPECT_EQ(dialog->PopupMenu3->count(), 3);
    EXPECT_EQ(dialog->StaticText3->text(), "Hold down the Ctrl key to show the cursor.");
    EXPECT_TRUE(dialog->PushButton1->isDefault());
    EXPECT_TRUE(dialog->GroupBox1->useBrowser);

    // Unchecking automatic change disables the period field but keeps its text.
    dialog->CheckBox2->setChecked(false);
    EXPECT_FALSE(dialog->EditField1->isEnabled());
    EXPECT_EQ(dialog->EditField1->text(), "10");
    dialog->CheckBox2->setChecked(true);
    EXPECT_TRUE(dialog->EditField1->isEnabled());

    // Escape neither closes the dialog nor starts a show.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(slideWin::existing(), nullptr);
}

// Slides were shown for less than their period when decoding took a while: the time runs
// from the moment each picture is on screen, and a step by the user gives the new slide its
// full time too.
TEST_F(slideprefWinTest, EachSlideGetsItsPeriodFromTheMomentItIsOnScreen)
{
    std::vector<std::function<void()>> pending;
    slideWin::setDecoder([&](const QString& file, QSize window, std::function<void(QImage)> done) {
        pending.push_back([file, window, done] { done(slideWin::loadPicture(file, window)); });
    });
    // Asserts that exactly one decode is waiting, then clears the queue before delivering, so the
    // next request starts a fresh queue.
    auto arrive = [&] {
        ASSERT_EQ(pending.size(), 1u);
        const auto deliver = pending.front();
        pending.clear();
        deliver();
    };
    dialog->CheckBox2->setChecked(true);
    // A period of "2" seconds becomes a 2000 ms timer.
    dialog->EditField1->setText("2");
    dialog->CheckBox4->setChecked(true);
    ok();
    slideWin* show = slideWin::existing();
    ASSERT_NE(show, nullptr);
    // Right after OK the first picture is still decoding, so no timer runs yet.
    ASSERT_TRUE(show->isLoading());
    EXPECT_FALSE(show->Timer1->isActive());
    arrive();
    EXPECT_FALSE(show->isLoading());
    ASSERT_TRUE(show->Timer1->isActive());
    EXPECT_EQ(show->Timer1->interval(), 2000);

    // The period ends: the next picture is decoded, and its time starts only when it is shown.
    QMetaObject::invokeMethod(show->Timer1, "timeout");
    EXPECT_EQ(show->current, 2);
    EXPECT_TRUE(show->isLoading());
    EXPECT_FALSE(show->Timer1->isActive());
    arrive();
    EXPECT_TRUE(show->Timer1->isActive());

    // Right from cell 2 wraps to cell 1 because Loop is checked; the user's step also stops the
    // timer until the new slide arrives.
    QTest::keyClick(show, Qt::Key_Right);
    EXPECT_EQ(show->current, 1);
    EXPECT_FALSE(show->Timer1->isActive());
    arrive();
    EXPECT_TRUE(show->Timer1->isActive());
    // The timer repeats rather than firing once.
    EXPECT_FALSE(show->Timer1->isSingleShot());
}

TEST_F(slideprefWinTest, OkHandsPeriodColourCaptionAndLoopToTheShow)
{
    struct Case {
        bool automatic;
        QString period;
        QString colour;
        bool caption;
        bool loop;
        int interval; // -1: no timer
        QColor back;
    };
    const std::vector<Case> cases = {
        {true, "10", "Black", false, false, 10000, QColor(0, 0, 0)},
        {true, "3", "Grey", true, true, 3000, QColor(150, 150, 150)},
        {false, "10", "White", false, true, -1, QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period.toStdString() + " " + c.colour.toStdString());
        fader.calls.clear();
        // OK closes the dialog, so each round fetches and shows it again.
        dialog = slideprefWin::instance();
        dialog->show();
        dialog->CheckBox2->setChecked(c.automatic);
        dialog->EditField1->setText(c.period);
        dialog->PopupMenu3->setCurrentText(c.colour);
        dialog->CheckBox1->setChecked(c.caption);
        dialog->CheckBox4->setChecked(c.loop);
        ok();
        slideWin* show = slideWin::existing();
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(show->isVisible());
        EXPECT_TRUE(dialogGone());
        EXPECT_EQ(show->Timer1->isActive(), c.interval >= 0);
        if (c.interval >= 0) {
            EXPECT_EQ(show->Timer1->interval(), c.interval);
            EXPECT_FALSE(show->Timer1->isSingleShot());
        }
        EXPECT_EQ(show->backColor(), c.back);
        EXPECT_EQ(show->texxt, c.caption);
        EXPECT_EQ(show->llop, c.loop);
        EXPECT_EQ(!show->StaticText1->isHidden(), c.caption);
        EXPECT_TRUE(show->readFromBrowser);
        EXPECT_EQ(show->current, 1);
        // Each round opens with only fadeOut and clearNow.
        EXPECT_EQ(fader.calls, (std::vector<std::string>{"fadeOut", "clearNow"}));
        // The show is ended and its deferred delete flushed before the next round opens one.
        globals::unfadeSlideWin();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(slideprefWinTest, AFolderSourceHandsItsListOver)
{
    // A folder source hands over its file list, so the show does not read from the browser.
    dialog->chooseSource(folder);
    ok();
    slideWin* show = slideWin::existing();
    ASSERT_NE(show, nullptr);
    EXPECT_FALSE(show->readFromBrowser);
    EXPECT_EQ(show->source, folder);
    EXPECT_EQ(show->fileList, (QStringList{a, b}));
    EXPECT_EQ(show->current, 1);
}

TEST_F(slideprefWinTest, AnEmptySourceOrAPeriodUnderASecondIsRefused)
{
    // With no cells the dialog reports the message and stays open without starting a show.
    browser.cells.clear();
    ok();
    EXPECT_EQ(ui.count("message"), 1);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, "No images to process.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(slideWin::existing(), nullptr);

    browser.cells = {{a, false, 0}};
    // "0", an empty field and "0.5" are each refused with a beep, three beeps in all, and the
    // fader is never called.
    for (const QString& period : {QString("0"), QString(""), QString("0.5")}) {
        dialog->EditField1->setText(period);
        ok();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(slideWin::existing(), nullptr);
    }
    EXPECT_EQ(ui.beeps, 3);
    EXPECT_TRUE(fader.calls.empty());
    // Without automatic change the field is not read.
    dialog->CheckBox2->setChecked(false);
    ok();
    EXPECT_NE(slideWin::existing(), nullptr);
}

TEST_F(slideprefWinTest, AFirstPictureThatDoesNotOpenClosesTheShowAtOnce)
{
    const QString bad = folder + "/bad.jpg";
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xD8\xFF not a picture");
    file.close();
    // The first cell is a folder and the first picture fails to decode, so the show must close at
    // once rather than step on to a.
    browser.cells = {{folder, true, 0}, {bad, false, 0}, {a, false, 0}};
    ok();
    EXPECT_TRUE(dialogGone());
    EXPECT_TRUE(!slideWin::existing() || !slideWin::existing()->isVisible());
    // Only the opening fader calls are made: the failed first picture ends the show without the
    // closing fade.
    EXPECT_EQ(fader.calls, (std::vector<std::string>{"fadeOut", "clearNow"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
