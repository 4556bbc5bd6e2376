/*
 * Checks InPlaceRename::rename on a folder holding a.jpg ("A") and b.jpg ("B"). It covers refused
 * names, taken names, a name taken between the check and the move, a read-only folder, and the
 * thumbnail cache entry following the file. It also checks moveNoReplace on its own.
 */
#include "browser/InPlaceRename.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace kelvara;
using InPlaceRename::Outcome;
using test::contents;
using test::write;

namespace {

// Runs in a temporary home; each test starts from a fresh folder "f" with two one-byte files.
class InPlaceRenameTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        folder = home.file(QStringLiteral("f"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(write(folder + "/a.jpg", "A"));
        ASSERT_TRUE(write(folder + "/b.jpg", "B"));
    }
    QString folder;
};

} // namespace

TEST_F(InPlaceRenameTest, TypedNames)
{
    struct Case {
        const char* typed;
        Outcome outcome;
        const char* nameAfter; // where a.jpg's bytes are afterwards
    };
    // Every non-Renamed outcome must leave a.jpg's bytes under a.jpg. "Kelvara marked files" is
    // expected as Exists although SetUp writes no file of that name.
    const Case cases[] = {
        {"a.jpg", Outcome::Unchanged, "a.jpg"},
        {"b.jpg", Outcome::Exists, "a.jpg"},
        {"Kelvara marked files", Outcome::Exists, "a.jpg"},
        {"", Outcome::NoItem, "a.jpg"},
        {".", Outcome::NoItem, "a.jpg"},
        {"..", Outcome::NoItem, "a.jpg"},
        {"x/c.jpg", Outcome::NoItem, "a.jpg"},
        {"../c.jpg", Outcome::NoItem, "a.jpg"},
        {"two\nlines", Outcome::NoItem, "a.jpg"},
        {"A.jpg", Outcome::Renamed, "A.jpg"},
        {"c d.jpg", Outcome::Renamed, "c d.jpg"},
    };
    for (const Case& c : cases) {
        const InPlaceRename::Result result = InPlaceRename::rename(folder + "/a.jpg", QString::fromUtf8(c.typed));
        EXPECT_EQ(result.outcome, c.outcome) << c.typed;
        EXPECT_EQ(contents(folder + "/" + c.nameAfter), "A") << c.typed;
        EXPECT_EQ(contents(folder + "/b.jpg"), "B") << c.typed;
        if (c.outcome == Outcome::Renamed) {
            EXPECT_EQ(result.newPath, folder + "/" + c.nameAfter);
            EXPECT_FALSE(QFileInfo::exists(folder + "/a.jpg")) << c.typed;
            // Moves the file back, so the next typed name again starts from a.jpg.
            ASSERT_TRUE(QFile::rename(result.newPath, folder + "/a.jpg"));
        }
    }
}

TEST_F(InPlaceRenameTest, ADanglingLinkCountsAsAnExistingName)
{
    ASSERT_TRUE(QFile::link(folder + "/nowhere", folder + "/link.jpg"));
    // A dangling link is a name that is taken, so the rename must not use it.
    EXPECT_EQ(InPlaceRename::rename(folder + "/a.jpg", "link.jpg").outcome, Outcome::Exists);
    EXPECT_EQ(contents(folder + "/a.jpg"), "A");
}

TEST_F(InPlaceRenameTest, ANameTakenAfterTheCheckIsNeverReplaced)
{
    // The third argument runs after the name was checked; it writes c.jpg, and rename must then
    // answer Exists and leave both files as they were.
    const InPlaceRename::Result result =
        InPlaceRename::rename(folder + "/a.jpg", "c.jpg", [&] { ASSERT_TRUE(write(folder + "/c.jpg", "C")); });
    EXPECT_EQ(result.outcome, Outcome::Exists);
    EXPECT_EQ(contents(folder + "/c.jpg"), "C");
    EXPECT_EQ(contents(folder + "/a.jpg"), "A");
}

TEST_F(InPlaceRenameTest, AReadOnlyFolderRefuses)
{
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    {
        test::WithoutPermissionOverride asUser;
        EXPECT_EQ(InPlaceRename::rename(folder + "/a.jpg", "c.jpg").outcome, Outcome::Refused);
    }
    // Write access is restored so the contents check and the temporary home's removal work.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(contents(folder + "/a.jpg"), "A");
    EXPECT_FALSE(QFileInfo::exists(folder + "/c.jpg"));
}

TEST_F(InPlaceRenameTest, TheThumbnailFollowsTheFile)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder + "/p.png"));
    ASSERT_TRUE(ThumbnailCache::write(folder + "/p.png", picture));
    ASSERT_TRUE(ThumbnailCache::has(folder + "/p.png"));
    ASSERT_EQ(InPlaceRename::rename(folder + "/p.png", "q.png").outcome, Outcome::Renamed);
    EXPECT_TRUE(ThumbnailCache::has(folder + "/q.png"));
    // After the rename, the cache entry for the old path must be gone, not only the new one
    // present.
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(folder + "/p.png")));
}

TEST_F(InPlaceRenameTest, MovingOntoATakenNameFails)
{
    // moveNoReplace answers with an error number: EEXIST for a taken target, 0 once moved.
    EXPECT_EQ(InPlaceRename::moveNoReplace(folder + "/a.jpg", folder + "/b.jpg"), EEXIST);
    EXPECT_EQ(contents(folder + "/b.jpg"), "B");
    EXPECT_EQ(InPlaceRename::moveNoReplace(folder + "/a.jpg", folder + "/c.jpg"), 0);
    EXPECT_EQ(contents(folder + "/c.jpg"), "A");
}
