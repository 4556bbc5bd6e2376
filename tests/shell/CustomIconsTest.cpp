#include "shell/CustomIcons.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace kelvara;

namespace {

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rectangle where the icon is opaque; everything else must be fully transparent.
QRect opaqueArea(const QImage& icon)
{
    QRect area;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const int alpha = qAlpha(icon.pixel(x, y));
            EXPECT_TRUE(alpha == 0 || alpha == 255) << x << "," << y;
            if (alpha == 255)
                area |= QRect(x, y, 1, 1);
        }
    return area;
}

class CustomIconsTest : public test::TempHomeTest {
protected:
    QString makeFile(const QString& relative)
    {
        const QString path = home.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(solid(10, 10, Qt::gray).save(path, "PNG"));
        return path;
    }
    void TearDown() override { globals::setCustomIconBrowser(nullptr); }
};

// A browser that records what is done to its cells.
class FakeBrowser : public globals::CustomIconCells {
public:
    QString folder;
    QStringList files; // cell i holds files[i - 1]
    std::map<int, QImage> pictures;
    std::map<int, QString> names;
    std::vector<std::pair<QString, QImage>> added;

    QString currentFolder() const override { return folder; }
    int bilder() const override { return files.size(); }
    QString cellFile(int i) const override { return files.at(i - 1); }
    void setCellPicture(int i, const QImage& picture) override { pictures[i] = picture; }
    void setCellName(int i, const QString& name) override { names[i] = name; }
    void setCellFile(int i, const QString& file) override { files[i - 1] = file; }
    void addOnePicture(const QString& file, const QImage& picture) override { added.emplace_back(file, picture); }
};

} // namespace

TEST_F(CustomIconsTest, IconCentresTheFittedPictureAndCachesIt)
{
    struct Row {
        QSize source;
        QRect placed; // the picture and the opaque area of the icon
    };
    const Row rows[] = {
        {{256, 128}, QRect(0, 32, 128, 64)}, // rows 32 to 95
        {{100, 300}, QRect(43, 0, 42, 128)}, // columns 43 to 84
        {{200, 300}, QRect(21, 0, 85, 128)}, // trunc(64 - 42.5) = 21
        {{300, 200}, QRect(0, 21, 128, 85)},
        {{64, 64}, QRect(0, 0, 128, 128)},   // enlarged, fills the icon
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source.width());
        const QString file = makeFile(QStringLiteral("Pictures/p%1.png").arg(row.source.width()));
        const QByteArray before = bytesOf(file);

        const QImage icon = globals::putIcon(solid(row.source.width(), row.source.height(), Qt::red), file);

        ASSERT_EQ(icon.size(), QSize(128, 128));
        EXPECT_EQ(icon.depth(), 32);
        EXPECT_TRUE(icon.hasAlphaChannel());
        EXPECT_EQ(opaqueArea(icon), row.placed);
        EXPECT_EQ(icon.pixel(row.placed.center()), qRgb(255, 0, 0));

        const QImage cached = ThumbnailCache::read(file);
        EXPECT_EQ(cached.size(), row.placed.size()); // fitted, not padded
        EXPECT_EQ(bytesOf(file), before);
    }
}

TEST_F(CustomIconsTest, NoPictureMeansNoIconAndNothingWritten)
{
    const QString file = makeFile(QStringLiteral("Pictures/none.png"));
    int asked = 0;
    globals::setCustomIconBrowser([&]() -> globals::CustomIconCells* {
        ++asked;
        return nullptr;
    });
    EXPECT_TRUE(globals::putIcon(QImage(), file).isNull());
    globals::makeCustomIcon(QImage(), file);
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::entryPath(file)));
    EXPECT_EQ(asked, 0);
}

// A picture one pixel thin keeps one pixel when fitted into the icon.
TEST_F(CustomIconsTest, AThinPictureGetsAThinIcon)
{
    const QString file = makeFile(QStringLiteral("Pictures/thin.png"));
    const QImage icon = globals::putIcon(solid(1000, 1, Qt::red), file);
    ASSERT_EQ(icon.size(), QSize(128, 128));
    EXPECT_EQ(opaqueArea(icon), QRect(0, 63, 128, 1)); // trunc(64 - 1 / 2)
    EXPECT_EQ(ThumbnailCache::read(file).size(), QSize(128, 1));
}

TEST_F(CustomIconsTest, AFileThatCannotTakeAThumbnailStillGetsItsIcon)
{
    const QString file = makeFile(QStringLiteral("Pictures/locked.png"));
    // A plain file where the cache folder should be: nothing can be written there.
    QDir(home.file(QStringLiteral("cache"))).removeRecursively();
    QFile blocker(home.file(QStringLiteral("cache")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FakeBrowser browser;
    browser.folder = QFileInfo(file).path();
    globals::setCustomIconBrowser([&] { return &browser; });

    const QImage icon = globals::putIcon(solid(50, 50, Qt::blue), file);
    EXPECT_EQ(icon.size(), QSize(128, 128));
    globals::makeCustomIcon(solid(50, 50, Qt::blue), file);
    EXPECT_EQ(browser.added.size(), 1u);
    EXPECT_FALSE(ThumbnailCache::has(file));
}

TEST_F(CustomIconsTest, CellPictureShowsGreyWhereTheIconIsTransparent)
{
    const QString file = makeFile(QStringLiteral("Pictures/wide.png"));
    const QImage cell = globals::makeCellPicture(globals::putIcon(solid(256, 128, Qt::red), file));
    ASSERT_EQ(cell.size(), QSize(128, 148));
    EXPECT_FALSE(cell.hasAlphaChannel());
    struct Row {
        QPoint at;
        QRgb colour;
    };
    const Row rows[] = {
        {{64, 10}, qRgb(180, 180, 180)},  // above the picture
        {{64, 31}, qRgb(180, 180, 180)},
        {{64, 32}, qRgb(255, 0, 0)},
        {{0, 95}, qRgb(255, 0, 0)},
        {{127, 96}, qRgb(180, 180, 180)}, // below it, still in the square
        {{64, 140}, qRgb(255, 255, 255)}, // the strip under the square, as a new picture starts
    };
    for (const Row& row : rows)
        EXPECT_EQ(cell.pixel(row.at), row.colour) << row.at.x() << "," << row.at.y();
}

TEST_F(CustomIconsTest, FreshIconReachesTheBrowserOnlyWhenItShowsTheFilesFolder)
{
    const QString file = makeFile(QStringLiteral("Pictures/shown/new.png"));
    const QString other = makeFile(QStringLiteral("Pictures/shown/other.png"));
    const QString folder = QFileInfo(file).path();

    struct Row {
        const char* what;
        QString shown;
        QStringList cells;
        std::vector<int> updated; // cells that get the new picture and name
        bool added;
        QString replaced; // the file the new one was written in place of
    };
    const QString gone = folder + QStringLiteral("/new.webp");
    const Row rows[] = {
        {"no folder shown", QString(), {file}, {}, false, {}},
        {"another folder shown", home.file(QStringLiteral("Pictures")), {file}, {}, false, {}},
        {"file has a cell", folder, {other, file}, {2}, false, {}},
        {"file has two cells", folder, {file, other, file}, {1, 3}, false, {}},
        {"file has no cell yet", folder, {other}, {}, true, {}},
        {"empty grid", folder, {}, {}, true, {}},
        {"the file it replaced has a cell", folder, {other, gone}, {2}, false, gone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeBrowser browser;
        browser.folder = row.shown;
        browser.files = row.cells;
        int asked = 0;
        globals::setCustomIconBrowser([&] {
            ++asked;
            return &browser;
        });

        globals::makeCustomIcon(solid(300, 200, Qt::green), file, row.replaced);

        EXPECT_FALSE(browser.files.contains(gone)); // no stale cell of a file that went
        EXPECT_EQ(asked, 1); // the browser is reached (and made) even when nothing changes
        EXPECT_TRUE(ThumbnailCache::has(file));
        std::vector<int> updated;
        for (const auto& [i, picture] : browser.pictures) {
            updated.push_back(i);
            EXPECT_EQ(picture.size(), QSize(128, 148));
            EXPECT_EQ(picture.pixel(64, 10), qRgb(180, 180, 180));
            EXPECT_EQ(picture.pixel(64, 64), qRgb(0, 255, 0));
            EXPECT_EQ(browser.names[i], QStringLiteral("new.png"));
        }
        EXPECT_EQ(updated, row.updated);
        ASSERT_EQ(browser.added.size(), row.added ? 1u : 0u);
        if (row.added) {
            EXPECT_EQ(browser.added[0].first, file);
            EXPECT_EQ(browser.added[0].second.pixel(64, 64), qRgb(0, 255, 0));
        }
    }
}

TEST_F(CustomIconsTest, WithoutABrowserOnlyTheThumbnailIsWritten)
{
    const QString file = makeFile(QStringLiteral("Pictures/alone.png"));
    globals::makeCustomIcon(solid(30, 30, Qt::red), file);
    EXPECT_TRUE(ThumbnailCache::has(file));
    globals::setCustomIconBrowser([]() -> globals::CustomIconCells* { return nullptr; });
    globals::makeCustomIcon(solid(30, 30, Qt::blue), file);
    EXPECT_EQ(ThumbnailCache::read(file).pixel(5, 5), qRgba(0, 0, 255, 255));
}

TEST_F(CustomIconsTest, ThumbnailOfAPictureWithTextHoldsOnlyTheCacheKeys)
{
    // A PNG whose text chunks hold a long comment and a false thumbnail width.
    const QString file = home.file(QStringLiteral("text-chunks.png"));
    QImage source = solid(200, 100, Qt::darkCyan);
    source.setText(QStringLiteral("Comment"), QString(300 * 1024, QLatin1Char('c')));
    source.setText(QStringLiteral("Thumb::Image::Width"), QStringLiteral("9999"));
    ASSERT_TRUE(source.save(file, "PNG"));
    const QImage decoded(file);
    ASSERT_EQ(decoded.text(QStringLiteral("Thumb::Image::Width")), QStringLiteral("9999"));

    ASSERT_FALSE(globals::putIcon(decoded, file).isNull());
    const QImage entry(ThumbnailCache::entryPath(file));
    ASSERT_FALSE(entry.isNull());
    QStringList keys = entry.textKeys();
    keys.sort();
    // The cache's keys and who made the entry, nothing of the picture's own text.
    EXPECT_EQ(keys, (QStringList{"Software", "Thumb::MTime", "Thumb::Mimetype", "Thumb::Size", "Thumb::URI",
                                 "X-Kelvara::ColorRule"}));
}
