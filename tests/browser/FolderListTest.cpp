#include "browser/FolderList.h"
#include "browser/FolderListRows.h"
#include "platform/runtime/DecodePool.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kelvara;
using FolderList::Row;

namespace {

bool touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

namespace kelvara::FolderList {
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name.toStdString() << " " << row.path.toStdString() << (row.folder ? " (folder)" : "");
}
} // namespace kelvara::FolderList

TEST(FolderListTest, VolumesAreTheRootAndTheUsersMounts)
{
    const QStringList mounts{QStringLiteral("/"),          QStringLiteral("/proc"),
                             QStringLiteral("/media/ann/USB"), QStringLiteral("/media/bob/Other"),
                             QStringLiteral("/run/media/ann/Card"), QStringLiteral("/mnt/backup"),
                             QStringLiteral("/mnt"),       QStringLiteral("/media/ann/Camera/"),
                             QStringLiteral("/home")};
    EXPECT_EQ(FolderList::volumes(mounts, QStringLiteral("ann")),
              (QStringList{"/", "/media/ann/Camera", "/media/ann/USB", "/mnt/backup", "/run/media/ann/Card"}));
    EXPECT_EQ(FolderList::volumes({}, QString()), QStringList{"/"});
}

TEST(FolderListTest, TopRowsLeaveOutAMissingOrRepeatedDesktop)
{
    test::TempHome home;
    const QString desktop = home.file(QStringLiteral("Bureau"));
    const QStringList volumes{QStringLiteral("/"), QStringLiteral("/mnt/disk")};
    const Row root{"/", "/", true};
    const Row disk{"disk", "/mnt/disk", true};
    const Row homeRow{QDir(home.path()).dirName(), home.path(), true};
    EXPECT_EQ(FolderList::topRows(volumes, home.path(), desktop), (std::vector<Row>{root, disk, homeRow}));
    EXPECT_EQ(FolderList::topRows(volumes, home.path(), home.path() + "/"), (std::vector<Row>{root, disk, homeRow}));
    ASSERT_TRUE(QDir().mkpath(desktop));
    EXPECT_EQ(FolderList::topRows(volumes, home.path(), desktop),
              (std::vector<Row>{root, disk, homeRow, {"Bureau", desktop, true}}));
}

TEST(FolderListTest, ChildRowsShowVisibleItemsAndBundlesWithoutTheirEnding)
{
    test::TempHome home;
    const QString f = home.file(QStringLiteral("f"));
    ASSERT_TRUE(QDir().mkpath(f + "/Photos"));
    ASSERT_TRUE(QDir().mkpath(f + "/Viewer.app"));
    ASSERT_TRUE(QDir().mkpath(f + "/.config"));
    ASSERT_TRUE(touch(f + "/a.jpg"));
    ASSERT_TRUE(touch(f + "/.hidden"));
    ASSERT_TRUE(touch(f + "/Kelvara marked files"));
    ASSERT_EQ(mkfifo(QFile::encodeName(f + "/pipe").constData(), 0600), 0);
    std::vector<Row> rows;
    ASSERT_TRUE(FolderList::childRows(f, rows));
    EXPECT_EQ(rows, (std::vector<Row>{{"a.jpg", f + "/a.jpg", false},
                                      {"Photos", f + "/Photos", true},
                                      {"pipe", f + "/pipe", false},
                                      {"Viewer", f + "/Viewer.app", false}}));
}

TEST(FolderListTest, AFolderThatIsGoneGivesNoRowsAndSaysSo)
{
    test::TempHome home;
    std::vector<Row> rows;
    EXPECT_FALSE(FolderList::childRows(home.file(QStringLiteral("gone")), rows));
    EXPECT_TRUE(rows.empty());
}

TEST(FolderListTest, ContextualFormsByKindWithoutOpeningAFifo)
{
    test::TempHome home;
    const QString f = home.path();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(f + "/a.png"));
    ASSERT_TRUE(touch(f + "/notes.txt", "just text"));
    ASSERT_TRUE(touch(f + "/shot.nef", "raw by its name"));
    ASSERT_TRUE(QDir().mkpath(f + "/Viewer.app"));
    ASSERT_EQ(mkfifo(QFile::encodeName(f + "/pipe").constData(), 0600), 0);
    struct Case {
        const char* name;
        FolderList::Form form;
    };
    const Case cases[] = {
        {"a.png", FolderList::Form::File},   {"notes.txt", FolderList::Form::None},
        {"shot.nef", FolderList::Form::File}, {"Viewer.app", FolderList::Form::Folder},
        {"pipe", FolderList::Form::None},    {"gone", FolderList::Form::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderList::contextForm(f + "/" + c.name), c.form) << c.name;
    EXPECT_TRUE(FolderList::opensAsFolder(f));
    EXPECT_FALSE(FolderList::opensAsFolder(f + "/Viewer.app"));
    EXPECT_FALSE(FolderList::opensAsFolder(f + "/pipe"));
}

TEST(FolderListTest, PathRowsAndTheFolderOfEachRow)
{
    const QString shown = QStringLiteral("/Photos/Summer/Photos");
    EXPECT_EQ(FolderList::pathRows(shown), (QStringList{"/", "Photos", "Summer", "Photos"}));
    EXPECT_EQ(FolderList::pathOfRow(shown, 0), "/");
    EXPECT_EQ(FolderList::pathOfRow(shown, 1), "/Photos");
    EXPECT_EQ(FolderList::pathOfRow(shown, 2), "/Photos/Summer");
    EXPECT_EQ(FolderList::pathOfRow(shown, 3), shown);
    EXPECT_EQ(FolderList::pathOfRow(shown, 4), QString());
    EXPECT_EQ(FolderList::pathRows(QStringLiteral("/")), QStringList{"/"});
    EXPECT_EQ(FolderList::pathRows(QString()), QStringList());
}

// A renamed folder's expanded rows must still open what they show.
TEST(FolderListTest, ARenamedFoldersRowsBelowItFollowIt)
{
    QTreeWidget list;
    list.setColumnCount(2);
    auto* trip = new QTreeWidgetItem(&list, {QStringLiteral("Trip"), QStringLiteral("/p/Trip")});
    auto* day = new QTreeWidgetItem(trip, {QStringLiteral("day 1"), QStringLiteral("/p/Trip/day 1")});
    auto* shot = new QTreeWidgetItem(day, {QStringLiteral("a.jpg"), QStringLiteral("/p/Trip/day 1/a.jpg")});
    auto* tripod = new QTreeWidgetItem(&list, {QStringLiteral("Tripod"), QStringLiteral("/p/Tripod")});

    FolderListRows::retarget(&list, QStringLiteral("/p/Trip"), QStringLiteral("/p/Holiday"), QStringLiteral("Holiday"));

    const struct {
        QTreeWidgetItem* row;
        const char* name;
        const char* path;
    } rows[] = {
        {trip, "Holiday", "/p/Holiday"},
        {day, "day 1", "/p/Holiday/day 1"},
        {shot, "a.jpg", "/p/Holiday/day 1/a.jpg"},
        {tripod, "Tripod", "/p/Tripod"}, // a name that only starts the same is another folder
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.row->text(0), QString::fromUtf8(row.name));
        EXPECT_EQ(row.row->text(1), QString::fromUtf8(row.path));
    }
}

TEST(FolderListTest, AFolderOfTensOfThousandsExpandsWhileTheListAnswersAndIconsComeForShownRowsOnly)
{
    test::TempHome home;
    const QString f = home.file(QStringLiteral("many"));
    ASSERT_TRUE(QDir().mkpath(f));
    constexpr int kFiles = 30000;
    auto name = [](int i) { return QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0')); };
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(touch(f + u'/' + name(i)));
    // A cached thumbnail for a row on screen and for one far below it.
    QImage red(128, 96, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(ThumbnailCache::write(f + u'/' + name(0), red));
    ASSERT_TRUE(ThumbnailCache::write(f + u'/' + name(kFiles - 1), red));

    QTreeWidget list;
    list.setColumnCount(2);
    list.setColumnHidden(1, true);
    list.setIconSize(QSize(16, 16));
    list.setUniformRowHeights(true);
    list.resize(250, 400);
    QObject::connect(&list, &QTreeWidget::itemExpanded, [](QTreeWidgetItem* row) { FolderListRows::addChildRows(row); });
    auto* top = new QTreeWidgetItem({QStringLiteral("many"), f});
    top->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    list.addTopLevelItem(top);
    list.show();

    // The GUI thread's longest stretch without a turn of the event loop, from the expansion
    // until the icon on screen has come.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    ticks.start();
    QTimer::singleShot(10, &list, [&] { list.expandItem(top); });
    const auto redIcon = [](const QTreeWidgetItem* row) {
        return row->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(Qt::red);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return top->childCount() > 0 && redIcon(top->child(0)); }, 20000));
    ticks.stop();

    ASSERT_EQ(top->childCount(), kFiles);
    EXPECT_EQ(top->child(kFiles - 1)->text(1), f + u'/' + name(kFiles - 1));
    EXPECT_LT(longest, 2000) << "the list did not answer for " << longest << " ms";
    // The row far below was never shown, so its thumbnail was not read.
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(redIcon(top->child(kFiles - 1)));

    // Shown, it gets its thumbnail too.
    list.scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return redIcon(top->child(kFiles - 1)); }, 10000));
}
