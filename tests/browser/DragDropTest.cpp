/*
 * Exercises drag and drop in the browser, starting with the DragData helpers that build and
 * recognise the program's own drag payloads and the rule for the Meta-key context cursor. It then
 * drives whole drops onto the folder list, the picture grid and the toolbar buttons. The
 * DragDropTest fixture makes a temporary home holding a pics folder, opens it in the browser
 * singleton and swaps picture opening for a recorder, so tests read from `opened` what a drop
 * opened. Drops are simulated by sending enter, move and drop events straight to a widget and then
 * processing queued events. Modal questions are answered in order from ScriptedModalUi's
 * messageAnswers, which a test fills before the drop that asks. TearDown deletes the dialogs the
 * buttons made and closes the browser, so each test starts from fresh singletons.
 */
#include "batch/batchWin.h"
#include "browser/BrowserWin.h"
#include "tests/support/BrowserControls.h"
#include "browser/ContextMenus.h"
#include "browser/DragData.h"
#include "browser/MarksFile.h"
#include "common/fartThread.h"
#include "presentation/WebWin.h"
#include "presentation/indexWin.h"
#include "presentation/slideprefWin.h"
#include "shell/globals.h"
#include "tests/support/NoCamera.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/Waits.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace kelvara;
using DragData::Kind;

namespace {

// Builds a URL-list payload owned by the caller; dropAnswer takes it over and frees it.
QMimeData* urls(const QList<QUrl>& list)
{
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
}

} // namespace

// Names are joined with commas and a final "and". A comma inside a name is left as it is, so "x,
// y.jpg" and "z.jpg" read "x, y.jpg and z.jpg".
TEST(DragDataTest, TheNamesOfTheQuestion)
{
    const struct {
        QStringList names;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{"a.jpg"}, "a.jpg"},
        {{"a.jpg", "b.jpg"}, "a.jpg and b.jpg"},
        {{"a.jpg", "b.jpg", "c.jpg"}, "a.jpg, b.jpg and c.jpg"},
        {{"x, y.jpg", "z.jpg"}, "x, y.jpg and z.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DragData::namesText(c.names), QString::fromUtf8(c.text)) << c.text;
}

TEST(DragDataTest, PrivateDataCountsOnlyFromThisRun)
{
    test::TempHome home;
    // Cleaned so that it compares equal to the path rowItem hands back.
    const QString folder = QDir::cleanPath(home.file(QStringLiteral("Photos")));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The picture exists so that a row path naming it counts as an existing item.
    QFile(folder + "/a.jpg").open(QIODevice::WriteOnly);
    // Any QObject passed as the drag source stands for a drag begun inside this program.
    QObject widget;

    // Payloads built by DragData count as ours with no source given. Hand-built ones of the same
    // formats and bytes do not, and privateKind answers None for them.
    std::unique_ptr<QMimeData> row(DragData::forRow(folder));
    std::unique_ptr<QMimeData> cells(DragData::forCells());
    auto forged = std::make_unique<QMimeData>();
    forged->setData(DragData::kRowType, folder.toUtf8());
    auto forgedCells = std::make_unique<QMimeData>();
    forgedCells->setData(DragData::kCellsType, "kvq");

    EXPECT_EQ(DragData::privateKind(row.get(), nullptr), Kind::Row);
    EXPECT_EQ(DragData::privateKind(cells.get(), nullptr), Kind::Cells);
    EXPECT_EQ(DragData::privateKind(forged.get(), nullptr), Kind::None);
    EXPECT_EQ(DragData::privateKind(forgedCells.get(), nullptr), Kind::None);
    // A drag whose source is one of our widgets needs no token.
    EXPECT_EQ(DragData::privateKind(forged.get(), &widget), Kind::Row);
    // The hand-built row yields no item, while the real one gives back the folder path exactly.
    EXPECT_EQ(DragData::rowItem(forged.get(), nullptr), QString());
    EXPECT_EQ(DragData::rowItem(row.get(), nullptr), folder);

    // The item and folder columns hold "ok" when a non-empty result is expected and "" when not;
    // only their first character is checked.
    const struct {
        QString path;
        const char* item;   // rowItem
        const char* folder; // droppedFolder
    } paths[] = {
        {folder, "ok", "ok"},
        {folder + "/a.jpg", "ok", ""},
        {folder + "/none", "", ""},
        {folder + "/../Photos", "", ""},
        {folder + "/", "", ""},
        {QStringLiteral("Photos"), "", ""},
        {QString(), "", ""},
    };
    // A row path counts as an item only when it is clean, absolute and exists: "..", a trailing
    // slash, a relative name, a missing file or an empty path all give nothing. droppedFolder also
    // needs a directory, so a.jpg is an item but not a folder.
    for (const auto& c : paths) {
        std::unique_ptr<QMimeData> data(DragData::forRow(c.path));
        EXPECT_EQ(DragData::rowItem(data.get(), nullptr).isEmpty(), *c.item == 0) << c.path.toStdString();
        EXPECT_EQ(DragData::droppedFolder(data.get(), nullptr).isEmpty(), *c.folder == 0) << c.path.toStdString();
    }
}

TEST(DragDataTest, AButtonTakesTheFirstDroppedItemWhenItIsALocalFolder)
{
    test::TempHome home;
    const QString folder = QDir::cleanPath(home.file(QStringLiteral("Photos")));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString picture = folder + "/a.jpg";
    QFile(picture).open(QIODevice::WriteOnly);
    const struct {
        const char* name;
        QList<QUrl> dropped;
        QString folder;
    } cases[] = {
        {"a folder", {QUrl::fromLocalFile(folder)}, folder},
        {"a folder, then a picture", {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(picture)}, folder},
        {"a picture, then a folder", {QUrl::fromLocalFile(picture), QUrl::fromLocalFile(folder)}, QString()},
        {"a web address", {QUrl(QStringLiteral("http://example.org/Photos"))}, QString()},
        {"a relative file address", {QUrl(QStringLiteral("file:Photos"))}, QString()},
    };
    // Only the first URL decides. A folder followed by a picture gives the folder, and a picture
    // followed by a folder gives nothing. A web address or a relative file URL gives nothing too.
    for (const auto& c : cases) {
        std::unique_ptr<QMimeData> data(urls(c.dropped));
        EXPECT_EQ(DragData::droppedFolder(data.get(), nullptr), c.folder) << c.name;
    }
}

TEST(ContextCursorTest, MetaOverTheGridOrTheListShowsTheCursorStrictlyInside)
{
    using ContextMenus::CursorStep;
    // Both rectangles are in the same coordinates as the points; the list starts one pixel left of
    // zero.
    const QRect grid(261, 43, 459, 347);
    const QRect list(-1, 42, 247, 364);
    // Show needs Meta held, no cursor set and a point strictly inside either rectangle: x 261 and
    // y 43 lie on the edges and keep, and 719 (261 + 459 - 1) is the grid's last column and shows.
    // Clear needs our cursor with Meta released or the point outside; in these cases someone
    // else's cursor is kept.
    const struct {
        const char* name;
        QPoint at;
        bool meta;
        bool none;
        bool ours;
        CursorStep step;
    } cases[] = {
        {"grid, Meta, no cursor", {400, 200}, true, true, false, CursorStep::Show},
        {"list, Meta, no cursor", {100, 200}, true, true, false, CursorStep::Show},
        {"grid, Meta, ours already", {400, 200}, true, false, true, CursorStep::Keep},
        {"grid, Meta, someone else's", {400, 200}, true, false, false, CursorStep::Keep},
        {"grid's left edge, Meta", {261, 200}, true, true, false, CursorStep::Keep},
        {"grid's top edge, Meta", {400, 43}, true, true, false, CursorStep::Keep},
        {"grid's last column inside", {719, 200}, true, true, false, CursorStep::Show},
        {"grid's right edge, Meta, ours", {720, 200}, true, false, true, CursorStep::Clear},
        {"grid, Meta released, ours", {400, 200}, false, false, true, CursorStep::Clear},
        {"grid, no Meta, someone else's", {400, 200}, false, false, false, CursorStep::Keep},
        {"toolbar, Meta, ours", {400, 20}, true, false, true, CursorStep::Clear},
        {"toolbar, Meta, none", {400, 20}, true, true, false, CursorStep::Keep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContextMenus::controlCursorStep(c.at, grid, list, c.meta, c.none, c.ours), c.step) << c.name;
}

namespace {

// A browser showing pics (a.jpg, b.jpg, c.jpg and the folder Photos, which holds its own
// a.jpg), and the folder list with the temporary home's row expanded down to pics.
class DragDropTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        // Recursive loading and preloading are off, so the grid holds just the four items of pics
        // itself. Tests that want recursion set subdir and reload with show.
        globals::subdir = false;
        globals::preload = false;
        ASSERT_TRUE(QDir().mkpath(pics() + "/Photos"));
        // Each file stores its own relative name as its text, so after a rename nameIn tells which
        // original landed where.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "Photos/a.jpg"})
            picture(pics() + '/' + name, name);
        // The browser opens pictures through this hook. Recording the path instead lets tests
        // check what a drop opened without any image window.
        BrowserWin::setOpenImage([this](const QString& file) {
            opened << file;
            return true;
        });
        browser = BrowserWin::instance();
        show(pics());
        // bilder counts every grid cell, folders included.
        ASSERT_EQ(browser->bilder(), 4); // a.jpg, b.jpg, c.jpg, Photos
    }

    void TearDown() override
    {
        // The hand-off dialogs are singletons reached through existing(); deleting them keeps one
        // test's dialog out of the next.
        for (QWidget* dialog : std::initializer_list<QWidget*>{batchWin::existing(), indexWin::existing(),
                                                              WebWin::existing(), slideprefWin::existing()})
            delete dialog;
        if (BrowserWin* open = BrowserWin::existing())
            open->close();
        // Runs any deleteLater the close queued, before the next test asks for the browser.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BrowserWin::setOpenImage(nullptr);
        // Reset because several tests turn recursion on.
        globals::subdir = false;
    }

    QString pics() const { return QDir::cleanPath(home.file(QStringLiteral("pics"))); }

    // A small PNG whose pixels tell the files apart.
    void picture(const QString& path, const char* text)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(qHash(QByteArray(text)) & 0xffffff));
        image.setText(QStringLiteral("name"), QString::fromUtf8(text));
        // Written as PNG even under a .jpg name; QImage reads it by content, and the text chunk
        // survives for nameIn.
        ASSERT_TRUE(image.save(path, "PNG"));
    }

    void show(const QString& folder)
    {
        // Points both the folder list and the grid at the folder, then waits up to 10 seconds for
        // the grid to finish loading.
        browser->Listfolder(folder);
        browser->openfolder(folder);
        WAIT_UNTIL(test::loaded(browser), 10000);
    }

    // Cells are numbered from 1 to bilder(), so 0 means the name is not shown.
    int cellOf(const QString& name) const
    {
        for (int i = 1; i <= browser->bilder(); ++i)
            if (browser->pic(i).name == name)
                return i;
        return 0;
    }

    void select(const QStringList& names)
    {
        // deselectAll(-1) clears every cell before the named ones are marked; a name missing from
        // the grid fails the test.
        browser->deselectAll(-1);
        for (const QString& name : names) {
            ASSERT_NE(cellOf(name), 0) << name.toStdString();
            browser->pic(cellOf(name)).selected = true;
        }
    }

    // The folder-list row of a path, its parents expanded on the way down from a top row.
    QTreeWidgetItem* row(const QString& path)
    {
        // Starts from the top row whose path is the longest prefix of the wanted one. An exact
        // top-level match returns at once.
        QTreeWidgetItem* found = nullptr;
        for (int i = 0; i < test::ListBox1(browser)->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = test::ListBox1(browser)->topLevelItem(i);
            if (top->text(1) == path)
                return top;
            // Adding '/' keeps a row for ".../pics" from matching ".../pics2".
            if (path.startsWith(top->text(1) + '/') && (!found || top->text(1).size() > found->text(1).size()))
                found = top;
        }
        while (found && found->text(1) != path) {
            // Its rows come from the listing worker; the path lies below it, so it has some.
            found->setExpanded(true);
            if (!QTest::qWaitFor([&] { return found->childCount() > 0; }, 10000))
                return nullptr;
            // Descends one level per pass to the child equal to or containing the path. When no
            // child matches, found becomes null and null is returned.
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < found->childCount(); ++i) {
                const QString child = found->child(i)->text(1);
                if (child == path || path.startsWith(child + '/'))
                    next = found->child(i);
            }
            found = next;
        }
        // Away from the edges, where a drag scrolls the list.
        if (found)
            test::ListBox1(browser)->scrollToItem(found, QAbstractItemView::PositionAtCenter);
        return found;
    }

    // The row's centre in viewport coordinates, which is where dropOnRow sends its events.
    QPoint centre(QTreeWidgetItem* target) const { return test::ListBox1(browser)->visualItemRect(target).center(); }

    // Enters, moves to and drops at `at` of a widget as a drag would; answers whether the
    // drop was taken. Queued work the drop leaves behind runs before this returns.
    static bool dragTo(QWidget* widget, QPoint at, QMimeData* data)
    {
        return dropAnswer(widget, at, data, Qt::MoveAction | Qt::CopyAction) != Qt::IgnoreAction;
    }

    // What the drag's source learns of the drop: the action taken, IgnoreAction when the
    // drop was refused (or moving over the target was).
    static Qt::DropAction dropAnswer(QWidget* widget, QPoint at, QMimeData* data, Qt::DropActions offered,
                                     Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The events only borrow the data; this owner frees it once the drop has been handled.
        const std::unique_ptr<QMimeData> owned(data);
        QDragEnterEvent enter(at, offered, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(widget, &enter);
        QDragMoveEvent move(at, offered, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(widget, &move);
        // A real drag never drops where the move was refused, so the drop is not sent.
        if (!move.isAccepted())
            return Qt::IgnoreAction;
        // The target must settle on an action the source offered.
        EXPECT_TRUE(offered & move.dropAction()) << "an action the source did not offer";
        QDropEvent drop(at, offered, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(widget, &drop);
        // Runs the work the drop queued, such as moves, questions and dialogs, before the caller
        // checks results.
        QCoreApplication::processEvents();
        if (!drop.isAccepted())
            return Qt::IgnoreAction;
        // The drop must end with the action promised during the move.
        EXPECT_EQ(drop.dropAction(), move.dropAction());
        return drop.dropAction();
    }

    bool dropOnRow(QTreeWidgetItem* target, QMimeData* data)
    {
        return dragTo(test::ListBox1(browser)->viewport(), centre(target), data);
    }

    QStringList files(const QString& folder) const
    {
        // Files and folders are sorted by name with case ignored, so "Photos" follows "c.jpg".
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    }

    static QString nameIn(const QString& file)
    {
        // Reads the text picture() stored; an unreadable file gives an empty string.
        return QImage(file).text(QStringLiteral("name"));
    }

    test::NoCamera camera;
    // Records each message it is shown in messages and answers it with the next entry of
    // messageAnswers.
    test::ScriptedModalUi ui;
    BrowserWin* browser = nullptr;
    QStringList opened;
};

} // namespace

TEST_F(DragDropTest, CellsDroppedOnAFolderRowMoveThereAndTheGridClosesUp)
{
    select({"a.jpg", "b.jpg", "c.jpg"});
    // One answer, Action, for the single "Are you sure?" question.
    ui.messageAnswers = {MessageButton::Action};
    ASSERT_TRUE(dropOnRow(row(pics() + "/Photos"), DragData::forCells()));

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Are you sure?"));
    EXPECT_EQ(ui.messages[0].explanation, QStringLiteral("Do you want to move a.jpg, b.jpg and c.jpg to Photos?"));
    // Photos already held an a.jpg. The one moved in becomes "a 1.jpg" while the old file keeps
    // its name, as the two nameIn checks show.
    EXPECT_EQ(files(pics() + "/Photos"), (QStringList{"a 1.jpg", "a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(nameIn(pics() + "/Photos/a.jpg"), QStringLiteral("Photos/a.jpg"));
    EXPECT_EQ(nameIn(pics() + "/Photos/a 1.jpg"), QStringLiteral("a.jpg"));
    EXPECT_EQ(files(pics()), QStringList{"Photos"});
    ASSERT_EQ(browser->bilder(), 1);
    EXPECT_EQ(browser->pic(1).name, QStringLiteral("Photos"));
    // pictureCount leaves folders out, while the status line counts objects, images and folders
    // separately.
    EXPECT_EQ(browser->pictureCount(), 0);
    EXPECT_EQ(browser->folderCount(), 1);
    EXPECT_EQ(test::infotext(browser)->text(), QStringLiteral("1 Objects, 0 Images and 1 Folders."));
}

TEST_F(DragDropTest, CellsMoveLastFirst)
{
    // Two pictures of one name from two folders, shown together by the recursive load: the
    // one moved first keeps its name.
    globals::subdir = true;
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("deep/one"))));
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("deep/two"))));
    picture(home.file(QStringLiteral("deep/one/x.jpg")), "one");
    picture(home.file(QStringLiteral("deep/two/x.jpg")), "two");
    show(QDir::cleanPath(home.file(QStringLiteral("deep"))));
    ASSERT_EQ(browser->bilder(), 2);
    // The grid puts one/x.jpg first. Two landing as x.jpg shows that cell 2 was moved before cell
    // 1.
    ASSERT_TRUE(browser->pic(1).file.endsWith(QLatin1String("one/x.jpg")));
    browser->pic(1).selected = true;
    browser->pic(2).selected = true;
    ui.messageAnswers = {MessageButton::Action};
    ASSERT_TRUE(dropOnRow(row(pics() + "/Photos"), DragData::forCells()));
    EXPECT_EQ(nameIn(pics() + "/Photos/x.jpg"), QStringLiteral("two"));
    EXPECT_EQ(nameIn(pics() + "/Photos/x 1.jpg"), QStringLiteral("one"));
    // Both cells leave the recursive grid.
    EXPECT_EQ(browser->bilder(), 0);
    EXPECT_EQ(browser->pictureCount(), 0);
}

TEST_F(DragDropTest, CellsDroppedOnTheirOwnFolderStayAndCancelMovesNothing)
{
    select({"b.jpg", "c.jpg"});
    const QString status = test::infotext(browser)->text();
    // The first answer goes to the drop on the cells' own folder and the second cancels the move
    // to Photos.
    ui.messageAnswers = {MessageButton::Action, MessageButton::Cancel};
    // Dropping onto pics, where the cells already lie, is still taken and asked about, yet moves
    // nothing.
    ASSERT_TRUE(dropOnRow(row(pics()), DragData::forCells()));
    ASSERT_TRUE(dropOnRow(row(pics() + "/Photos"), DragData::forCells()));

    EXPECT_EQ(ui.count(QStringLiteral("message")), 2); // the two questions, no error
    EXPECT_EQ(files(pics()), (QStringList{"a.jpg", "b.jpg", "c.jpg", "Photos"}));
    EXPECT_EQ(files(pics() + "/Photos"), QStringList{"a.jpg"});
    EXPECT_EQ(browser->bilder(), 4);
    EXPECT_EQ(browser->pictureCount(), 3);
    // The status line is unchanged, so neither drop touched the grid's counts.
    EXPECT_EQ(test::infotext(browser)->text(), status);
}

TEST_F(DragDropTest, PrivateDataFromAnotherProgramIsNotTaken)
{
    select({"a.jpg"});
    // Hand-built payloads of the private formats, with no source widget, are refused at the move,
    // so no question is ever asked.
    auto* forged = new QMimeData;
    forged->setData(DragData::kCellsType, "kvq");
    EXPECT_FALSE(dropOnRow(row(pics() + "/Photos"), forged));
    auto* forgedRow = new QMimeData;
    forgedRow->setData(DragData::kRowType, (pics() + "/b.jpg").toUtf8());
    EXPECT_FALSE(dropOnRow(row(pics() + "/Photos"), forgedRow));
    EXPECT_EQ(ui.messages.size(), 0u);
    EXPECT_EQ(files(pics() + "/Photos"), QStringList{"a.jpg"});
    EXPECT_EQ(browser->bilder(), 4);
}

TEST_F(DragDropTest, ARowMovesOntoAFolderRowAndItsRowAndCellGo)
{
    QTreeWidgetItem* photos = row(pics() + "/Photos");
    // Photos is expanded first, so the test can see the move collapse it and throw away its old
    // child rows.
    photos->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return photos->childCount() > 0; }, 10000));
    ASSERT_EQ(photos->childCount(), 1);
    ui.messageAnswers = {MessageButton::Action};
    ASSERT_TRUE(dropOnRow(photos, DragData::forRow(pics() + "/b.jpg")));

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].explanation, QStringLiteral("Do you want to move b.jpg to Photos?"));
    EXPECT_EQ(files(pics() + "/Photos"), (QStringList{"a.jpg", "b.jpg"}));
    // No row for b.jpg remains anywhere under pics.
    EXPECT_EQ(row(pics() + "/b.jpg"), nullptr);
    photos = row(pics() + "/Photos");
    ASSERT_NE(photos, nullptr);
    EXPECT_FALSE(photos->isExpanded());
    // The streamed text is the reason the row must be empty: its children are read again at the
    // next expansion.
    EXPECT_EQ(photos->childCount(), 0) << "read afresh at the next expansion";
    EXPECT_EQ(cellOf(QStringLiteral("b.jpg")), 0);
    EXPECT_EQ(browser->pictureCount(), 2);
    // Cell b.jpg is gone: 3 objects, with pictures a.jpg and c.jpg and the folder Photos.
    EXPECT_EQ(test::infotext(browser)->text(), QStringLiteral("3 Objects, 2 Images and 1 Folders."));
}

TEST_F(DragDropTest, RowDropsThatAreNotTakenOrRefused)
{
    // Each question and each error takes an answer.
    ui.messageAnswers.assign(5, MessageButton::Action);
    // Onto itself, onto a file row: not taken, nothing asked.
    EXPECT_FALSE(dropOnRow(row(pics() + "/Photos"), DragData::forRow(pics() + "/Photos")));
    // Onto a file row the move is refused, so nothing is dropped or asked.
    EXPECT_FALSE(dropOnRow(row(pics() + "/c.jpg"), DragData::forRow(pics() + "/b.jpg")));
    EXPECT_EQ(ui.messages.size(), 0u);
    // Onto the folder that holds it: asked, nothing changes.
    ASSERT_TRUE(dropOnRow(row(pics()), DragData::forRow(pics() + "/b.jpg")));
    EXPECT_EQ(ui.messages.size(), 1u);
    // A folder into its own sub-folder, and a top row (the Desktop): asked, refused, said so.
    ASSERT_TRUE(QDir().mkpath(pics() + "/Photos/Inner"));
    ASSERT_TRUE(dropOnRow(row(pics() + "/Photos/Inner"), DragData::forRow(pics() + "/Photos")));
    const QString desktop = QDir::cleanPath(home.file(QStringLiteral("Desktop")));
    ASSERT_NE(row(desktop), nullptr);
    // The Desktop must be a top-level row for this case to try moving one.
    ASSERT_EQ(row(desktop)->parent(), nullptr);
    ASSERT_TRUE(dropOnRow(row(pics()), DragData::forRow(desktop)));
    // Message 0 is the question for the drop onto pics. Each refused move adds a question and then
    // its error, putting the errors at 2 and 4.
    ASSERT_EQ(ui.messages.size(), 5u);
    EXPECT_EQ(ui.messages[2].message, QStringLiteral("The item cannot be moved there."));
    EXPECT_EQ(ui.messages[4].message, QStringLiteral("The item cannot be moved there."));
    EXPECT_EQ(files(pics()), (QStringList{"a.jpg", "b.jpg", "c.jpg", "Photos"}));
    // The refused Desktop move left the folder in place.
    EXPECT_TRUE(QFileInfo(desktop).isDir());
    EXPECT_NE(row(pics() + "/b.jpg"), nullptr);
    EXPECT_EQ(browser->bilder(), 4);
}

TEST_F(DragDropTest, MovingTheShownFolderWritesItsMarksAndTheBrowserFollows)
{
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("elsewhere"))));
    show(pics() + "/Photos");
    ASSERT_EQ(browser->bilder(), 1);
    browser->pic(1).selected = true;
    // Marks the selected cell with 3; marks are kept per folder in its MarksFile.
    browser->setMark(3);
    ui.messageAnswers = {MessageButton::Action};
    const QString elsewhere = QDir::cleanPath(home.file(QStringLiteral("elsewhere")));
    ASSERT_TRUE(dropOnRow(row(elsewhere), DragData::forRow(pics() + "/Photos")));

    const QString moved = elsewhere + "/Photos";
    // The browser now shows the folder at its new place: the current folder, the cell paths and
    // the folder popup all follow it.
    EXPECT_EQ(browser->currentFolder(), moved);
    EXPECT_EQ(browser->pic(1).file, moved + "/a.jpg");
    EXPECT_EQ(test::PopupMenu1(browser)->currentText(), QStringLiteral("Photos"));
    EXPECT_EQ(test::PopupMenu1(browser)->itemText(test::PopupMenu1(browser)->count() - 2), QStringLiteral("elsewhere"));
    // The mark set before the move was written into the marks file at the folder's new place.
    EXPECT_EQ(MarksFile::read(moved).marks.of(QStringLiteral("a.jpg")), std::optional<int>(3));
    // The marks go on being kept for the folder where it now lies.
    browser->setMark(5);
    // Switching to pics after setting 5 leaves mark 5 in the moved folder's marks file, not under
    // the old path.
    show(pics());
    EXPECT_EQ(MarksFile::read(moved).marks.of(QStringLiteral("a.jpg")), std::optional<int>(5));
}

TEST_F(DragDropTest, AFolderMovedFromUnderARecursiveGridTakesTheMarksSetInIt)
{
    globals::subdir = true;
    show(pics());
    ASSERT_EQ(browser->bilder(), 4); // a.jpg, b.jpg, c.jpg and Photos/a.jpg
    // The cell index of Photos/a.jpg in the recursive grid is looked up rather than assumed.
    const int inPhotos = [&] {
        for (int i = 1; i <= browser->bilder(); ++i)
            if (browser->pic(i).file == pics() + "/Photos/a.jpg")
                return i;
        return 0;
    }();
    ASSERT_NE(inPhotos, 0);
    browser->deselectAll(-1);
    browser->pic(inPhotos).selected = true;
    browser->setMark(6);
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("elsewhere"))));
    const QString elsewhere = QDir::cleanPath(home.file(QStringLiteral("elsewhere")));
    ui.messageAnswers = {MessageButton::Action};
    ASSERT_TRUE(dropOnRow(row(elsewhere), DragData::forRow(pics() + "/Photos")));

    // Only its cell leaves the grid, leaving the three pictures of pics itself.
    EXPECT_EQ(browser->bilder(), 3);
    // The mark set while the picture showed in the recursive grid of pics lands in the marks file
    // at the folder's new place.
    EXPECT_EQ(MarksFile::read(elsewhere + "/Photos").marks.of(QStringLiteral("a.jpg")), std::optional<int>(6));
}

TEST_F(DragDropTest, TheGridOpensDroppedFoldersAndPicturesAndPassesOverTheWeb)
{
    const QString second = QDir::cleanPath(home.file(QStringLiteral("second")));
    ASSERT_TRUE(QDir().mkpath(second));
    picture(second + "/z.jpg", "z");
    // Dropped in this order: a folder, a web address, a second folder and a picture.
    const QList<QUrl> dropped = {QUrl::fromLocalFile(pics() + "/Photos"),
                                 QUrl(QStringLiteral("http://example.org/web.jpg")), QUrl::fromLocalFile(second),
                                 QUrl::fromLocalFile(pics() + "/c.jpg")};
    ASSERT_TRUE(dragTo(test::Canvas1(browser), QPoint(300, 100), urls(dropped)));
    // Waits for the grid's loading worker to stop before its cells are read.
    WAIT_UNTIL(!browser->cells().fartThread1->isRunning(), 10000);
    // The later of the two folders is the one shown, the web address is passed over, and the
    // picture goes to the open hook.
    EXPECT_EQ(browser->currentFolder(), second);
    EXPECT_EQ(test::PopupMenu1(browser)->currentText(), QStringLiteral("second"));
    ASSERT_EQ(browser->bilder(), 1);
    EXPECT_EQ(browser->pic(1).name, QStringLiteral("z.jpg"));
    EXPECT_EQ(opened, QStringList{pics() + "/c.jpg"});

    // The grid's own cells and web addresses alone are not taken.
    EXPECT_FALSE(dragTo(test::Canvas1(browser), QPoint(300, 100), DragData::forCells()));
    EXPECT_FALSE(dragTo(test::Canvas1(browser), QPoint(300, 100), urls({QUrl(QStringLiteral("https://example.org/a"))})));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(ui.messages.size(), 0u);
}

// A source may let go of its data once the drop is sent: the drop then reads nothing, and the
// grid opens what the drag carried as it moved. That lasts only from the drag's entry to its
// drop or its leaving.
TEST_F(DragDropTest, TheGridOpensWhatADragCarriedWhenItsDropReadsNothing)
{
    const QPoint at(300, 100);
    const QString picture = pics() + "/c.jpg";
    // Each case is a sequence of these steps sent straight to the grid widget.
    enum Step { EnterCarrying, EnterCarryingNothing, Leave, DropReadingNothing };
    const struct {
        const char* what;
        std::vector<Step> steps;
        QStringList opened;
    } cases[] = {
        {"dropped", {EnterCarrying, DropReadingNothing}, {picture}},
        {"after leaving", {EnterCarrying, Leave, DropReadingNothing}, {}},
        {"a later drag carrying nothing", {EnterCarrying, Leave, EnterCarryingNothing, DropReadingNothing}, {}},
        {"a drop after a drop", {EnterCarrying, DropReadingNothing, DropReadingNothing}, {picture}},
    };
    QWidget* grid = test::Canvas1(browser);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        const std::unique_ptr<QMimeData> carrying(urls({QUrl::fromLocalFile(picture)}));
        // What reads back once the source has let go: the types it announced, no addresses.
        QMimeData nothing;
        // A URL-list type with empty bytes stands for data whose source has already let go.
        nothing.setData(QStringLiteral("text/uri-list"), QByteArray());
        for (const Step step : c.steps) {
            const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
            // Only EnterCarrying offers real addresses; every other step carries `nothing`.
            QMimeData* data = step == EnterCarrying ? carrying.get() : &nothing;
            if (step == EnterCarrying || step == EnterCarryingNothing) {
                QDragEnterEvent enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(grid, &enter);
                QDragMoveEvent move(at, offered, data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(grid, &move);
            } else if (step == Leave) {
                QDragLeaveEvent leave;
                QCoreApplication::sendEvent(grid, &leave);
            } else {
                QDropEvent drop(at, offered, data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(grid, &drop);
                QCoreApplication::processEvents();
            }
        }
        // "A drop after a drop" opens the picture once, so the first drop uses up what the drag
        // carried.
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_EQ(ui.messages.size(), 0u);
}

// The browser only opens what other programs drop, or hands it to a dialog: a move answered
// to a source offering one would let it delete its files. Only the folder list moves, and
// only what the browser itself dragged.
TEST_F(DragDropTest, DropsFromOtherProgramsAreAnsweredAsCopiesNeverMoves)
{
    const QPoint onGrid(300, 100);
    QToolButton* batch = test::BevelButton2(browser);
    const QList<QUrl> picture{QUrl::fromLocalFile(pics() + "/c.jpg")};
    const QList<QUrl> folder{QUrl::fromLocalFile(pics() + "/Photos")};
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    // Shift held over the target is how a user asks for a move: the proposed action then.
    const struct {
        const char* name;
        QWidget* target;
        QPoint at;
        QList<QUrl> dropped;
        Qt::DropActions offered;
        Qt::KeyboardModifiers keys;
        Qt::DropAction answer;
    } cases[] = {
        {"picture on the grid, copy or move", test::Canvas1(browser), onGrid, picture, copyOrMove, Qt::NoModifier,
         Qt::CopyAction},
        {"picture on the grid, copy or move, move asked", test::Canvas1(browser), onGrid, picture, copyOrMove,
         Qt::ShiftModifier, Qt::CopyAction},
        {"picture on the grid, all three, move asked", test::Canvas1(browser), onGrid, picture,
         copyOrMove | Qt::LinkAction, Qt::ShiftModifier, Qt::CopyAction},
        {"picture on the grid, link or move", test::Canvas1(browser), onGrid, picture,
         Qt::LinkAction | Qt::MoveAction, Qt::NoModifier, Qt::LinkAction},
        {"picture on the grid, move alone", test::Canvas1(browser), onGrid, picture, Qt::MoveAction, Qt::NoModifier,
         Qt::IgnoreAction},
        {"folder on a button, copy or move, move asked", batch, batch->rect().center(), folder, copyOrMove,
         Qt::ShiftModifier, Qt::CopyAction},
        {"folder on a button, move alone", batch, batch->rect().center(), folder, Qt::MoveAction, Qt::NoModifier,
         Qt::IgnoreAction},
    };
    // Where copy is offered the answer is Copy, even with Shift held. Link and move give Link, and
    // move alone is refused.
    for (const auto& c : cases)
        EXPECT_EQ(dropAnswer(c.target, c.at, urls(c.dropped), c.offered, c.keys), c.answer) << c.name;
    // Each drop taken opened the picture; the move-only one opened nothing.
    EXPECT_EQ(opened, QStringList(4, pics() + "/c.jpg"));
    // No file left pics, so no drop was carried out as a move.
    EXPECT_EQ(files(pics()), (QStringList{"a.jpg", "b.jpg", "c.jpg", "Photos"}));

    // A row of ours on a button is read, not moved; on a folder row it is moved.
    EXPECT_EQ(dropAnswer(batch, batch->rect().center(), DragData::forRow(pics() + "/Photos"),
                         Qt::CopyAction | Qt::MoveAction),
              Qt::CopyAction);
    select({"a.jpg"});
    ui.messageAnswers = {MessageButton::Cancel};
    // Cells from the grid dropped on a folder row are answered as a move even though the question
    // is then cancelled.
    EXPECT_EQ(dropAnswer(test::ListBox1(browser)->viewport(), centre(row(pics() + "/Photos")), DragData::forCells(),
                         Qt::MoveAction),
              Qt::MoveAction);
}

// A drag leaves this program carrying what another program may read: nothing in it may let a
// program's own drag pass for one of ours afterwards.
TEST(DragDataTest, WhatOurDragsOfferCannotBeReplayedAsOurs)
{
    test::TempHome home;
    const QString folder = QDir::cleanPath(home.file(QStringLiteral("Photos")));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::unique_ptr<QMimeData> ours[] = {std::unique_ptr<QMimeData>(DragData::forCells()),
                                               std::unique_ptr<QMimeData>(DragData::forRow(folder))};
    for (const auto& data : ours) {
        // Each payload is first confirmed as ours before its copy is tried.
        ASSERT_NE(DragData::privateKind(data.get(), nullptr), Kind::None);
        // One format means everything travels in one type. Copying each offered format and its
        // bytes into new data must then give None, so what makes a payload ours is not in the
        // bytes it offers.
        EXPECT_EQ(data->formats().size(), 1) << data->formats().join(u' ').toStdString();
        // Another program receives each offered type with its bytes, and may drag them back.
        QMimeData replayed;
        for (const QString& format : data->formats())
            replayed.setData(format, data->data(format));
        EXPECT_EQ(DragData::privateKind(&replayed, nullptr), Kind::None) << data->formats().join(u' ').toStdString();
        EXPECT_EQ(DragData::rowItem(&replayed, nullptr), QString());
        EXPECT_EQ(DragData::droppedFolder(&replayed, nullptr), QString());
    }
}

// Each hand-off button shows its dialog with the dropped folder as its source: a user who sees
// nothing takes the drop for failed.
TEST_F(DragDropTest, AFolderDroppedOnAToolbarButtonShowsItsDialogWithTheFolder)
{
    // Centre in the button's own coordinates, which is where dragTo sends the events.
    const auto centreOf = [](QWidget* button) { return button->rect().center(); };
    // A picture is no folder: nothing is made.
    EXPECT_FALSE(dragTo(test::BevelButton2(browser), centreOf(test::BevelButton2(browser)),
                        urls({QUrl::fromLocalFile(pics() + "/a.jpg")})));
    // The refused picture created no batch dialog.
    EXPECT_EQ(batchWin::existing(), nullptr);

    const QString photos = pics() + "/Photos";
    const struct {
        const char* name;
        QToolButton* button;
        // A getter, because the dialog exists only after the drop and existing() gives null before
        // it.
        std::function<SourceDialog*()> dialog;
        QMimeData* dropped;
        QString source;
        // How many pictures the dialog lists: one in Photos, and three in pics, where the Photos
        // folder is not counted.
        int files;
    } cases[] = {
        {"Batch, a folder", test::BevelButton2(browser), [] { return batchWin::existing(); },
         urls({QUrl::fromLocalFile(photos)}), photos, 1},
        {"Image Index, a row", test::BevelButton3(browser), [] { return indexWin::existing(); },
         DragData::forRow(pics()), pics(), 3},
        {"Web Gallery, a row", test::BevelButton7(browser), [] { return WebWin::existing(); },
         DragData::forRow(pics()), pics(), 3},
        {"Slide Show, a folder", test::BevelButton6(browser), [] { return slideprefWin::existing(); },
         urls({QUrl::fromLocalFile(photos)}), photos, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dragTo(c.button, centreOf(c.button), c.dropped));
        // The dialog is filled after the drop returns, hence the wait until its file list reaches
        // the expected size.
        WAIT_UNTIL(c.dialog() && c.dialog()->fileArray().size() == c.files, 5000);
        EXPECT_EQ(c.dialog()->GroupBox1->source, c.source);
        EXPECT_TRUE(c.dialog()->isVisible());
        EXPECT_FALSE(c.dialog()->GroupBox1->useBrowser);
    }
    // "Import" takes no drops.
    EXPECT_FALSE(test::BevelButton4(browser)->acceptDrops());
}

TEST_F(DragDropTest, TheListShowsTheTargetAndScrollsOnlyForItsOwnDrags)
{
    DragListBox* list = test::ListBox1(browser);
    QWidget* rows = list->viewport();
    // Expands the list down to pics before the filler rows are added below it.
    row(pics() + "/Photos");
    // Enough rows to scroll.
    for (int i = 0; i < 60; ++i)
        list->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("filler %1").arg(i), pics() + "/filler"}));
    QCoreApplication::processEvents();
    // Starts scrolled to 10, so scrolling in either direction can be seen.
    list->verticalScrollBar()->setValue(10);
    ASSERT_EQ(list->verticalScrollBar()->value(), 10);
    const auto moveTo = [&](QPoint at, QMimeData* data) {
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(rows, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(rows, &move);
        return move.isAccepted();
    };
    std::unique_ptr<QMimeData> cells(DragData::forCells());
    auto foreign = std::make_unique<QMimeData>();
    foreign->setUrls({QUrl::fromLocalFile(pics())});

    // A drag of foreign addresses near the top is refused and scrolls nothing.
    EXPECT_FALSE(moveTo(QPoint(20, 2), foreign.get()));
    EXPECT_EQ(list->verticalScrollBar()->value(), 10);
    // The two moves of our own cells near the top each scroll one step up, from 10 to 8.
    moveTo(QPoint(20, 2), cells.get());
    moveTo(QPoint(20, 15), cells.get());
    EXPECT_EQ(list->verticalScrollBar()->value(), 8);
    // Near the bottom, 2 pixels up scrolls one step down, while 4 pixels up does not scroll.
    moveTo(QPoint(20, rows->height() - 2), cells.get());
    EXPECT_EQ(list->verticalScrollBar()->value(), 9);
    moveTo(QPoint(20, rows->height() - 4), cells.get());
    EXPECT_EQ(list->verticalScrollBar()->value(), 9);

    QTreeWidgetItem* photos = row(pics() + "/Photos");
    EXPECT_TRUE(moveTo(centre(photos), cells.get()));
    // dropTarget follows the folder row under an accepted move. It is cleared over a file row and
    // for a foreign payload.
    EXPECT_EQ(list->dropTarget(), photos);
    EXPECT_FALSE(moveTo(centre(row(pics() + "/a.jpg")), cells.get()));
    EXPECT_EQ(list->dropTarget(), nullptr);
    EXPECT_FALSE(moveTo(centre(photos), foreign.get()));
    EXPECT_EQ(list->dropTarget(), nullptr);
}

TEST_F(DragDropTest, TheCursorTimerTakesOnlyItsOwnCursorBack)
{
    // The cursor timer runs from the browser's creation, every 100 ms.
    EXPECT_TRUE(test::controlTimer(browser)->isActive());
    EXPECT_EQ(test::controlTimer(browser)->interval(), 100);
    // With WhatsThisCursor registered as the context cursor, a content cursor of that shape counts
    // as ours and others as someone else's.
    BrowserWin::setContextCursor(QCursor(Qt::WhatsThisCursor));
    const QPoint overToolbar = test::BevelButton2(browser)->mapToGlobal(test::BevelButton2(browser)->rect().center());
    const QPoint overGrid = test::Canvas1(browser)->mapToGlobal(QPoint(100, 100));
    const struct {
        const char* name;
        QPoint at;
        std::optional<Qt::CursorShape> before;
        std::optional<Qt::CursorShape> after;
    } cases[] = {
        {"ours over the toolbar", overToolbar, Qt::WhatsThisCursor, std::nullopt},
        {"ours over the grid without Meta", overGrid, Qt::WhatsThisCursor, std::nullopt},
        {"another over the toolbar", overToolbar, Qt::IBeamCursor, Qt::IBeamCursor},
        {"none over the grid without Meta", overGrid, std::nullopt, std::nullopt},
    };
    // The timer sets and clears the cursor of the content below the menu bar.
    QWidget* content = browser->centralWidget();
    for (const auto& c : cases) {
        if (c.before)
            content->setCursor(*c.before);
        else
            content->unsetCursor();
        // Moves the pointer, then calls the timer's slot directly instead of waiting for a tick.
        QCursor::setPos(c.at);
        browser->controlTimer_Action();
        // WA_SetCursor tells whether any cursor is set on the content widget.
        EXPECT_EQ(content->testAttribute(Qt::WA_SetCursor), c.after.has_value()) << c.name;
        if (c.after)
            EXPECT_EQ(content->cursor().shape(), *c.after) << c.name;
    }
    // Cleared so that later tests see no context cursor.
    BrowserWin::setContextCursor(QCursor());
}

// Rows of what went to the trash used to stay, leading nowhere.
TEST_F(DragDropTest, TrashedItemsLeaveTheFolderList)
{
    // Photos is expanded so that its child row exists and must be removed along with it.
    QTreeWidgetItem* photos = row(pics() + "/Photos");
    photos->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return photos->childCount() > 0; }, 10000));
    ASSERT_NE(row(pics() + "/b.jpg"), nullptr);
    select({"b.jpg", "Photos"});
    ui.messageAnswers = {MessageButton::Action};
    // Trashes the selected b.jpg and Photos after one question.
    browser->deleteFiles();
    ASSERT_EQ(ui.messages.size(), 1u) << "the question alone";
    EXPECT_EQ(files(pics()), (QStringList{"a.jpg", "c.jpg"}));
    QStringList rows;
    // Walks every row of the tree, children included.
    for (QTreeWidgetItemIterator it(test::ListBox1(browser)); *it; ++it)
        rows << (*it)->text(1);
    EXPECT_FALSE(rows.contains(pics() + "/b.jpg"));
    EXPECT_FALSE(rows.contains(pics() + "/Photos"));
    EXPECT_FALSE(rows.contains(pics() + "/Photos/a.jpg"));
    EXPECT_TRUE(rows.contains(pics() + "/a.jpg"));
    EXPECT_TRUE(rows.contains(pics() + "/c.jpg"));
}

// Rows run off the right edge past about nine levels, and there the Right key lost the
// current row: the list scrolls sideways to the row it goes to.
TEST_F(DragDropTest, TheRightKeyGoesDownADeepTreeKeepingTheCurrentRowInView)
{
    const QString top = QDir::cleanPath(home.file(QStringLiteral("deep")));
    QString deepest = top;
    // Fourteen levels, past the roughly nine that fit before rows run off the right edge.
    for (int level = 1; level <= 14; ++level)
        deepest += QStringLiteral("/level%1").arg(level);
    ASSERT_TRUE(QDir().mkpath(deepest));
    DragListBox* list = test::ListBox1(browser);
    // Shown so that geometry and key handling are real.
    browser->show();
    list->setCurrentItem(row(top));
    list->setFocus();
    QString expected = top;
    for (int level = 1; level <= 14; ++level) {
        QTreeWidgetItem* current = list->currentItem();
        ASSERT_NE(current, nullptr) << "level " << level;
        // The first Right opens the row; its rows come from the listing worker.
        QTest::keyClick(list, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return current->childCount() > 0; }, 10000)) << "level " << level;
        // The second Right moves to the first child, which is the next level down.
        QTest::keyClick(list, Qt::Key_Right);
        expected += QStringLiteral("/level%1").arg(level);
        ASSERT_NE(list->currentItem(), nullptr) << "level " << level;
        ASSERT_EQ(list->currentItem()->text(1), expected) << "level " << level;
        const QRect place = list->visualItemRect(list->currentItem());
        // nameEnd is where the row's name ends, taken from the delegate's size hint.
        const int nameEnd = place.left() + list->itemDelegate()->sizeHint({}, list->currentIndex()).width();
        EXPECT_GE(place.left(), 0) << "level " << level;
        // The name's end may pass the viewport by at most one indentation step.
        EXPECT_LE(nameEnd, list->viewport()->width() + list->indentation()) << "level " << level;
    }
    // The list scrolls sideways, and column 0 is at least as wide as the viewport.
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(list->columnWidth(0), list->viewport()->width());
}
