/*
 * Checks listFolder's entries for their order, their kind and their link flag, and
 * countFilesBelow's recursive count, against a temporary folder holding hidden names, a FIFO,
 * links and a name that is not valid UTF-8.
 */
#include "browser/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvara;

namespace {

// A fatal ASSERT inside a void helper returns from the helper only; the test itself goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

QString describe(const std::vector<FolderEntry>& entries)
{
    QStringList out;
    for (const FolderEntry& e : entries) {
        // "/" marks a folder, an empty mark a file and "?" neither; "@" is added for a link.
        const char* kind = e.isFolder() ? "/" : e.isFile() ? "" : "?";
        out << e.name + QString::fromLatin1(kind) + (e.symlink ? QStringLiteral("@") : QString());
    }
    return out.join(u' ');
}

} // namespace

TEST(FolderListing, SortedIgnoringCaseWithKindsAndLinks)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    dir.mkdir(QStringLiteral("sub"));
    touch(dir.filePath(QStringLiteral("b.jpg")));
    touch(dir.filePath(QStringLiteral("B.jpg")));
    touch(dir.filePath(QStringLiteral("a.JPG")));
    touch(dir.filePath(QStringLiteral(".hidden")));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    QFile::link(dir.filePath(QStringLiteral("sub")), dir.filePath(QStringLiteral("link to sub")));
    // The link points at a name that does not exist.
    QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling")));
    // A name that is not UTF-8 cannot be named again by a path of ours: left out.
    {
        const QByteArray bad = QFile::encodeName(tmp.path()) + "/bad\xff.jpg";
        FILE* f = fopen(bad.constData(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    const auto entries = listFolder(tmp.path());
    // Ignoring case, B.jpg comes before b.jpg. Hidden names are kept, the dangling link is neither
    // kind, the link to a folder counts as a folder, and the FIFO is neither.
    EXPECT_EQ(describe(entries), QStringLiteral(".hidden a.JPG B.jpg b.jpg dangling?@ link to sub/@ pipe? sub/"));
    // Listed but not visible: the caller filters dot-names.
    EXPECT_FALSE(entries.front().visible());
    EXPECT_EQ(entries[1].path, dir.filePath(QStringLiteral("a.JPG")));
}

TEST(FolderListing, CountBelowSkipsLinkedFoldersAndCountsHiddenFolders)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    dir.mkpath(QStringLiteral("s/t"));
    dir.mkpath(QStringLiteral(".secret"));
    touch(dir.filePath(QStringLiteral("1.jpg")));
    touch(dir.filePath(QStringLiteral(".invisible.jpg")));
    touch(dir.filePath(QStringLiteral("s/2.txt")));
    touch(dir.filePath(QStringLiteral("s/t/3.png")));
    touch(dir.filePath(QStringLiteral(".secret/4.png")));
    // A link back to the top would loop if followed; the count must not go through it.
    QFile::link(tmp.path(), dir.filePath(QStringLiteral("s/t/loop")));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("s/pipe"))).constData(), 0600), 0);
    // 1.jpg, 2.txt, 3.png, 4.png and the FIFO (a visible item that is no folder).
    EXPECT_EQ(countFilesBelow(tmp.path()), 5);
}
