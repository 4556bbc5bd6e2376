#include "common/HelpTags.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

QLabel* shownTag()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HelpTag") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

struct HelpTagsTest : ::testing::Test {
    void TearDown() override { HelpTags::HideTag(); }
};

} // namespace

TEST(HelpTagPlace, HangsRightOfThePointAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const struct {
        QPoint point;
        QSize size;
        QPoint place;
    } cases[] = {
        {{100, 200}, {80, 30}, {115, 200}},
        {{1500, 200}, {80, 30}, {1515, 200}},  // just fits on the right
        // Kept inside on the right, the tag would lie under the pointer and hide at once:
        // it hangs left of the pointer instead.
        {{1590, 200}, {80, 30}, {1495, 200}},
        {{1540, 200}, {80, 30}, {1445, 200}},
        {{100, 990}, {80, 30}, {115, 970}},    // kept inside at the bottom, beside the pointer
        {{1590, 990}, {80, 30}, {1495, 970}},
        // Wider than the screen: from its left edge, below the pointer, above it at the bottom.
        {{100, 200}, {2000, 30}, {0, 220}},
        {{100, 990}, {2000, 30}, {0, 955}},
        {{-50, -20}, {80, 30}, {0, 0}},        // a point above and left of the screen
    };
    for (const auto& c : cases) {
        const QPoint place = HelpTags::tagPlace(c.point, c.size, screen);
        EXPECT_EQ(place, c.place) << c.point.x() << "," << c.point.y();
        if (screen.contains(c.point))
            EXPECT_FALSE(QRect(place, c.size).contains(c.point)) << c.point.x() << "," << c.point.y();
    }
    // A second screen to the right keeps its own edges.
    EXPECT_EQ(HelpTags::tagPlace({1700, 100}, {80, 30}, QRect(1600, 0, 1280, 1024)), QPoint(1715, 100));
}

TEST_F(HelpTagsTest, ShowsTheTextLiterallyAtTheGivenPlace)
{
    HelpTags::ShowTag(100, 200, QStringLiteral("a\nb"));
    QLabel* tag = shownTag();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->pos(), QPoint(115, 200));
    EXPECT_EQ(tag->text(), QStringLiteral("a\nb"));
    EXPECT_TRUE(tag->windowFlags() & Qt::WindowTransparentForInput);
    // Two lines are taller than one.
    const int twoLines = tag->height();
    HelpTags::ShowTag(100, 200, QStringLiteral("a"));
    EXPECT_GT(twoLines, shownTag()->height());

    HelpTags::ShowTag(100, 200, QStringLiteral("<b>x</b>.jpg"));
    EXPECT_EQ(shownTag()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownTag()->text(), QStringLiteral("<b>x</b>.jpg"));
}

TEST_F(HelpTagsTest, AnEmptyTextLeavesAShowingTagAndHideIsHarmless)
{
    HelpTags::HideTag(); // none showing
    EXPECT_EQ(shownTag(), nullptr);
    HelpTags::ShowTag(10, 10, QString());
    EXPECT_EQ(shownTag(), nullptr);

    HelpTags::ShowTag(10, 10, QStringLiteral("kept"));
    HelpTags::ShowTag(300, 300, QString());
    ASSERT_NE(shownTag(), nullptr);
    EXPECT_EQ(shownTag()->text(), QStringLiteral("kept"));
    EXPECT_EQ(shownTag()->pos(), QPoint(25, 10));

    HelpTags::HideTag();
    EXPECT_EQ(shownTag(), nullptr);
    HelpTags::HideTag();
    EXPECT_EQ(shownTag(), nullptr);
}
