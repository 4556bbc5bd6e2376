/*
 * Tests the picture-source control that works either from the browser grid or from a chosen
 * folder. SetUp hands the group a FakeCells grid through setSourceCells and TearDown unhooks it,
 * so each test fills in the fake's count and cells before it opens a group. makeFolder builds real
 * folders under the temporary home, and keepPictures is the filter the group applies to each file
 * it finds. After each choice the tests check the menu index, the select button, the count and
 * source labels, the kept file list, snapshots and the modeChanging signal.
 */
#include "common/SourceGroup.h"

#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// A browser grid of fixed cells.
class FakeCells : public SourceCells {
public:
    // pictures feeds pictureCount and cells feeds the indexed accessors; they are set separately,
    // so a test can report a count that differs from the cells it holds.
    int pictures = 0;
    std::vector<SourceItem> cells;
    int pictureCount() const override { return pictures; }
    int bilder() const override { return int(cells.size()); }
    // Cell indexes are one-based: index 1 reads cells[0], and an index outside 1..size throws from
    // at().
    QString cellFile(int i) const override { return cells.at(std::size_t(i - 1)).file; }
    bool cellIsFolder(int i) const override { return cells.at(std::size_t(i - 1)).folder; }
    int cellMark(int i) const override { return cells.at(std::size_t(i - 1)).mark; }
};

// The comparison is case-sensitive, so a name such as "A.JPG" would not be kept, while "A.jpg" is.
bool keepPictures(const QString& file)
{
    return file.endsWith(QLatin1String(".png")) || file.endsWith(QLatin1String(".jpg"));
}

class SourceGroupTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        // The group reaches the browser only through this callback, so the fake must outlive every
        // group in the test; TearDown clears it so later tests hold no pointer to a destroyed
        // fixture.
        setSourceCells([this] { return &browser; });
    }
    void TearDown() override { setSourceCells(nullptr); }

    // An entry ending in "/" becomes a subfolder and any other entry a one-byte file; a subfolder
    // must come before the files inside it, since opening the file does not create missing
    // folders.
    QString makeFolder(const QString& name, const QStringList& files)
    {
        const QDir folder(home.file(name));
        QDir().mkpath(folder.path());
        for (const QString& file : files) {
            if (file.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(folder.filePath(file));
                continue;
            }
            QFile out(folder.filePath(file));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("x");
        }
        // Returns the folder's full path, which is what chooseSource and the expected file paths
        // are built from.
        return folder.path();
    }

    FakeCells browser;
};

} // namespace

// On open the group starts in browser mode: menu index 0, select button off, the count taken from
// pictureCount (7 gives "7 Images") and no source text.
TEST_F(SourceGroupTest, OpensInBrowserModeWithTheBrowsersPictureCount)
{
    browser.pictures = 7;
    SourceGroup group(keepPictures);
    group.open();
    EXPECT_TRUE(group.useBrowser);
    EXPECT_EQ(group.sourceMenu->currentIndex(), 0);
    EXPECT_FALSE(group.selectButton->isEnabled());
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("7 Images"));
    EXPECT_TRUE(group.sourceText->text().isEmpty());
}

// The expected order A.jpg, a.jpg, b.png puts upper case first, so names are compared
// case-sensitively; notes.txt fails the filter and sub/c.png is left out because only the folder's
// own entries are read.
TEST_F(SourceGroupTest, FolderKeepsItsPicturesInNameOrderAndNotThoseOfSubFolders)
{
    const QString folder = makeFolder(QStringLiteral("shoot"), {QStringLiteral("b.png"), QStringLiteral("A.jpg"),
                                                                 QStringLiteral("a.jpg"), QStringLiteral("notes.txt"),
                                                                 QStringLiteral("sub/"), QStringLiteral("sub/c.png")});
    SourceGroup group(keepPictures);
    group.open();
    group.chooseSource(folder);
    EXPECT_EQ(group.fileArray, (QStringList{folder + QStringLiteral("/A.jpg"), folder + QStringLiteral("/a.jpg"),
                                            folder + QStringLiteral("/b.png")}));
    EXPECT_FALSE(group.useBrowser);
    EXPECT_EQ(group.sourceMenu->currentIndex(), 1);
    EXPECT_TRUE(group.selectButton->isEnabled());
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("3 Images"));
    EXPECT_EQ(group.sourceText->text(), folder);
    EXPECT_TRUE(group.hasPictures());
}

// A folder with no entries leaves browser mode in place although the count shows 0, so hasPictures
// still counts the browser's 2; a folder whose only file fails the filter does switch to folder
// mode, and its empty list makes hasPictures false.
TEST_F(SourceGroupTest, EmptyFolderKeepsBrowserModeAndAFolderOfNoPicturesGivesNothingToDo)
{
    browser.pictures = 2;
    SourceGroup group(keepPictures);
    group.open();
    group.chooseSource(makeFolder(QStringLiteral("empty"), {}));
    EXPECT_TRUE(group.useBrowser);
    EXPECT_EQ(group.sourceMenu->currentIndex(), 0);
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("0 Images"));
    EXPECT_TRUE(group.hasPictures()); // the browser's pictures

    group.chooseSource(makeFolder(QStringLiteral("texts"), {QStringLiteral("a.txt")}));
    EXPECT_FALSE(group.useBrowser);
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("0 Images"));
    EXPECT_FALSE(group.hasPictures());
}

TEST_F(SourceGroupTest, CancelledChooserForgetsTheEarlierFolderAndLeavesTheMode)
{
    // The scripted chooser answers with an empty string, which the group takes as a cancelled
    // choice: the earlier folder and its list are cleared, the source shows "-", and folder mode
    // stays.
    test::ScriptedModalUi ui;
    ui.fileAnswers = {QString()};
    SourceGroup group(keepPictures);
    group.open();
    group.chooseSource(makeFolder(QStringLiteral("one"), {QStringLiteral("a.png")}));
    ASSERT_EQ(group.fileArray.size(), 1);
    group.selectButton->click();
    EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), 1);
    EXPECT_TRUE(group.source.isEmpty());
    EXPECT_TRUE(group.fileArray.isEmpty());
    EXPECT_EQ(group.sourceText->text(), QStringLiteral("-"));
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("0 Images"));
    EXPECT_FALSE(group.useBrowser);
    EXPECT_FALSE(group.hasPictures());
}

TEST_F(SourceGroupTest, SwitchingModesShowsTheKeptFolderAgainWithoutReadingIt)
{
    browser.pictures = 5;
    const QString folder = makeFolder(QStringLiteral("two"), {QStringLiteral("a.png"), QStringLiteral("b.png")});
    SourceGroup group(keepPictures);
    group.open();
    QSignalSpy changes(&group, &SourceGroup::modeChanging);
    group.chooseSource(folder);
    // Deleting a.png after the scan lets the later "2 Images" prove that switching back to folder
    // mode reuses the kept list instead of reading the folder again.
    QFile::remove(folder + QStringLiteral("/a.png"));
    group.sourceMenu->setCurrentIndex(0);
    EXPECT_TRUE(group.useBrowser);
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("5 Images"));
    EXPECT_TRUE(group.sourceText->text().isEmpty());
    group.sourceMenu->setCurrentIndex(1);
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("2 Images"));
    EXPECT_EQ(group.sourceText->text(), folder);
    // The choice and the two menu changes give three modeChanging signals; the first carries true
    // and the second false.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);
}

// With a picture count of 0 and only a folder cell, hasPictures is false, so folder cells do not
// count as pictures.
TEST_F(SourceGroupTest, BrowserWithOnlyFoldersHasNothingToDo)
{
    browser.pictures = 0;
    browser.cells = {{QStringLiteral("/a"), true, 0}};
    SourceGroup group(keepPictures);
    group.open();
    EXPECT_FALSE(group.hasPictures());
}

// In browser mode the snapshot copies every cell, folders and marks included, and clearing the
// fake's cells afterwards leaves it intact; in folder mode each kept file becomes an item with
// mark 0 that is not a folder.
TEST_F(SourceGroupTest, SnapshotTakesTheCellsAsTheyAreOrTheKeptFilesUnmarked)
{
    browser.pictures = 2;
    browser.cells = {{QStringLiteral("/p/a.jpg"), false, 3}, {QStringLiteral("/p/sub"), true, 0},
                     {QStringLiteral("/p/b.jpg"), false, 0}};
    SourceGroup group(keepPictures);
    group.open();
    const auto cells = group.snapshot();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].mark, 3);
    EXPECT_TRUE(cells[1].folder);
    browser.cells.clear(); // the browser moved on: the snapshot stays
    EXPECT_EQ(cells[2].file, QStringLiteral("/p/b.jpg"));

    group.chooseSource(makeFolder(QStringLiteral("f"), {QStringLiteral("x.png")}));
    const auto files = group.snapshot();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].mark, 0);
    EXPECT_FALSE(files[0].folder);
}

TEST_F(SourceGroupTest, ASecondChoiceStopsTheScanUnderWay)
{
    const QString first = makeFolder(QStringLiteral("first"), {QStringLiteral("a.png"), QStringLiteral("b.png"),
                                                                QStringLiteral("c.png")});
    const QString second = makeFolder(QStringLiteral("second"), {QStringLiteral("z.png")});
    // The filter calls chooseSource again while the first folder is being scanned; the static flag
    // limits this to the first file seen, and the result holding only z.png shows the nested
    // choice wins and the first scan's files are dropped.
    SourceGroup group([&](const QString& file) {
        // While the first folder is scanned, the user hands over another one.
        static bool handedOver = false;
        if (!handedOver && file.startsWith(first)) {
            handedOver = true;
            group.chooseSource(second);
        }
        return keepPictures(file);
    });
    group.open();
    group.chooseSource(first);
    EXPECT_EQ(group.fileArray, QStringList{second + QStringLiteral("/z.png")});
    EXPECT_EQ(group.sourceText->text(), second);
    EXPECT_EQ(group.imgCountText->text(), QStringLiteral("1 Images"));
}
