#include "common/PictureScaler.h"
#include "presentation/slideWinLayout.h"

#include <QImage>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace kelvara;

namespace {

const QSize screen(1024, 768);

struct FitCase {
    QSize picture;
    QSize shown;
    QPoint topLeft; // (-1, -1): not checked
    int caption;    // -1: not checked
};

TEST(SlideLayout, FitsCentresAndPlacesTheCaptionOnA1024By768Screen)
{
    const std::vector<FitCase> cases = {
        {{1000, 700}, {1000, 700}, {12, 34}, 684}, // unscaled; 700 >= 688: caption 50 higher
        {{1024, 700}, {924, 631}, {50, 68}, 699},  // exactly as wide as the screen: scaled
        {{1600, 900}, {924, 519}, {50, 124}, 643},
        {{1200, 900}, {668, 501}, {178, 133}, 634}, // the longer side made H - 100
        {{2048, 1536}, {668, 501}, {-1, -1}, -1},
        {{800, 1200}, {445, 668}, {289, 50}, 718},
        {{700, 768}, {608, 668}, {-1, -1}, -1}, // exactly as high: scaled
        {{1023, 767}, {1023, 767}, {0, 0}, 717},
        {{10, 10}, {10, 10}, {507, 379}, 389},
        // A sliver keeps one pixel of its short side, as the scaler gives it.
        {{1, 20000}, {1, 668}, {511, 50}, 718},
        {{30000, 2}, {924, 1}, {50, 383}, 384},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << " x " << c.picture.height());
        const QSize shown = slideLayout::fitSize(c.picture, screen);
        EXPECT_EQ(shown, c.shown);
        // The window scales with the scaler: its sizes agree with the table.
        const int side = slideLayout::fitSide(c.picture, screen);
        if (side != 0) {
            QImage picture(c.picture, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            EXPECT_EQ(PictureScaler::RatioScaleInPixels(picture, side).size(), c.shown);
        }
        const QRect placed = slideLayout::place(shown, screen);
        if (c.topLeft.x() >= 0) {
            EXPECT_EQ(placed.topLeft(), c.topLeft);
        }
        if (c.caption >= 0) {
            EXPECT_EQ(slideLayout::captionTop(placed, screen.height()), c.caption);
        }
    }
}

TEST(SlideLayout, PeriodsColoursAndCaptionColours)
{
    const std::vector<std::pair<QString, int>> periods = {
        {"10", 10000}, {"3", 3000},  {"", 0},         {"abc", 0},          {"0", 0},
        {"2.5", 2500}, {"12:5", 12000}, {"1x", 1000}, {"99999999999", INT_MAX},
    };
    for (const auto& [text, ms] : periods)
        EXPECT_EQ(slideLayout::timerPeriod(text), ms) << text.toStdString();

    EXPECT_EQ(slideLayout::backdropColor("Black"), QColor(0, 0, 0));
    EXPECT_EQ(slideLayout::backdropColor("Grey"), QColor(150, 150, 150));
    EXPECT_EQ(slideLayout::backdropColor("White"), QColor(255, 255, 255));
    EXPECT_EQ(slideLayout::captionColor(QColor(0, 0, 0)), QColor(255, 255, 255));
    EXPECT_EQ(slideLayout::captionColor(QColor(150, 150, 150)), QColor(0, 0, 0));
    EXPECT_EQ(slideLayout::captionColor(QColor(255, 255, 255)), QColor(0, 0, 0));
}

struct StepCase {
    const char* cells; // 'P' picture, 'F' folder
    int current;
    bool loop;
    bool forward;
    int expected; // 0: the walk ends
};

TEST(SlideLayout, StepsPassOverFoldersWrapWithLoopAndEndAtFolders)
{
    const std::vector<StepCase> cases = {
        {"PFFP", 1, false, true, 4},  // a run of folders passed over forward
        {"PFFP", 4, false, false, 1}, // and back
        {"PPF", 2, true, true, 0},    // a folder in the last cell ends the show, even looped
        {"FPP", 2, true, false, 0},   // a folder in cell 1 ends a backward walk
        {"PPP", 3, false, true, 0},   // past the end without loop
        {"PPP", 3, true, true, 1},    // wraps with loop
        {"PPP", 1, true, false, 3},
        {"PPP", 1, false, false, 0},
        {"PPP", 0, false, true, 1},   // the first step of a show
        {"FFP", 0, false, true, 3},
        {"FF", 0, true, true, 0},
        {"", 0, true, true, 0},
        {"PFP", 3, true, true, 1},
    };
    for (const StepCase& c : cases) {
        const std::string cells = c.cells;
        SCOPED_TRACE(cells + " from " + std::to_string(c.current) + (c.forward ? " forward" : " back") +
                     (c.loop ? " looped" : ""));
        const auto isFolder = [&](int i) { return cells.at(std::size_t(i - 1)) == 'F'; };
        EXPECT_EQ(slideLayout::stepPosition(c.current, int(cells.size()), c.loop, c.forward, isFolder), c.expected);
    }
}

TEST(SlideLayout, ALongRunOfFoldersIsWalkedWithoutRecursion)
{
    const int count = 200000;
    const auto isFolder = [&](int i) { return i != count; };
    EXPECT_EQ(slideLayout::stepPosition(0, count, false, true, isFolder), count);
}

} // namespace
