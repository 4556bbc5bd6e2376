/*
 * Checks which marks file GridMarks::save leaves in a folder and which folders it reports as lost.
 * Each row of kCases builds a temporary folder "f" holding its cells' files, any extra files and
 * an optional stored marks file, with optional modes on the file or folder. It then calls save
 * under WithoutPermissionOverride and compares the marks file's bytes and the returned list. A
 * second test checks that, with every-folder writing off, a changed cell in a subfolder never
 * reaches that subfolder's marks file.
 */
#include "browser/GridMarks.h"
#include "browser/MarksFile.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace kelvara;

namespace {

// One grid cell: a file name inside the folder, its mark, and whether it counts as changed. The
// test writes each one as a file holding "x" and turns it into a GridMarks::Cell.
struct CellRow {
    const char* name;
    int mark;
    bool changed;
};

// One scenario: the folder before the save, the cells handed in, the two flags passed to save, and
// what the marks file and lost list should be afterwards.
struct Case {
    const char* what;
    const char* stored;             // the marks file before; none: no file
    std::vector<const char*> files; // besides the cells' own
    std::vector<CellRow> cells;
    // Passed as save's third argument; with it set, the cases expect mark 0 lines too, as in
    // "b.jpg : 0".
    bool everyFolder;
    // Decides whether the folder is in the set passed as save's fourth argument or that set is
    // empty.
    bool readIn;
    const char* expected; // the marks file after; none: no file
    // When true, save must return exactly {folder}; otherwise it must return an empty list.
    bool lost = false;
    bool locked = false;   // the marks file has mode 000
    bool readOnly = false; // the folder has mode 555
    bool fileReadOnly = false; // the marks file has mode 444
};

// Worked case "marks not read in: the changed ones laid over": stored a4, b6, c2; a is changed to
// 7, b is changed to 0, c is unchanged. Expected a7 and c2: the changed 0 drops b, and the
// unchanged c keeps its stored line.
const Case kCases[] = {
    {"no file and no mark: none is made", nullptr, {}, {{"a.jpg", 0, false}, {"b.jpg", 0, true}}, false, true, nullptr},
    {"no file and no mark, every folder: none is made", nullptr, {}, {{"a.jpg", 0, false}}, true, true, nullptr},
    {"no file and a mark: one is made", nullptr, {}, {{"a.jpg", 3, true}, {"b.jpg", 0, false}}, false, true,
     "a.jpg : 3\n"},
    {"every folder lists mark 0 too", nullptr, {}, {{"a.jpg", 3, true}, {"b.jpg", 0, false}}, true, true,
     "a.jpg : 3\nb.jpg : 0\n"},
    {"an existing file is emptied", "a.jpg : 3\n", {}, {{"a.jpg", 0, true}}, false, true, ""},
    {"a file without a cell keeps its line", "raw.CR2 : 4\nb.jpg : 2\nbad.jpg : 6\n", {"raw.CR2", "bad.jpg"},
     {{"a.jpg", 1, true}, {"b.jpg", 2, false}}, false, true, "a.jpg : 1\nb.jpg : 2\nraw.CR2 : 4\nbad.jpg : 6\n"},
    {"a file without a cell keeps its line, every folder", "raw.CR2 : 4\nx.jpg : 0\n", {"raw.CR2", "x.jpg"},
     {{"a.jpg", 0, false}}, true, true, "a.jpg : 0\nraw.CR2 : 4\nx.jpg : 0\n"},
    {"a file that is gone loses its line", "gone.jpg : 5\na.jpg : 1\n", {}, {{"a.jpg", 1, false}}, false, true,
     "a.jpg : 1\n"},
    {"a line cannot name a file outside", "../a.jpg : 3\n. : 2\n : 1\nb.jpg : 1\n", {"b.jpg"}, {{"a.jpg", 0, false}},
     false, true, "b.jpg : 1\n"},
    {"a name with a line end is not written, its mark reported lost", "line.jpg : 2\n", {"line.jpg"},
     {{"new\nline.jpg", 4, true}, {"b.jpg", 1, true}}, false, true, "b.jpg : 1\nline.jpg : 2\n", true},
    {"the only mark on a name with a line end: no file, reported", nullptr, {}, {{"new\nline.jpg", 4, true}}, false,
     true, nullptr, true},
    {"a name with a line end unmarked: nothing to report", nullptr, {}, {{"new\nline.jpg", 0, true}}, true, true,
     nullptr},
    {"a name holding the separator", nullptr, {}, {{"x", 0, false}, {"x : 5.jpg", 2, true}}, false, true,
     "x : 5.jpg : 2\n"},
    {"marks not read in: the changed ones laid over", "a.jpg : 4\nb.jpg : 6\nc.jpg : 2\n", {},
     {{"a.jpg", 7, true}, {"b.jpg", 0, true}, {"c.jpg", 0, false}}, false, false, "a.jpg : 7\nc.jpg : 2\n"},
    {"marks not read in and none changed: untouched", "a.jpg : 4\nb.jpg : 6\n", {},
     {{"a.jpg", 0, false}, {"b.jpg", 0, false}}, false, false, "a.jpg : 4\nb.jpg : 6\n"},
    {"unreadable, nothing changed: untouched, no loss", "a.jpg : 4\n", {}, {{"a.jpg", 0, false}}, false, false,
     "a.jpg : 4\n", false, true},
    {"unreadable, marks set: untouched, reported", "a.jpg : 4\n", {}, {{"a.jpg", 2, true}}, false, false,
     "a.jpg : 4\n", true, true},
    {"unreadable although read in: untouched", "a.jpg : 4\n", {}, {{"a.jpg", 2, true}}, true, true, "a.jpg : 4\n",
     true, true},
    {"read-only folder, marks set: reported", nullptr, {}, {{"a.jpg", 2, true}}, false, true, nullptr, true, false,
     true},
    {"read-only folder, marks as stored: no loss", "a.jpg : 2\n", {}, {{"a.jpg", 2, false}}, false, true,
     "a.jpg : 2\n", false, false, true},
    {"read-only marks file, marks set: kept, reported", "a.jpg : 2\n", {}, {{"a.jpg", 5, true}}, false, true,
     "a.jpg : 2\n", true, false, false, true},
    {"read-only marks file, marks as stored: no loss", "a.jpg : 2\n", {}, {{"a.jpg", 2, false}}, false, true,
     "a.jpg : 2\n", false, false, false, true},
};

// Opens write-only, which truncates. A failed ASSERT returns only from put, so the calling test
// goes on.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Yields nullopt when there is no file, so "no file" compares equal to bytes(nullptr). It chmods
// to 0600 first, so a file left at mode 000 or 444 can still be read; "<unreadable>" matches no
// expected text.
std::optional<QByteArray> contents(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    ::chmod(QFile::encodeName(path).constData(), 0600);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Turns a null text into nullopt, the form contents gives for a missing file.
std::optional<QByteArray> bytes(const char* text)
{
    return text ? std::optional<QByteArray>(QByteArray(text)) : std::nullopt;
}

} // namespace

TEST(GridMarks, WhatEachFolderKeeps)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("f"));
        QDir().mkpath(folder);
        // A real file one level above the folder, so the line "../a.jpg : 3" names something that
        // exists and is still expected to be dropped.
        put(QDir(dir.path()).filePath(QStringLiteral("a.jpg")), "outside");
        const QString marks = QDir(folder).filePath(MarksFile::kName);
        std::vector<GridMarks::Cell> cells;
        for (const CellRow& cell : c.cells) {
            const QString file = QDir(folder).filePath(QString::fromUtf8(cell.name));
            put(file, "x");
            cells.push_back({file, cell.mark, cell.changed});
        }
        for (const char* name : c.files)
            put(QDir(folder).filePath(QString::fromUtf8(name)), "x");
        if (c.stored)
            put(marks, c.stored);
        // Modes are applied only after every file is written, since a 000 marks file or a 555
        // folder would stop put.
        if (c.locked)
            ::chmod(QFile::encodeName(marks).constData(), 0);
        if (c.readOnly)
            ::chmod(QFile::encodeName(folder).constData(), 0555);
        if (c.fileReadOnly)
            ::chmod(QFile::encodeName(marks).constData(), 0444);
        QStringList lost;
        {
            // The save runs only while asUser is alive, and the assertion requires it to be
            // active; the mode cases rely on that.
            const test::WithoutPermissionOverride asUser;
            ASSERT_TRUE(asUser.active());
            lost = GridMarks::save(cells, folder, c.everyFolder, c.readIn ? QSet<QString>{folder} : QSet<QString>{});
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        EXPECT_EQ(contents(marks), bytes(c.expected));
        EXPECT_EQ(lost, c.lost ? QStringList{folder} : QStringList{});
    }
}

// A cell in the top folder and a changed cell in subfolder "s", which already holds "c.jpg : 7".
// Both folders are passed as read in.
TEST(GridMarks, ScanningOffWritesTheShownFolderOnly)
{
    QTemporaryDir dir;
    const QString top = dir.path();
    const QString sub = QDir(top).filePath(QStringLiteral("s"));
    QDir().mkpath(sub);
    put(QDir(sub).filePath(MarksFile::kName), "c.jpg : 7\n");
    std::vector<GridMarks::Cell> cells = {
        {QDir(top).filePath(QStringLiteral("a.jpg")), 3, false},
        {QDir(sub).filePath(QStringLiteral("c.jpg")), 1, true},
    };
    for (const auto& cell : cells)
        put(cell.file, "x");
    // With every-folder writing off, top gets "a.jpg : 3" although nothing there changed, and
    // sub's file keeps its 7 despite c's change to 1.
    EXPECT_EQ(GridMarks::save(cells, top, false, {top, sub}), QStringList());
    EXPECT_EQ(contents(QDir(top).filePath(MarksFile::kName)), QByteArray("a.jpg : 3\n"));
    EXPECT_EQ(contents(QDir(sub).filePath(MarksFile::kName)), QByteArray("c.jpg : 7\n"));
    // The same cells with every folder on: now sub's file is rewritten, so c's changed mark 1
    // replaces the stored 7.
    EXPECT_EQ(GridMarks::save(cells, top, true, {top, sub}), QStringList());
    EXPECT_EQ(contents(QDir(sub).filePath(MarksFile::kName)), QByteArray("c.jpg : 1\n"));
}
