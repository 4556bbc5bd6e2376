/*
 * Checks how batch output names are built and the small helpers around them. settingOf turns a
 * table row into a batchSetting, and setName builds a name from the base name, extension, running
 * number, setting and run date. exampleName, runDate, baseName and the raw slider helpers are
 * checked on their own. Each row is traced to an exact name, so a change to a mode number or to
 * the separator rule shows up as a named case.
 */
#include "batch/BatchNaming.h"
#include "batch/RawFactors.h"

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// One naming row holds three left modes and texts, three right modes and texts, and the separator
// flag. Its expected name is for base MyFile, extension jpg, number 7 and date 20261214.
struct NameCase {
    const char* what;
    std::array<int, 3> left;
    std::array<const char*, 3> leftText;
    std::array<int, 3> right;
    std::array<const char*, 3> rightText;
    bool separator;
    const char* expected;
};

// Left parts go into the suffix arrays and right parts into the prefix arrays. The expected names
// show the suffix parts written before the base name and the prefix parts after it.
batchSetting settingOf(const NameCase& c)
{
    batchSetting s;
    for (std::size_t k = 0; k < 3; ++k) {
        s.suffixMode[k] = c.left[k];
        s.suffixString[k] = QString::fromUtf8(c.leftText[k]);
        s.prefixMode[k] = c.right[k];
        s.prefixString[k] = QString::fromUtf8(c.rightText[k]);
    }
    s.nameSeparator = c.separator;
    return s;
}

} // namespace

// Each field of a fresh batchSetting is checked, one check per field. The run tests rely on these
// values, for example the LOW text and the jpg extension part.
TEST(BatchNamingTest, TheThirtyTwoDefaults)
{
    const batchSetting s;
    EXPECT_EQ(s.format, 0);
    EXPECT_EQ(s.quality, 1024);
    EXPECT_FALSE(s.scaling);
    EXPECT_EQ(s.scalingMode, 1);
    EXPECT_TRUE(s.constrainProportions);
    EXPECT_EQ(s.scalingWidth, 400);
    EXPECT_EQ(s.scalingHeight, 100);
    EXPECT_FALSE(s.setResolution);
    EXPECT_FALSE(s.resKeepScale);
    EXPECT_EQ(s.suffixMode, (std::array<int, 3>{0, 5, 5}));
    EXPECT_EQ(s.prefixMode, (std::array<int, 3>{1, 6, 6}));
    EXPECT_EQ(s.suffixString, (std::array<QString, 3>{"LOW", "None", "None"}));
    EXPECT_EQ(s.prefixString, (std::array<QString, 3>{"Extension", "None", "None"}));
    EXPECT_TRUE(s.nameSeparator);
    EXPECT_TRUE(s.embedColorSyncProfile);
    EXPECT_EQ(s.colorSyncProfileMode, 0);
    EXPECT_EQ(s.colorSyncProfile, 0);
    EXPECT_EQ(s.rawWhiteBalance, 0);
    EXPECT_EQ(s.rawRed, 100);
    EXPECT_EQ(s.rawBlue, 100);
    EXPECT_EQ(s.rawBrightness, 100);
    EXPECT_EQ(s.resolution, 300);
    EXPECT_FALSE(s.flip);
    EXPECT_FALSE(s.rotate);
    EXPECT_EQ(s.flipMode, 0);
    EXPECT_EQ(s.rotateMode, 0);
    EXPECT_FALSE(s.textEnable);
    EXPECT_TRUE(s.textString.isEmpty());
    EXPECT_EQ(s.textContourColor, QColor(0, 0, 0));
    EXPECT_EQ(s.textFillColor, QColor(255, 255, 255));
    EXPECT_EQ(s.textTransparency, 45);
    EXPECT_EQ(s.textPlacement, 0);
}

TEST(BatchNamingTest, NamesAreBuiltFromTheirParts)
{
    // Traced from the rows, left modes are 0 text, 1 date, 2 number, 3 two digits, 4 three digits
    // and 5 nothing, each part followed by the separator. Right modes sit one further on (0 text,
    // 1 extension, 2 date, 3 number, 4 two digits, 5 three digits, 6 nothing) and join with no
    // separator. So left {1, 2, 4} gives 20261214_7_007_ and right {2, 3, 5} gives 202612147007,
    // and a slash in typed text becomes an underscore.
    const NameCase cases[] = {
        {"defaults", {0, 5, 5}, {"LOW", "None", "None"}, {1, 6, 6}, {"Extension", "None", "None"}, true, "LOW_MyFile.jpg"},
        {"trip and two digits", {0, 3, 5}, {"Trip", "", ""}, {1, 6, 6}, {"", "", ""}, true, "Trip_07_MyFile.jpg"},
        {"no separator", {0, 3, 5}, {"Trip", "", ""}, {1, 6, 6}, {"", "", ""}, false, "Trip07MyFile.jpg"},
        {"empty user text keeps its separator", {0, 5, 5}, {"", "", ""}, {6, 6, 6}, {"", "", ""}, true, "_MyFile"},
        {"dates and numbers", {1, 2, 4}, {"", "", ""}, {2, 3, 5}, {"", "", ""}, true,
         "20261214_7_007_MyFile202612147007"},
        {"right parts: text, then extension", {5, 5, 5}, {"", "", ""}, {0, 1, 4}, {"-web", "", ""}, true,
         "MyFile-web.jpg07"},
        {"no extension part writes none", {5, 5, 5}, {"", "", ""}, {0, 6, 6}, {"x", "", ""}, true, "MyFilex"},
        {"a typed folder leads nowhere", {0, 5, 5}, {"../up/", "", ""}, {0, 1, 6}, {"/", "", ""}, true,
         ".._up__MyFile_.jpg"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(setName(QStringLiteral("MyFile"), QStringLiteral("jpg"), 7, settingOf(c), QStringLiteral("20261214")),
                  QString::fromUtf8(c.expected))
            << c.what;
}

// The example is numbered 1, so left mode 3 writes 01 and right mode 5 writes 001.
TEST(BatchNamingTest, TheExampleIsTheFirstJpegOfMyFile)
{
    batchSetting s;
    EXPECT_EQ(exampleName(s, QStringLiteral("20260101")), QStringLiteral("LOW_MyFile.jpg"));
    s.suffixMode[0] = 3;
    EXPECT_EQ(exampleName(s, QStringLiteral("20260101")), QStringLiteral("01_MyFile.jpg"));
    s.suffixMode[0] = 5;
    s.prefixMode = {5, 1, 6};
    EXPECT_EQ(exampleName(s, QStringLiteral("20260101")), QStringLiteral("MyFile001.jpg"));
}

// baseName cuts at the first dot, so IMG.0001.JPG gives IMG. A name that starts with a dot, or has
// no dot, is kept whole. runDate pads month and day with zeros.
TEST(BatchNamingTest, RunDateAndBaseName)
{
    EXPECT_EQ(runDate(QDate(2026, 3, 4)), QStringLiteral("20260304"));
    const struct {
        const char* file;
        const char* base;
    } cases[] = {{"/p/IMG.0001.JPG", "IMG"}, {"/p/.hidden.jpg", ".hidden.jpg"}, {"/p/plain", "plain"},
                 {"/p/a b.tif", "a b"}, {"/p/ünï.psd", "ünï"}};
    for (const auto& c : cases)
        EXPECT_EQ(baseName(QString::fromUtf8(c.file)), QString::fromUtf8(c.base)) << c.file;
}

// Value 100 is neutral. The label is (value - 100) / 100 with its sign and no leading zero, so 63
// gives -.37 and 201 gives +1.01. The decoder factor is value / 100, held at 0.01 for 0 and 1.
TEST(BatchNamingTest, RawSliderLabelsAndFactors)
{
    const struct {
        int value;
        const char* label;
        double decoder;
    } cases[] = {{0, "-1.00", 0.01}, {63, "-.37", 0.63}, {100, "+.00", 1.0}, {150, "+.50", 1.5},
                 {200, "+1.00", 2.0}, {201, "+1.01", 2.01}, {1, "-.99", 0.01}};
    for (const auto& c : cases) {
        EXPECT_EQ(rawFactorLabel(c.value), QString::fromLatin1(c.label)) << c.value;
        EXPECT_DOUBLE_EQ(rawDecoderFactor(c.value), c.decoder) << c.value;
    }
}
