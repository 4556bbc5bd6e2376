/*
 * Tests three pieces of the browser's info tags without a window. infoTagText gives the file
 * lines, the mark line and the description of a picture. InfoTagRest is the rest timer driven by a
 * tick clock. mayShowInfoTag is the rule for whether a tag may show, given the window state and
 * the pointer position.
 */
#include "browser/InfoTags.h"
#include "shell/FileTests.h"
#include "shell/globals.h"
#include "tests/viewer/DescriptionFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Splits the tag text into lines; mark 0 is expected to add no mark line.
QStringList tagLines(const QString& path, int mark = 0)
{
    return infoTagText(path, mark).split(u'\n');
}

// The description that follows the file lines for the test JPEG, which starts with an empty line.
// Width and Height are present only when withSize is set; the .cr2 copy expects neither.
QStringList describedLines(bool withSize)
{
    QStringList lines = {QString(), QStringLiteral("Codec Name: JPEG"), QStringLiteral("Codec Type: jpeg"),
                         QStringLiteral("Depth: 24")};
    if (withSize)
        lines << QStringLiteral("Width: 64") << QStringLiteral("Height: 32");
    lines << QStringLiteral("Horizontal Resolution: 300") << QStringLiteral("Vertical Resolution: 300");
    return lines;
}

} // namespace

// A picture with a profile, the same marked, and a copy whose name says raw.
TEST(InfoTagText, DescribesAPictureItsMarkAndItsProfile)
{
    QTemporaryDir dir;
    // Sets the global label for mark 2, so the marked case can expect "Mark: 2 - Second".
    globals::markString[2] = QStringLiteral("Second");
    const QString jpeg = cameraJpeg(dir.filePath(QStringLiteral("shot.jpg")), QStringLiteral("Model 5"),
                                    namedProfileBytes("Kelvara Test RGB"));
    const QString raw = dir.filePath(QStringLiteral("shot.cr2"));
    // A byte-for-byte copy, so the size line matches the JPEG while the name and path differ.
    ASSERT_TRUE(QFile::copy(jpeg, raw));
    const QString size = globals::CalcSize(QFileInfo(jpeg).size());

    const struct {
        QString path;
        int mark;
        QStringList head;
        bool withSize;
    } cases[] = {
        {jpeg, 0,
         {QStringLiteral("File Name: shot.jpg"), QStringLiteral("File Size: ") + size,
          QStringLiteral("File Path: ") + jpeg},
         true},
        {jpeg, 2,
         {QStringLiteral("File Name: shot.jpg"), QStringLiteral("File Size: ") + size,
          QStringLiteral("File Path: ") + jpeg, QStringLiteral("Mark: 2 - Second")},
         true},
        {raw, 0,
         {QStringLiteral("File Name: shot.cr2"), QStringLiteral("File Size: ") + size,
          QStringLiteral("File Path: ") + raw},
         false},
    };
    for (const auto& c : cases) {
        const QStringList lines = tagLines(c.path, c.mark);
        const QStringList expected = c.head + describedLines(c.withSize);
        // Seven lines must follow the expected head: six labelled lines and the profile line. Only
        // the labels are checked there, not their values.
        ASSERT_GE(lines.size(), expected.size() + 7) << c.path.toStdString();
        EXPECT_EQ(lines.mid(0, expected.size()), expected) << c.path.toStdString();
        const QStringList rest = lines.mid(expected.size());
        const QStringList labels = {QStringLiteral("Spatial Quality: "), QStringLiteral("Temporal Quality: "),
                                    QStringLiteral("Vendor: "), QStringLiteral("Version: "),
                                    QStringLiteral("Revision Level: "), QStringLiteral("Frame Count: ")};
        ASSERT_EQ(rest.size(), labels.size() + 1) << rest.join(u'|').toStdString();
        for (int i = 0; i < labels.size(); ++i)
            EXPECT_TRUE(rest[i].startsWith(labels[i])) << rest[i].toStdString();
        // The profile name comes from namedProfileBytes given to cameraJpeg.
        EXPECT_EQ(rest.last(), QStringLiteral("ColorSync Profile: Kelvara Test RGB"));
    }
}

// What is no picture gets the three file lines only; the size is the file's length.
TEST(InfoTagText, WhatIsNoPictureGetsTheFileLinesOnly)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const struct {
        QString path;
        QString name;
        QString size;
    } cases[] = {
        {textFile(dir.filePath(QStringLiteral("megabyte.bin")), 1048576), QStringLiteral("megabyte.bin"),
         QStringLiteral("1.00 MB")},
        {textFile(dir.filePath(QStringLiteral("notes.txt"))), QStringLiteral("notes.txt"), QStringLiteral("14 Bytes")},
        {dir.filePath(QStringLiteral("folder")), QStringLiteral("folder"), QStringLiteral("0 Bytes")},
        {textFile(dir.filePath(QStringLiteral("<b>x<i>.jpg"))), QStringLiteral("<b>x<i>.jpg"),
         QStringLiteral("14 Bytes")},
    };
    for (const auto& c : cases) {
        const QStringList expected = {QStringLiteral("File Name: ") + c.name, QStringLiteral("File Size: ") + c.size,
                                      QStringLiteral("File Path: ") + c.path};
        EXPECT_EQ(tagLines(c.path), expected) << c.name.toStdString();
    }
    // An empty path gives empty text, whatever the mark.
    EXPECT_EQ(infoTagText(QString(), 3), QString());
}

// The rest rule, step by step with a clock in ticks: each step is an event at a time and
// whether the tag is then due.
TEST(InfoTagRest, ShowsOnlyAfterASecondsRest)
{
    // Enter arms the timer for a path at a tick, Move restarts the wait, Cancel disarms it, and
    // Fire asks whether the tag is due at that tick.
    enum Kind { Enter, Move, Cancel, Fire };
    struct Step {
        Kind kind;
        std::int64_t at;
        bool due;
    };
    const struct {
        const char* name;
        // One second is 60 ticks. In the half-second case each move restarts the wait: the last
        // move is at 90, so the fire at 149 is 59 ticks later and not due, and the fire at 150 is
        // due.
        std::vector<Step> steps;
    } cases[] = {
        {"a second's rest shows", {{Enter, 0, false}, {Fire, 59, false}, {Fire, 60, true}}},
        {"moves every half second never show",
         {{Enter, 0, false}, {Move, 30, false}, {Fire, 60, false}, {Move, 60, false}, {Fire, 90, false},
          {Move, 90, false}, {Fire, 149, false}, {Fire, 150, true}}},
        {"fires once, and a move after firing does nothing",
         {{Enter, 0, false}, {Fire, 60, true}, {Move, 70, false}, {Fire, 130, false}, {Fire, 500, false}}},
        {"a click or exit cancels", {{Enter, 0, false}, {Cancel, 30, false}, {Fire, 60, false}, {Move, 61, false},
                                     {Fire, 200, false}}},
        {"entering again arms again", {{Enter, 0, false}, {Fire, 60, true}, {Enter, 100, false}, {Fire, 160, true}}},
        {"moves before any entry do nothing", {{Move, 0, false}, {Fire, 100, false}}},
    };
    for (const auto& c : cases) {
        InfoTagRest rest;
        for (const Step& s : c.steps) {
            bool due = false;
            switch (s.kind) {
            case Enter: rest.enter(QStringLiteral("/p/a.jpg"), s.at); break;
            case Move: rest.move(s.at); break;
            case Cancel: rest.cancel(); break;
            case Fire: due = rest.fire(s.at); break;
            }
            EXPECT_EQ(due, s.due) << c.name << " at " << s.at;
        }
    }
    // msLeft counts milliseconds from the last entry: 30 ticks out of 60 leave 500.
    InfoTagRest rest;
    rest.enter(QStringLiteral("/p/a.jpg"), 0);
    EXPECT_EQ(rest.msLeft(0), 1000);
    EXPECT_EQ(rest.msLeft(30), 500);
    EXPECT_EQ(rest.msLeft(90), 1); // an early wake-up never spins
}

TEST(InfoTagScene, ShowsOnlyForTheFrontBrowserWithThePointerStrictlyInsideTheGrid)
{
    // Edges are excluded on all sides: the far edges lie at 261 + 474 = 735 and 43 + 337 = 380. So
    // x must be 262 to 734 and y must be 44 to 379, which is why y = 379 shows and y = 380 does
    // not.
    const QRect grid(261, 43, 474, 337);
    const struct {
        const char* name;
        bool browserActive;
        bool programActive;
        QPoint pointer;
        bool cellUnchanged;
        bool shows;
    } cases[] = {
        {"all hold", true, true, {400, 200}, true, true},
        {"browser not in front", false, true, {400, 200}, true, false},
        {"program not active", true, false, {400, 200}, true, false},
        {"cell gone", true, true, {400, 200}, false, false},
        {"on the left edge", true, true, {261, 200}, true, false},
        {"just inside the left edge", true, true, {262, 200}, true, true},
        {"on the top edge", true, true, {400, 43}, true, false},
        {"on the right edge", true, true, {735, 200}, true, false},
        {"just inside the bottom", true, true, {400, 379}, true, true},
        {"on the bottom edge", true, true, {400, 380}, true, false},
        {"outside", true, true, {100, 100}, true, false},
    };
    for (const auto& c : cases) {
        InfoTagScene scene;
        scene.browserActive = c.browserActive;
        scene.programActive = c.programActive;
        scene.pointer = c.pointer;
        scene.grid = grid;
        scene.cellUnchanged = c.cellUnchanged;
        EXPECT_EQ(mayShowInfoTag(scene), c.shows) << c.name;
    }
}
