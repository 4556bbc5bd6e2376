/*
 * Checks the pure helpers that turn mounts, the home, a folder's entries and a shown path into
 * rows, and the wiring of FolderListRows into a QTreeWidget. In that wiring, expanding a row lists
 * its folder away from the GUI thread and collapsing drops its children. The widget tests swap in
 * their own lister through FolderListRows::setLister so a listing can be held at a chosen moment
 * while the row is collapsed, the list destroyed, or the folder renamed or deleted. Each swapped
 * lister is set back to nullptr before its test ends. Rows keep the shown name in column 0 and the
 * full path in column 1, and children are read back through column 1.
 */
#include "browser/FolderList.h"
#include "browser/FolderListRows.h"
#include "platform/runtime/DecodePool.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

#include <sys/stat.h>

using namespace kelvara;
using FolderList::Row;

namespace {

// Creates or truncates the file and reports success only when every byte was written. The default
// single byte is enough where only the file's existence matters.
bool touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

namespace kelvara::FolderList {
// Lets gtest print a Row in failure messages instead of raw bytes. It must sit in Row's own
// namespace for argument-dependent lookup to find it.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name.toStdString() << " " << row.path.toStdString() << (row.folder ? " (folder)" : "");
}
} // namespace kelvara::FolderList

TEST(FolderListTest, VolumesAreTheRootAndTheUsersMounts)
{
    // Mixes the root, a system mount, media of the given user and of another user, a /mnt
    // subfolder and bare /mnt, a trailing slash and /home.
    const QStringList mounts{QStringLiteral("/"),          QStringLiteral("/proc"),
                             QStringLiteral("/media/ann/USB"), QStringLiteral("/media/bob/Other"),
                             QStringLiteral("/run/media/ann/Card"), QStringLiteral("/mnt/backup"),
                             QStringLiteral("/mnt"),       QStringLiteral("/media/ann/Camera/"),
                             QStringLiteral("/home")};
    // Expected: root first, then the given user's media under /media and /run/media and the /mnt
    // subfolder, in sorted order with the trailing slash dropped. /proc, /home, bare /mnt and the
    // other user's media are left out.
    EXPECT_EQ(FolderList::volumes(mounts, QStringLiteral("ann")),
              (QStringList{"/", "/media/ann/Camera", "/media/ann/USB", "/mnt/backup", "/run/media/ann/Card"}));
    // With no mounts and no user name, root is still given on its own.
    EXPECT_EQ(FolderList::volumes({}, QString()), QStringList{"/"});
}

TEST(FolderListTest, TopRowsLeaveOutAMissingOrRepeatedDesktop)
{
    test::TempHome home;
    // Only a path so far: the desktop folder is made further down.
    const QString desktop = home.file(QStringLiteral("Bureau"));
    const QStringList volumes{QStringLiteral("/"), QStringLiteral("/mnt/disk")};
    // A volume row is named by the last part of its path, and root by "/" itself.
    const Row root{"/", "/", true};
    const Row disk{"disk", "/mnt/disk", true};
    const Row homeRow{QDir(home.path()).dirName(), home.path(), true};
    // The desktop does not exist yet, so only the volumes and home come back.
    EXPECT_EQ(FolderList::topRows(volumes, home.path(), desktop), (std::vector<Row>{root, disk, homeRow}));
    // A desktop that is the home itself, here written with a trailing slash, is not listed a
    // second time.
    EXPECT_EQ(FolderList::topRows(volumes, home.path(), home.path() + "/"), (std::vector<Row>{root, disk, homeRow}));
    ASSERT_TRUE(QDir().mkpath(desktop));
    // Once the folder exists it comes fourth, named by its folder name.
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
    // A file with this fixed name is expected to be left out like the hidden ones.
    ASSERT_TRUE(touch(f + "/Kelvara marked files"));
    // A FIFO is a visible item that is neither a plain file nor a folder.
    ASSERT_EQ(mkfifo(QFile::encodeName(f + "/pipe").constData(), 0600), 0);
    std::vector<Row> rows;
    ASSERT_TRUE(FolderList::childRows(f, rows));
    // Sorted ignoring case (a.jpg, Photos, pipe, Viewer). Dot-names and the fixed-name file are
    // left out, the .app bundle is shown as a non-folder without its ending, and the FIFO stays as
    // a non-folder row.
    EXPECT_EQ(rows, (std::vector<Row>{{"a.jpg", f + "/a.jpg", false},
                                      {"Photos", f + "/Photos", true},
                                      {"pipe", f + "/pipe", false},
                                      {"Viewer", f + "/Viewer.app", false}}));
}

TEST(FolderListTest, AFolderThatIsGoneGivesNoRowsAndSaysSo)
{
    test::TempHome home;
    std::vector<Row> rows;
    // The false return is what tells a missing folder apart from an empty one.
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
    // Text bytes with a raw ending: it is judged by its name alone.
    ASSERT_TRUE(touch(f + "/shot.nef", "raw by its name"));
    ASSERT_TRUE(QDir().mkpath(f + "/Viewer.app"));
    // Opening a FIFO to look at its bytes would block with no writer, so a form judged by content
    // would hang here instead of failing.
    ASSERT_EQ(mkfifo(QFile::encodeName(f + "/pipe").constData(), 0600), 0);
    struct Case {
        const char* name;
        FolderList::Form form;
    };
    // A real picture and a raw name give File, a bundle gives Folder, and plain text, the FIFO and
    // a missing path give None.
    const Case cases[] = {
        {"a.png", FolderList::Form::File},   {"notes.txt", FolderList::Form::None},
        {"shot.nef", FolderList::Form::File}, {"Viewer.app", FolderList::Form::Folder},
        {"pipe", FolderList::Form::None},    {"gone", FolderList::Form::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderList::contextForm(f + "/" + c.name), c.form) << c.name;
    EXPECT_TRUE(FolderList::opensAsFolder(f));
    // contextForm treats the bundle as a folder, but it does not open as one.
    EXPECT_FALSE(FolderList::opensAsFolder(f + "/Viewer.app"));
    EXPECT_FALSE(FolderList::opensAsFolder(f + "/pipe"));
}

TEST(FolderListTest, PathRowsAndTheFolderOfEachRow)
{
    // The repeated "Photos" means a row cannot be found by its name; pathOfRow works by index.
    const QString shown = QStringLiteral("/Photos/Summer/Photos");
    EXPECT_EQ(FolderList::pathRows(shown), (QStringList{"/", "Photos", "Summer", "Photos"}));
    // Row k joins the first k parts after root, so row 2 of /Photos/Summer/Photos is
    // /Photos/Summer.
    EXPECT_EQ(FolderList::pathOfRow(shown, 0), "/");
    EXPECT_EQ(FolderList::pathOfRow(shown, 1), "/Photos");
    EXPECT_EQ(FolderList::pathOfRow(shown, 2), "/Photos/Summer");
    EXPECT_EQ(FolderList::pathOfRow(shown, 3), shown);
    // An index past the last row gives an empty string rather than a path.
    EXPECT_EQ(FolderList::pathOfRow(shown, 4), QString());
    EXPECT_EQ(FolderList::pathRows(QStringLiteral("/")), QStringList{"/"});
    // An empty path gives no rows, not even root.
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
    // Shares the prefix "/p/Trip" without lying below it.
    auto* tripod = new QTreeWidgetItem(&list, {QStringLiteral("Tripod"), QStringLiteral("/p/Tripod")});

    // Column 1 is rewritten on the renamed row and every row below it, while column 0 changes only
    // on the renamed row.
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

namespace {

// A folder list wired as the browser's: an expanded row is listed, a collapsed one emptied.
struct WiredList {
    QTreeWidget list;
    QTreeWidgetItem* top = nullptr;

    explicit WiredList(const QString& folder)
    {
        list.setColumnCount(2);
        // The path column is kept for lookups and never shown.
        list.setColumnHidden(1, true);
        list.setIconSize(QSize(16, 16));
        list.setUniformRowHeights(true);
        list.resize(250, 400);
        // A lambda is needed because addChildRows has a second parameter (see the callback further
        // down), and a default argument does not give a one-argument function pointer.
        QObject::connect(&list, &QTreeWidget::itemExpanded, [](QTreeWidgetItem* row) { FolderListRows::addChildRows(row); });
        QObject::connect(&list, &QTreeWidget::itemCollapsed, &FolderListRows::dropChildRows);
        top = new QTreeWidgetItem({QFileInfo(folder).fileName(), folder});
        // Without ShowIndicator Qt hides the arrow on a childless item, so nothing listed yet
        // would look unexpandable.
        top->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        list.addTopLevelItem(top);
    }
};

// A lister whose first listing waits until the test lets it go; later ones list at once. Its
// state is shared with the worker, which may still list after a failed test has gone on.
class HeldLister {
public:
    HeldLister()
    {
        // State is captured by shared_ptr copy, so a worker still inside the lister after this
        // object is gone touches live memory.
        FolderListRows::setLister([state = state_](const QString& folder, std::vector<Row>& rows) {
            // The atomic post-increment lets only the very first call wait; later calls list at
            // once.
            if (state->calls++ == 0) {
                state->started = true;
                // Never for ever: a test that fails must not hang the run.
                state->gate.try_acquire_for(std::chrono::seconds(20));
            }
            // The real listing runs after the hold, so a folder renamed or removed meanwhile is
            // what it sees.
            const bool read = FolderList::childRows(folder, rows);
            state->returned = true;
            return read;
        });
    }
    // The gate is released before the lister is reset, so a worker still held is let go before the
    // next test.
    ~HeldLister()
    {
        state_->gate.release();
        FolderListRows::setLister(nullptr);
    }

    // Polls while running the event loop, for up to 10 s.
    bool waitUntilStarted() const
    {
        return QTest::qWaitFor([this] { return bool(state_->started); }, 10000);
    }
    void release() { state_->gate.release(); }
    bool waitUntilReturned() const
    {
        return QTest::qWaitFor([this] { return bool(state_->returned); }, 10000);
    }
    int calls() const { return state_->calls; }

private:
    struct State {
        std::atomic<int> calls{0};
        std::atomic<bool> started{false};
        std::atomic<bool> returned{false};
        // Starts at zero, so the first acquire blocks until release().
        std::counting_semaphore<> gate{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Column-1 paths of the direct children, in row order.
QStringList childPaths(const QTreeWidgetItem* row)
{
    QStringList paths;
    for (int i = 0; i < row->childCount(); ++i)
        paths << row->child(i)->text(1);
    return paths;
}

} // namespace

TEST(FolderListTest, AFolderOfTensOfThousandsIsListedWhileTheListAnswersAndIconsComeForShownRowsOnly)
{
    test::TempHome home;
    const QString f = home.file(QStringLiteral("many"));
    ASSERT_TRUE(QDir().mkpath(f));
    // Large enough that listing on the GUI thread would stall it visibly.
    constexpr int kFiles = 30000;
    // Zero-padded to five digits so name order matches number order: p00000 to p29999.
    auto name = [](int i) { return QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0')); };
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(touch(f + u'/' + name(i)));
    // A cached thumbnail for a row on screen and for one far below it.
    QImage red(128, 96, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Only the first and last files get cached thumbnails, so a red icon shows which rows had
    // theirs read.
    ASSERT_TRUE(ThumbnailCache::write(f + u'/' + name(0), red));
    ASSERT_TRUE(ThumbnailCache::write(f + u'/' + name(kFiles - 1), red));

    // The GUI thread's ticks, and the longest stretch between two of them, from the expansion
    // until the icon on screen has come.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    // Shared with the worker, which may outlive a failed test.
    const auto ticked = std::make_shared<std::atomic<int>>(0);
    QTimer ticks;
    ticks.setInterval(5);
    // Each tick stores the longest gap since the previous tick; a blocked GUI thread shows up as a
    // large gap.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
        ++*ticked;
    });
    // The listing goes on only once the GUI thread has ticked a few times after the
    // expansion: a listing that held the GUI thread would wait in vain.
    const auto tickedWhileListing = std::make_shared<std::atomic<bool>>(false);
    // Waits for three more GUI ticks, up to 5 s. If the listing held the GUI thread, no tick could
    // come, and after 5 s it would go on with tickedWhileListing false.
    FolderListRows::setLister([ticked, tickedWhileListing](const QString& folder, std::vector<Row>& rows) {
        const int before = *ticked;
        QElapsedTimer waited;
        waited.start();
        while (*ticked < before + 3 && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *tickedWhileListing = *ticked >= before + 3;
        return FolderList::childRows(folder, rows);
    });
    // Sets the default lister back however the test ends.
    const auto restore = qScopeGuard([] { FolderListRows::setLister(nullptr); });

    WiredList wired(f);
    QTreeWidget& list = wired.list;
    list.show();
    clock.start();
    ticks.start();
    int rowsRightAfter = -1;
    // Expands from inside the event loop 10 ms in, after the ticks have started, and reads the
    // child count in the same call.
    QTimer::singleShot(10, &list, [&] {
        list.expandItem(wired.top);
        rowsRightAfter = wired.top->childCount();
    });
    // Samples the centre pixel of the 16-pixel icon; only a cached thumbnail is red.
    const auto redIcon = [](const QTreeWidgetItem* row) {
        return row->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(Qt::red);
    };
    // Waits up to 20 s for the rows and for the first row's thumbnail.
    EXPECT_TRUE(QTest::qWaitFor([&] { return wired.top->childCount() > 0 && redIcon(wired.top->child(0)); }, 20000));
    ticks.stop();

    EXPECT_EQ(rowsRightAfter, 0) << "the rows are listed on a worker and come later";
    EXPECT_TRUE(*tickedWhileListing) << "the window did not answer while the folder was listed";
    ASSERT_EQ(wired.top->childCount(), kFiles);
    EXPECT_EQ(wired.top->child(kFiles - 1)->text(1), f + u'/' + name(kFiles - 1));
    // No gap between ticks may reach 2 s while 30000 rows arrive.
    EXPECT_LT(longest, 2000) << "the list did not answer for " << longest << " ms";
    // The row far below was never shown, so its thumbnail was not read.
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(redIcon(wired.top->child(kFiles - 1)));

    // Shown, it gets its thumbnail too.
    list.scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return redIcon(wired.top->child(kFiles - 1)); }, 10000));
}

TEST(FolderListTest, ListedRowsShowTheirKindAndFolderRowsExpand)
{
    test::TempHome home;
    const QString f = home.file(QStringLiteral("f"));
    ASSERT_TRUE(QDir().mkpath(f + "/Photos"));
    ASSERT_TRUE(touch(f + "/a.jpg"));
    ASSERT_TRUE(touch(f + "/Photos/b.jpg"));
    WiredList wired(f);
    wired.list.show();

    wired.list.expandItem(wired.top);
    // Sorted by name, so the file a.jpg comes before the folder Photos.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wired.top->childCount() == 2; }, 10000));
    QTreeWidgetItem* file = wired.top->child(0);
    QTreeWidgetItem* folder = wired.top->child(1);
    ASSERT_EQ(folder->text(0), QStringLiteral("Photos"));
    // A file row gets no arrow; a folder row gets one before it is listed.
    EXPECT_EQ(file->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    EXPECT_EQ(folder->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    const QImage fileIcon = file->icon(0).pixmap(16, 16).toImage();
    const QImage folderIcon = folder->icon(0).pixmap(16, 16).toImage();
    EXPECT_FALSE(fileIcon.isNull());
    EXPECT_FALSE(folderIcon.isNull());
    // The file and the folder must get different icons.
    EXPECT_NE(fileIcon, folderIcon);

    // The child folder is listed by the same wiring as the top row.
    wired.list.expandItem(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder->childCount() == 1; }, 10000));
    EXPECT_EQ(folder->child(0)->text(1), f + "/Photos/b.jpg");
}

TEST(FolderListTest, ARowCollapsedBeforeItsListingCameGetsNothingFromIt)
{
    test::TempHome home;
    const QString f = home.file(QStringLiteral("f"));
    ASSERT_TRUE(QDir().mkpath(f));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_TRUE(touch(f + u'/' + QLatin1String(name)));
    // The lister is in place before the list exists, so the first expansion is the held call.
    HeldLister held;
    WiredList wired(f);

    wired.list.expandItem(wired.top);
    ASSERT_TRUE(held.waitUntilStarted());
    // Collapsed while its listing is still held.
    wired.list.collapseItem(wired.top);
    held.release();
    ASSERT_TRUE(held.waitUntilReturned());
    // Leaves time for a late result to land, if one would.
    QTest::qWait(50);
    EXPECT_EQ(wired.top->childCount(), 0);

    // Collapsed and expanded again, twice, while its first listing is held: only the last
    // one's rows come, once (listings come in in the order they were asked for).
    HeldLister again;
    wired.list.expandItem(wired.top);
    ASSERT_TRUE(again.waitUntilStarted());
    wired.list.collapseItem(wired.top);
    wired.list.expandItem(wired.top);
    wired.list.collapseItem(wired.top);
    // Three expansions: the first is held, the second is still queued when the third comes, and
    // the third lists after the first.
    wired.list.expandItem(wired.top);
    again.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wired.top->childCount() > 0; }, 10000));
    QTest::qWait(50);
    // The rows arrive once, with no duplicates from the earlier listings.
    EXPECT_EQ(childPaths(wired.top), (QStringList{f + "/a.jpg", f + "/b.jpg", f + "/c.jpg"}));
    // The listing asked for between the two was forgotten before its turn came: not done.
    EXPECT_EQ(again.calls(), 2);
}

TEST(FolderListTest, AListClosedBeforeItsListingCameIsNotTouched)
{
    test::TempHome home;
    const QString f = home.file(QStringLiteral("f"));
    ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_TRUE(touch(f + "/a.jpg"));
    HeldLister held;
    auto wired = std::make_unique<WiredList>(f);

    wired->list.expandItem(wired->top);
    ASSERT_TRUE(held.waitUntilStarted());
    // Destroys the tree and its rows while their listing is held.
    wired.reset();
    held.release();
    ASSERT_TRUE(held.waitUntilReturned());
    QTest::qWait(50);
    // Reaching this point without a crash is the check.
    SUCCEED() << "the listing landed nowhere";
}

TEST(FolderListTest, AFolderRenamedOrGoneWhileListedIsListedUnderItsNewNameOrSaysSo)
{
    test::TempHome home;
    const QString trip = home.file(QStringLiteral("Trip"));
    const QString holiday = home.file(QStringLiteral("Holiday"));
    ASSERT_TRUE(QDir().mkpath(trip));
    ASSERT_TRUE(touch(trip + "/a.jpg"));
    {
        HeldLister held;
        WiredList wired(trip);
        wired.list.expandItem(wired.top);
        ASSERT_TRUE(held.waitUntilStarted());
        // Renamed on disk while the listing of the old path waits.
        ASSERT_TRUE(QDir().rename(trip, holiday));
        // The row is pointed at the new path before the held listing goes on.
        FolderListRows::retarget(&wired.list, trip, holiday, QStringLiteral("Holiday"));
        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return wired.top->childCount() > 0; }, 10000));
        // The rows carry the new path although the listing was asked for under the old one.
        EXPECT_EQ(childPaths(wired.top), QStringList{holiday + "/a.jpg"});
    }
    {
        HeldLister held;
        WiredList wired(holiday);
        int unread = 0;
        // Drops every itemExpanded connection, then reconnects with a callback that counts failed
        // reads.
        QObject::disconnect(&wired.list, &QTreeWidget::itemExpanded, nullptr, nullptr);
        QObject::connect(&wired.list, &QTreeWidget::itemExpanded,
                         [&](QTreeWidgetItem* row) { FolderListRows::addChildRows(row, [&] { ++unread; }); });
        wired.list.expandItem(wired.top);
        ASSERT_TRUE(held.waitUntilStarted());
        // The folder is removed while its listing waits, so the read fails.
        ASSERT_TRUE(QDir(holiday).removeRecursively());
        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return unread > 0; }, 10000));
        QTest::qWait(50);
        // The failure is reported exactly once; no rows come and the row stays expanded.
        EXPECT_EQ(unread, 1);
        EXPECT_EQ(wired.top->childCount(), 0);
        EXPECT_TRUE(wired.top->isExpanded());
    }
}
