#include "viewer/DescriptionWin.h"
#include "viewer/EXIFWin.h"

#include "tests/viewer/DescriptionFixtures.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

class DescriptionWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        first = cameraJpeg(dir.filePath(QStringLiteral("first.jpg")), QStringLiteral("Model A"));
        second = cameraJpeg(dir.filePath(QStringLiteral("second.jpg")), QStringLiteral("Model B"));
        notes = textFile(dir.filePath(QStringLiteral("notes.txt")));
    }

    void TearDown() override
    {
        if (DescriptionWin* win = DescriptionWin::existing())
            win->close();
        settle();
    }

    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    DescriptionWin* handOver(const QStringList& files)
    {
        DescriptionWin* win = DescriptionWin::instance();
        win->show();
        win->files = files;
        win->init();
        return win;
    }

    static QString shownName(DescriptionWin* win) { return win->valueText[0]->text(); }

    // Shown (not hidden) and enabled states of "Previous" and "Next".
    static QString buttons(DescriptionWin* win)
    {
        const auto state = [](QPushButton* b) {
            return b->isHidden() ? QStringLiteral("hidden") : b->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
        };
        return state(win->PushButton3) + QLatin1Char(' ') + state(win->PushButton2);
    }

    static QStringList drawerRows()
    {
        QStringList rows;
        EXIFWin* drawer = EXIFWin::existing();
        if (!drawer)
            return {QStringLiteral("no drawer")};
        for (int i = 0; i < drawer->ListBox1->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = drawer->ListBox1->topLevelItem(i);
            rows << item->text(0) + QStringLiteral(": ") + item->text(1);
        }
        return rows;
    }

    QTemporaryDir dir;
    QString first, second, notes;
};

} // namespace

TEST_F(DescriptionWinTest, NextAndPreviousWalkSeveralFiles)
{
    DescriptionWin* win = handOver({first, second, notes});
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Image Description"));
    EXPECT_EQ(shownName(win), QStringLiteral("first.jpg"));
    EXPECT_EQ(buttons(win), QStringLiteral("off on"));

    const struct {
        QPushButton* DescriptionWin::*button;
        const char* name;
        const char* states;
    } steps[] = {
        {&DescriptionWin::PushButton2, "second.jpg", "on on"},
        {&DescriptionWin::PushButton2, "notes.txt", "on off"},
        {&DescriptionWin::PushButton3, "second.jpg", "on on"},
        {&DescriptionWin::PushButton3, "first.jpg", "off on"},
    };
    for (const auto& step : steps) {
        QTest::mouseClick(win->*step.button, Qt::LeftButton);
        EXPECT_EQ(shownName(win), QString::fromLatin1(step.name));
        EXPECT_EQ(buttons(win), QString::fromLatin1(step.states)) << step.name;
    }
}

// One file, or a file handed over on its own, shows no "Next" and "Previous"; a new hand-over
// forgets the earlier list and its position.
TEST_F(DescriptionWinTest, EachHandOverStartsAfresh)
{
    DescriptionWin* win = handOver({first});
    EXPECT_EQ(buttons(win), QStringLiteral("hidden hidden"));

    handOver({first, second});
    QTest::mouseClick(win->PushButton2, Qt::LeftButton);
    EXPECT_EQ(DescriptionWin::instance(), win);
    handOver({notes, first, second});
    EXPECT_EQ(win->current, 0);
    EXPECT_EQ(shownName(win), QStringLiteral("notes.txt"));
    EXPECT_EQ(buttons(win), QStringLiteral("off on"));

    win->GetImageDescription(second);
    EXPECT_EQ(shownName(win), QStringLiteral("second.jpg"));
    EXPECT_EQ(buttons(win), QStringLiteral("hidden hidden"));
    EXPECT_TRUE(win->files.isEmpty());
}

TEST_F(DescriptionWinTest, TheDrawerFollowsTheFileShown)
{
    DescriptionWin* win = handOver({first, second, notes});
    const int closedWidth = win->width();
    QTest::mouseClick(win->PushButton4, Qt::LeftButton);
    ASSERT_TRUE(EXIFWin::existing());
    EXPECT_TRUE(EXIFWin::existing()->isVisible());
    EXPECT_GT(win->width(), closedWidth);
    const QStringList firstRows = {
        QStringLiteral("Manufacturer: Lens Works"), QStringLiteral("Model: Model A"),
        QStringLiteral("Exposure time: 1/250"), QStringLiteral("Metering mode: Multi-segment"),
        QStringLiteral("Image width: 4000"),
    };
    EXPECT_EQ(drawerRows(), firstRows);

    QTest::mouseClick(win->PushButton2, Qt::LeftButton);
    EXPECT_EQ(drawerRows().value(1), QStringLiteral("Model: Model B"));
    EXPECT_EQ(drawerRows().size(), firstRows.size());
    QTest::mouseClick(win->PushButton2, Qt::LeftButton);
    EXPECT_EQ(drawerRows(), QStringList());

    // "EXIF" again closes the drawer; opened on the text file it stays empty.
    QTest::mouseClick(win->PushButton4, Qt::LeftButton);
    settle();
    EXPECT_FALSE(EXIFWin::existing());
    EXPECT_EQ(win->width(), closedWidth);
    QTest::mouseClick(win->PushButton4, Qt::LeftButton);
    EXPECT_EQ(drawerRows(), QStringList());
}

TEST_F(DescriptionWinTest, OkReturnAndEscapeCloseTheWindowAndItsDrawer)
{
    const struct {
        const char* how;
        std::function<void(DescriptionWin*)> press;
    } cases[] = {
        {"OK", [](DescriptionWin* win) { QTest::mouseClick(win->PushButton1, Qt::LeftButton); }},
        {"Return", [](DescriptionWin* win) { QTest::keyClick(win, Qt::Key_Return); }},
        {"Escape", [](DescriptionWin* win) { QTest::keyClick(win, Qt::Key_Escape); }},
        {"window closed", [](DescriptionWin* win) { win->close(); }},
    };
    for (const auto& c : cases) {
        DescriptionWin* win = handOver({first, second});
        QTest::mouseClick(win->PushButton4, Qt::LeftButton);
        ASSERT_TRUE(EXIFWin::existing()) << c.how;
        c.press(win);
        settle();
        EXPECT_FALSE(DescriptionWin::existing()) << c.how;
        EXPECT_FALSE(EXIFWin::existing()) << c.how;
    }
}
