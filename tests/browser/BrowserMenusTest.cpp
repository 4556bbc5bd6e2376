/*
 * Exercises the browser window's two context menus: the grid menu, driven through
 * ContextualMenu1_Action, and the folder-list menu, raised by emitting customContextMenuRequested
 * at a row's centre. The temporary home holds three small PNGs and a subfolder "sub" under pics,
 * plus an empty dest folder. Modal questions are answered from the scripted ui object. Each test
 * fills its answer queues (fileAnswers, messageAnswers, menuAnswers) before acting, then checks
 * what it recorded (asked, messages, beeps, poppedMenus). saveSelected pumps the event loop while
 * the copying worker runs, sampling the progress sheet's counter text. TearDown restores
 * permissions, closes the singleton windows, drains both thread pools and resets the global hooks.
 */
#include "batch/batchWin.h"
#include "browser/BrowserWin.h"
#include "tests/support/BrowserControls.h"
#include "common/fartThread.h"
#include "platform/runtime/DecodePool.h"
#include "presentation/WebWin.h"
#include "presentation/indexWin.h"
#include "presentation/slideprefWin.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "tests/support/NoCamera.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"
#include "viewer/DescriptionWin.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace kelvara;

namespace {

// Flushes DeferredDelete events straight after close so the window is actually destroyed before
// the caller goes on, not at some later turn of the event loop; a Dialog with no live instance is
// left alone.
template <typename Dialog>
void closeIfOpen()
{
    if (Dialog* dialog = Dialog::existing()) {
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A browser showing the pictures a.png, b.png, c.png and the folder "sub", every cell
// selected, and an empty folder "dest" to copy into.
class BrowserMenusTest : public test::TempHomeTest {
protected:
    // Globals are set before BrowserWin::instance() is first called in showPics. The four-cell and
    // folder assertions there depend on exactly these three pictures and one subfolder.
    void SetUp() override
    {
        globals::preload = false;
        globals::subdir = false;
        proggWin::setTimer1Period(10);
        picture(QStringLiteral("a.png"), Qt::red);
        picture(QStringLiteral("b.png"), Qt::green);
        picture(QStringLiteral("c.png"), Qt::blue);
        ASSERT_TRUE(QDir().mkpath(pics(QStringLiteral("sub"))));
        ASSERT_TRUE(QDir().mkpath(dest()));
        showPics();
    }
    // Restores dest's permissions first, so a case that locked it and then failed an assertion
    // still leaves a writable folder. The thread pools are drained only after the windows are
    // closed. Pending events are processed before the open-image hook and the editor path are
    // reset.
    void TearDown() override
    {
        QFile::setPermissions(dest(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        closeIfOpen<BrowserWin>();
        closeDialogs();
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        QCoreApplication::processEvents();
        BrowserWin::setOpenImage({});
        globals::mEditAppPath = keptEditor;
    }

    // cleanPath drops the trailing slash when name is empty, so pics() names the folder itself.
    // For example, pics() gives ".../pics" and pics("a.png") gives ".../pics/a.png"; dest works
    // the same way.
    QString pics(const QString& name = QString()) const { return QDir::cleanPath(home.file(QStringLiteral("pics/") + name)); }
    QString dest(const QString& name = QString()) const { return QDir::cleanPath(home.file(QStringLiteral("dest/") + name)); }

    // Each picture is a 12x8 solid fill in its own colour, so the three files have different bytes
    // and a byte comparison can tell which source a copy came from.
    void picture(const QString& name, Qt::GlobalColor colour) const
    {
        QDir().mkpath(pics());
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(pics(name), "PNG"));
    }
    // A file that cannot be opened reads as "<missing>" rather than as empty bytes, so a missing
    // copy never compares equal to a readable one.
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Everything in the destination, hidden files included.
    QStringList copies() const
    {
        // Sorted so the comparisons do not depend on the order the directory listing returns.
        // Hidden and system entries are included so that stray temporary files would also show up.
        QStringList names = QDir(dest()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    // Called between cases so that shownSource and the existing() checks only see dialogs the
    // current case opened.
    static void closeDialogs()
    {
        closeIfOpen<batchWin>();
        closeIfOpen<indexWin>();
        closeIfOpen<WebWin>();
        closeIfOpen<slideprefWin>();
        closeIfOpen<DescriptionWin>();
    }
    // The source dialog that is open and shown, with the folder it was handed; none when no
    // such dialog is up.
    template <typename Dialog>
    static std::optional<QString> shownSource()
    {
        // A dialog that exists but is hidden counts as none. The grid-menu test relies on this: it
        // hides the slide-show dialog after setting its source, so only a menu that shows it again
        // is detected.
        Dialog* dialog = Dialog::existing();
        if (!dialog || !dialog->isVisible())
            return std::nullopt;
        // The folder handed to the dialog is read from its GroupBox1's source field.
        return dialog->GroupBox1->source;
    }

    // Waits up to 20 s for the loader thread to stop before counting cells. The fourth cell must
    // be the folder "sub", placed after the three pictures, and all four cells are then selected.
    void showPics()
    {
        browser = BrowserWin::instance();
        browser->show();
        browser->openfolder(pics());
        WAIT_UNTIL(!browser->cells().fartThread1->isRunning(), 20000);
        ASSERT_EQ(browser->bilder(), 4);
        ASSERT_TRUE(browser->pic(4).folder);
        select({1, 2, 3, 4});
    }
    // Cells are numbered from 1 to bilder(). Every cell's flag is rewritten, so a call replaces
    // the whole selection instead of adding to it; an empty vector clears it.
    void select(const std::vector<int>& cells)
    {
        for (int i = 1; i <= browser->bilder(); ++i)
            browser->pic(i).selected = std::find(cells.begin(), cells.end(), i) != cells.end();
    }

    // Chooses the grid menu's "Save Selected Images" and works the event loop until the copying
    // has ended, noting each count the sheet shows; `atCount` may act on the run as a count shows.
    QStringList saveSelected(const std::function<void(const QString&)>& atCount = {})
    {
        QStringList shown;
        sheetShown = false;
        // The menu action returns before the copying ends; the loop below keeps the event loop
        // turning while the worker runs.
        browser->ContextualMenu1_Action(QStringLiteral("Save Selected Images"));
        // A QPointer because one case closes the browser from inside atCount: the pointer then
        // turns null and the loop stops without touching a deleted window.
        QPointer<BrowserWin> window = browser;
        // The 100000-pass cap bounds the loop if the worker never stops. When the action starts no
        // worker (nothing to copy, cancelled chooser), the loop ends at once.
        for (int pass = 0; pass < 100000 && window && test::fartThread2(window)->isRunning(); ++pass) {
            QCoreApplication::processEvents();
            // The sheet may not be up yet, or may already be gone, on any given pass.
            proggWin* sheet = proggWin::current();
            if (!sheet)
                continue;
            sheetShown = true;
            maximum = sheet->ProgressBar1->maximum();
            const QString text = sheet->StaticText2->text();
            // Text is recorded only when it differs from the last entry, so a count seen over many
            // passes is listed once. For example, "1 of 3" sampled on 40 passes followed by "2 of
            // 3" yields two entries.
            if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text)) {
                shown << text;
                // atCount runs inside the loop while the worker is still running, so a case can
                // stop, re-trigger or close things mid-run.
                if (atCount)
                    atCount(text);
            }
        }
        if (window) {
            EXPECT_FALSE(test::fartThread2(window)->isRunning());
        }
        return shown;
    }
    int couldNotSave() const
    {
        // Counts only this exact message text. The failure cases expect 1 even when two files
        // fail, so repeated failures must yield a single report.
        return int(std::count_if(ui.messages.begin(), ui.messages.end(), [](const MessageRequest& m) {
            return m.message == QLatin1String("Could not save the file.");
        }));
    }

    test::ScriptedModalUi ui;
    test::NoCamera camera;
    BrowserWin* browser = nullptr;
    bool sheetShown = false;
    int maximum = 0;
    // Captured when the fixture is constructed, before any test changes the global, and written
    // back in TearDown.
    const QString keptEditor = globals::mEditAppPath;
};

// The counts a run over the three selected pictures shows; the selected folder cell is not
// counted.
const QStringList kThreeCounts{"1 of 3", "2 of 3", "3 of 3"};

} // namespace

TEST_F(BrowserMenusTest, SaveSelectedCopiesThePicturesOfTheSelectionCountingEachOne)
{
    // The single path the folder chooser will return.
    ui.fileAnswers = {dest()};
    EXPECT_EQ(saveSelected(), kThreeCounts);
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(copies(), (QStringList{"a.png", "b.png", "c.png"}));
    for (const char* name : {"a.png", "b.png", "c.png"})
        EXPECT_EQ(bytesOf(dest(name)), bytesOf(pics(name))) << name;
    // A plain folder chooser, no prompt, opening in the shown folder (not the program's working
    // folder); no error, no beep, and the sheet is gone.
    ASSERT_EQ(ui.count(QStringLiteral("chooseFolder")), 1);
    EXPECT_EQ(ui.asked.back().text, QString());
    // The chooser's starting folder is recorded in the request's detail field.
    EXPECT_EQ(ui.asked.back().detail, browser->currentFolder());
    EXPECT_EQ(browser->currentFolder(), pics());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(proggWin::current(), nullptr);
}

TEST_F(BrowserMenusTest, SaveSelectedNeverReplacesANameInTheDestination)
{
    // ASSERT inside this void lambda only ends the lambda, not the test.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // dest now holds a.png, b.png and "b 1.png". The expected listing shows a copy of a landing at
    // "a 1.png", and b skipping the taken "b 1.png" to reach "b 2.png", while c keeps its own
    // name.
    write(dest("a.png"), "mine");
    write(dest("b.png"), "mine too");
    write(dest("b 1.png"), "and this");
    ui.fileAnswers = {dest()};
    EXPECT_EQ(saveSelected(), kThreeCounts);
    EXPECT_EQ(copies(), (QStringList{"a 1.png", "a.png", "b 1.png", "b 2.png", "b.png", "c.png"}));
    EXPECT_EQ(bytesOf(dest("a.png")), QByteArray("mine"));
    EXPECT_EQ(bytesOf(dest("b.png")), QByteArray("mine too"));
    EXPECT_EQ(bytesOf(dest("b 1.png")), QByteArray("and this"));
    EXPECT_EQ(bytesOf(dest("a 1.png")), bytesOf(pics("a.png")));
    EXPECT_EQ(bytesOf(dest("b 2.png")), bytesOf(pics("b.png")));

    // Into the pictures' own folder: each gets a copy beside it.
    ui.fileAnswers = {pics()};
    // Only a.png is selected, and it is copied into its own folder, where a.png exists, so the
    // copy becomes "a 1.png".
    select({1});
    EXPECT_EQ(saveSelected(), QStringList{"1 of 1"});
    EXPECT_EQ(bytesOf(pics("a 1.png")), bytesOf(pics("a.png")));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BrowserMenusTest, SaveSelectedAsksNothingWithoutPicturesAndCopiesNothingOnCancel)
{
    const struct {
        const char* name;
        std::vector<int> selected;
        QStringList answers;
        // Expected number of folder-chooser requests: 0 when nothing copyable is selected, 1 when
        // the chooser is shown and cancelled.
        int choosers;
    } cases[] = {
        {"only the folder cell", {4}, {dest()}, 0},
        {"nothing selected", {}, {dest()}, 0},
        {"cancelled chooser", {1, 2, 4}, {QString()}, 1},
    };
    for (const auto& c : cases) {
        // asked is cleared per case so the chooser count is per case. messages and beeps are not
        // cleared and are checked once after all three cases.
        ui.asked.clear();
        ui.fileAnswers = std::deque<QString>(c.answers.begin(), c.answers.end());
        select(c.selected);
        EXPECT_EQ(saveSelected(), QStringList()) << c.name;
        EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), c.choosers) << c.name;
        // No progress sheet was ever sampled, so no run started.
        EXPECT_FALSE(sheetShown) << c.name;
        EXPECT_EQ(copies(), QStringList()) << c.name;
    }
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.beeps, 0);
}

TEST_F(BrowserMenusTest, SaveSelectedAfterTheFirstCopy)
{
    // The folder the third case switches the grid to mid-run.
    QDir().mkpath(home.file(QStringLiteral("other")));
    const struct {
        const char* name;
        std::function<void()> act;
        std::optional<QStringList> counts; // none: the folder load closes the one sheet for both
        QStringList copied;
        int beeps;
    } cases[] = {
        // Stop ends the run after the file at hand, without a beep.
        {"Stop", [] { proggWin::current()->PushButton1_Action(); }, QStringList{"1 of 3"}, {"a.png"}, 0},
        // A second run would ask for another folder in the middle of this one: refused.
        {"a second run",
         [this] { browser->ContextualMenu1_Action(QStringLiteral("Save Selected Images")); },
         kThreeCounts, {"a.png", "b.png", "c.png"}, 1},
        // The run copies the files selected when it started, whatever the grid shows meanwhile.
        {"another folder shown",
         [this] { browser->openfolder(home.file(QStringLiteral("other"))); }, std::nullopt,
         {"a.png", "b.png", "c.png"}, 0},
        // Closing the browser ends the run where it is and leaves no half-made copy.
        {"browser closed",
         [] { closeIfOpen<BrowserWin>(); }, QStringList{"1 of 3"}, {"a.png"}, 0},
    };
    // dest is emptied before each case. The browser is re-shown when a previous case closed it or
    // left "other" on screen; case order makes the fourth case need this.
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir(dest()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dest()));
        if (!BrowserWin::existing() || browser->currentFolder() != pics())
            showPics();
        ui.beeps = 0;
        ui.asked.clear();
        ui.fileAnswers = {dest()};
        // act fires only on the first "1 of 3", and saveSelected lists each count once, so it runs
        // a single time per case.
        const QStringList counts = saveSelected([&](const QString& count) {
            if (count == QLatin1String("1 of 3"))
                c.act();
        });
        if (c.counts) {
            EXPECT_EQ(counts, *c.counts) << c.name;
        }
        EXPECT_EQ(copies(), c.copied) << c.name;
        EXPECT_EQ(ui.beeps, c.beeps) << c.name;
        // Exactly one chooser even in "a second run": the refused second run asked for no folder.
        EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), 1) << c.name;
        // The "another folder shown" case starts a folder load; it is waited out so no progress
        // sheet is still up for the next check.
        if (BrowserWin::existing()) {
            WAIT_UNTIL(!browser->cells().fartThread1->isRunning(), 20000);
        }
        EXPECT_EQ(proggWin::current(), nullptr) << c.name;
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BrowserMenusTest, SaveSelectedReportsFailedCopiesOnceAndCopiesTheRest)
{
    const struct {
        const char* name;
        QStringList unreadable;
        bool lockedDestination;
        QStringList copied;
    } cases[] = {
        {"two unreadable pictures", {"a.png", "c.png"}, false, {"b.png"}},
        {"read-only destination", {}, true, {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir(dest()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dest()));
        ui.messages.clear();
        // The answer to the single error message the run is expected to raise.
        ui.messageAnswers = {MessageButton::Action};
        ui.fileAnswers = {dest()};
        for (const QString& name : c.unreadable)
            ASSERT_TRUE(QFile::setPermissions(pics(name), QFile::WriteOwner));
        if (c.lockedDestination) {
            // Read and execute only, so no file can be created inside dest.
            ASSERT_TRUE(QFile::setPermissions(dest(), QFile::ReadOwner | QFile::ExeOwner));
        }
        QStringList counts;
        {
            // The save runs inside this scope, which must report itself active. Permissions are
            // restored just after it, before the expectations run.
            test::WithoutPermissionOverride asUser;
            ASSERT_TRUE(asUser.active());
            counts = saveSelected();
        }
        for (const QString& name : c.unreadable)
            QFile::setPermissions(pics(name), QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(dest(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // All three counts appear even when copies fail, so every file is counted whether or not
        // its copy worked.
        EXPECT_EQ(counts, kThreeCounts) << c.name;
        EXPECT_EQ(copies(), c.copied) << c.name;
        EXPECT_EQ(couldNotSave(), 1) << c.name;
        EXPECT_EQ(ui.messages.size(), 1u) << c.name;
        for (const QString& name : c.copied)
            EXPECT_EQ(bytesOf(dest(name)), bytesOf(pics(name))) << c.name;
        EXPECT_EQ(proggWin::current(), nullptr) << c.name;
    }
}

TEST_F(BrowserMenusTest, TheFolderListMenuHasTheRowsOfItsRowWithAndWithoutAnEditor)
{
    const QString editor = home.file(QStringLiteral("paint.desktop"));
    // Creating the file makes the editor present; the "editor gone" case uses a path that is never
    // created.
    QFile(editor).open(QIODevice::WriteOnly);
    auto* pictureRow = new QTreeWidgetItem({QStringLiteral("a.png"), pics(QStringLiteral("a.png"))});
    auto* folderRow = new QTreeWidgetItem({QStringLiteral("sub"), pics(QStringLiteral("sub"))});
    // gone.png is never written, so this row names nothing on disk.
    auto* goneRow = new QTreeWidgetItem({QStringLiteral("gone.png"), pics(QStringLiteral("gone.png"))});
    test::ListBox1(browser)->addTopLevelItems({pictureRow, folderRow, goneRow});
    const QStringList folderRows{"Batch", "Image Index", "Web Gallery", "Slide Show"};
    const struct {
        const char* name;
        QTreeWidgetItem* row;
        QString editor;
        std::optional<QStringList> rows; // none: no menu comes up
    } cases[] = {
        {"picture, editor", pictureRow, editor, QStringList{"Open...", "Open with paint", "Reveal in Finder", "Get image info"}},
        {"picture, no editor", pictureRow, QString(), QStringList{"Open...", "Reveal in Finder", "Get image info"}},
        {"picture, editor gone", pictureRow, home.file(QStringLiteral("gone.desktop")),
         QStringList{"Open...", "Reveal in Finder", "Get image info"}},
        {"folder, editor", folderRow, editor, folderRows},
        {"folder, no editor", folderRow, QString(), folderRows},
        {"nothing there", goneRow, editor, std::nullopt},
    };
    for (const auto& c : cases) {
        globals::mEditAppPath = c.editor;
        ui.poppedMenus.clear();
        // Scrolled into view first so visualItemRect gives a point inside the viewport.
        test::ListBox1(browser)->scrollToItem(c.row);
        // The signal is emitted directly at the row's centre instead of synthesising a
        // right-click.
        emit test::ListBox1(browser)->customContextMenuRequested(test::ListBox1(browser)->visualItemRect(c.row).center());
        if (!c.rows) {
            EXPECT_TRUE(ui.poppedMenus.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(ui.poppedMenus.size(), 1u) << c.name;
        EXPECT_EQ(ui.poppedMenus.back(), *c.rows) << c.name;
        // The clicked row is the one the menu acts on.
        EXPECT_EQ(test::ListBox1(browser)->currentItem(), c.row) << c.name;
    }
}

TEST_F(BrowserMenusTest, EachFolderListRowReachesItsOperationWithTheRowsItem)
{
    // The editor exists on disk, so the picture menu includes "Open with paint".
    const QString editor = home.file(QStringLiteral("paint"));
    QFile(editor).open(QIODevice::WriteOnly);
    globals::mEditAppPath = editor;
    QStringList opened;
    // Replaces image opening with a recorder that reports success, so "Open..." can be checked
    // without a viewer.
    BrowserWin::setOpenImage([&opened](const QString& file) {
        opened << file;
        return true;
    });
    const QString a = pics(QStringLiteral("a.png"));
    const QString sub = pics(QStringLiteral("sub"));
    auto* pictureRow = new QTreeWidgetItem({QStringLiteral("a.png"), a});
    auto* folderRow = new QTreeWidgetItem({QStringLiteral("sub"), sub});
    test::ListBox1(browser)->addTopLevelItems({pictureRow, folderRow});
    // Reads the first value label of the description window, and only while it is visible.
    const auto description = [] {
        DescriptionWin* window = DescriptionWin::existing();
        return window && window->isVisible() ? window->valueText[0]->text() : QString();
    };
    const struct {
        QString item;
        QTreeWidgetItem* row;
        std::function<bool()> reached;
    } cases[] = {
        {"Open...", pictureRow, [&] { return opened == QStringList{a}; }},
        {"Open with paint", pictureRow, [&] { return ui.startedPrograms == std::vector<QStringList>{{editor, a}}; }},
        {"Reveal in Finder", pictureRow, [&] { return ui.shownInFileManager == std::vector<QStringList>{{a}}; }},
        {"Get image info", pictureRow, [&] { return description() == QLatin1String("a.png"); }},
        {"Batch", folderRow, [&] { return shownSource<batchWin>() == sub; }},
        {"Image Index", folderRow, [&] { return shownSource<indexWin>() == sub; }},
        {"Web Gallery", folderRow, [&] { return shownSource<WebWin>() == sub; }},
        {"Slide Show", folderRow, [&] { return shownSource<slideprefWin>() == sub; }},
    };
    // All records are cleared and dialogs closed so each case starts with nothing shown;
    // menuAnswers picks the row the popped menu returns.
    for (const auto& c : cases) {
        opened.clear();
        ui.startedPrograms.clear();
        ui.shownInFileManager.clear();
        closeDialogs();
        ui.menuAnswers = {c.item};
        test::ListBox1(browser)->scrollToItem(c.row);
        emit test::ListBox1(browser)->customContextMenuRequested(test::ListBox1(browser)->visualItemRect(c.row).center());
        EXPECT_TRUE(c.reached()) << c.item.toStdString();
        // Only the chosen operation: nothing else was opened, started or shown.
        const int elsewhere = int(opened.size() + ui.startedPrograms.size() + ui.shownInFileManager.size()) +
            (description().isEmpty() ? 0 : 1) + (shownSource<batchWin>() ? 1 : 0) + (shownSource<indexWin>() ? 1 : 0) +
            (shownSource<WebWin>() ? 1 : 0) + (shownSource<slideprefWin>() ? 1 : 0);
        EXPECT_EQ(elsewhere, 1) << c.item.toStdString();
    }

    // A row whose item went since the list was read: nothing happens.
    ASSERT_TRUE(QFile::remove(a));
    test::ListBox1(browser)->setCurrentItem(pictureRow);
    opened.clear();
    for (const char* item : {"Open...", "Get image info", "Open with paint", "Reveal in Finder"})
        browser->ContextualMenu2_Action(QString::fromLatin1(item));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(description(), QString());
    EXPECT_TRUE(ui.messages.empty());
    // ui.unscripted stays at zero, along with the empty messages.
    EXPECT_EQ(ui.unscripted, 0);
}

TEST_F(BrowserMenusTest, TheGridMenuHandsTheShownFolderToTheDialogsButNotToTheSlideShow)
{
    QStringList opened;
    BrowserWin::setOpenImage([&opened](const QString& file) {
        opened << file;
        return true;
    });
    const QString sub = pics(QStringLiteral("sub"));
    const QStringList pictures{pics("a.png"), pics("b.png"), pics("c.png")};
    // The file list of the visible description window, or empty when none is shown.
    const auto descriptionFiles = [] {
        DescriptionWin* window = DescriptionWin::existing();
        return window && window->isVisible() ? window->files : QStringList();
    };
    const struct {
        QString item;
        std::function<bool()> reached;
    } cases[] = {
        {"Batch", [&] { return shownSource<batchWin>() == pics(); }},
        {"Image Index", [&] { return shownSource<indexWin>() == pics(); }},
        {"Web Gallery", [&] { return shownSource<WebWin>() == pics(); }},
        // Only shown: the slide show keeps the folder it was given before.
        {"Slide Show", [&] { return shownSource<slideprefWin>() == sub; }},
        // Pictures only while more than one cell is selected.
        {"Open...", [&] { return opened == pictures; }},
        {"Get image info", [&] { return descriptionFiles() == pictures + QStringList{sub}; }},
        {"Move to trash", [&] { return ui.count(QStringLiteral("message")) == 1 && QFile::exists(pictures[0]); }},
    };
    for (const auto& c : cases) {
        closeDialogs();
        // Before each case the slide-show dialog is given "sub" and hidden, so the "Slide Show"
        // case can tell whether the menu changed its source or only showed it.
        slideprefWin::instance()->chooseSource(sub);
        slideprefWin::instance()->hide();
        opened.clear();
        ui.asked.clear();
        // Cancel answers the trash question, so "Move to trash" removes nothing and the cell count
        // stays 4.
        ui.messageAnswers = {MessageButton::Cancel};
        browser->ContextualMenu1_Action(c.item);
        EXPECT_TRUE(c.reached()) << c.item.toStdString();
    }
    EXPECT_EQ(browser->bilder(), 4);

    // No folder shown: the grid menu does nothing.
    closeDialogs();
    // An empty path leaves no folder shown. Each item, including Save, must then open nothing,
    // start no worker and ask for no folder.
    browser->openfolder(QString());
    for (const char* item : {"Batch", "Image Index", "Web Gallery", "Slide Show", "Save Selected Images"})
        browser->ContextualMenu1_Action(QString::fromLatin1(item));
    EXPECT_FALSE(batchWin::existing() || indexWin::existing() || WebWin::existing() || slideprefWin::existing());
    EXPECT_FALSE(test::fartThread2(browser)->isRunning());
    EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), 0);
}
