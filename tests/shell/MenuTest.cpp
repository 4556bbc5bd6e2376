/*
 * Tests the one menu bar that Menu builds and that every main window shows: its item table, the
 * accessor for each item, the Window menu listing open viewers, and the enable and check states
 * Menu::update sets for the front window. It also covers how shortcuts and dispatch behave while a
 * dialog or question is up. AppTest supplies open(), program, home, settle(), an exits count and a
 * scripted ui with dialogScripts, messageAnswers and whileMessageShown hooks. describe and walk
 * flatten the menus into "menu|name|text|keys|on/off" rows, with a submenu's path joined by " > ",
 * so one table comparison checks the whole bar.
 */
#include "tests/shell/AppFixture.h"

#include "shell/Menu.h"
#include "browser/BrowserWin.h"
#include "viewer/Turns.h"
#include "viewer/prevWin.h"

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

#include <functional>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Separators become "menu|-". Several shortcuts are joined by a space in PortableText, so the rows
// read the same on any platform. The last field is the item's autoEnable flag.
QString describe(const QAction* action, const QString& menu)
{
    if (action->isSeparator())
        return menu + QStringLiteral("|-");
    QStringList keys;
    for (const QKeySequence& key : action->shortcuts())
        keys << key.toString(QKeySequence::PortableText);
    return QStringList{menu, Menu::itemName(action), action->text(), keys.join(QLatin1Char(' ')),
                       Menu::autoEnable(action) ? QStringLiteral("on") : QStringLiteral("off")}
        .join(QLatin1Char('|'));
}

// Depth first: each item's row comes before the rows of the submenu it opens.
void walk(const QMenu* menu, const QString& path, QStringList& rows)
{
    for (const QAction* action : menu->actions()) {
        rows << describe(action, path);
        if (action->menu())
            walk(action->menu(), path + QStringLiteral(" > ") + action->text(), rows);
    }
}

// Makes a window the active one, as a click on it would.
void activate(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    // A failing ASSERT here returns only from this helper, not from the test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class MenuTest : public AppTest {
protected:
    // Opens the program and n viewers, named one.png, two.png, ...
    void openViewers(const QStringList& names)
    {
        open();
        for (const QString& name : names)
            program->OpenDocument(makePicture(home.file(name)));
        // Each OpenDocument call must add exactly one viewer.
        ASSERT_EQ(globals::openPrevWins.size(), names.size());
    }

    // Plain entry texts, one for each Window entry, read through windowItemText without the
    // doubled ampersands the actions carry.
    QStringList entryTexts() const
    {
        QStringList texts;
        for (int i = 0; i < Menu::instance().windowItemCount(); ++i)
            texts << windowItemText(i);
        return texts;
    }
};

} // namespace

// Runs without the application fixture: Menu::instance builds the whole bar without any window
// open.
TEST(MenuBar, MenusEqualTheItemTable)
{
    const QStringList expected{
        "Kelvara|AppleAboutKelvara|About Kelvara...||off",
        "Kelvara|ApplePreferences|Preferences...|Ctrl+,|off",
        "Kelvara|-",
        "Kelvara|FileQuit|Quit|Ctrl+Q|on",
        "File|FileOpen|Open|Ctrl+O|on",
        "File|FileClose|Close|Ctrl+W|off",
        "File|FileSave2|Save|Ctrl+S|off",
        "File|FileSaveAs|Save As|Ctrl+Shift+S|on",
        "File|-",
        "File|FileSave|Export Picture...||off",
        "File|FileConvertImage|Convert Image||on",
        "File|-",
        "File|FilePageSetup|Page Setup...||on",
        "File|FilePrint|Print...|Ctrl+P|on",
        "Edit|EditUndo|Undo|Ctrl+Z|off",
        "Edit|-",
        "Edit|EditCut|Cut|Ctrl+X|off",
        "Edit|EditCopy|Copy|Ctrl+C|off",
        "Edit|EditPaste|Paste|Ctrl+V|off",
        "Edit|EditClear|Clear||off",
        "Edit|-",
        "Edit|EditSelectAll|Select All|Ctrl+A|off",
        "Edit|EditUnmarkAll|Unmark All|Ctrl+U|off",
        "Image|ImageFlip|Flip||off",
        "Image > Flip|FlipFlipVerticaly|Flip Vertical||off",
        "Image > Flip|FlipFlipHorizontal|Flip Horizontal||off",
        "Image|ImageRotate|Rotate||off",
        "Image > Rotate|RotateRotateCW|Rotate 90° CW||off",
        "Image > Rotate|RotateRotateCCW|Rotate 90° CCW||off",
        "Image > Rotate|RotateRotate180deg|Rotate 180°||off",
        "Image|ImageImageSize|Image Size...||on",
        "Image|ImageCrop|Crop||on",
        "Image|-",
        "Image|ImageZoomIn|Zoom In|Ctrl++ Ctrl+=|on",
        "Image|ImageZoomOut|Zoom Out|Ctrl+-|on",
        "Image|-",
        "Image|ImageFullscreen|Full Screen|Ctrl+F|on",
        "Window|WindowBrowser|Browser|Ctrl+0|on",
        "Window|-",
        "Window|WindowItem|None Open||on",
        "Window|-",
    };
    QStringList rows;
    for (const QMenu* menu : Menu::instance().menus())
        walk(menu, menu->title(), rows);
    EXPECT_EQ(rows, expected);

    // Each accessor answers the item of its name.
    const std::pair<QAction* (*)(), const char*> accessors[] = {
        {FileOpen, "FileOpen"},
        {FileClose, "FileClose"},
        {FileSave2, "FileSave2"},
        {FileSaveAs, "FileSaveAs"},
        {FileSave, "FileSave"},
        {FileConvertImage, "FileConvertImage"},
        {FilePageSetup, "FilePageSetup"},
        {FilePrint, "FilePrint"},
        {EditSelectAll, "EditSelectAll"},
        {EditUnmarkAll, "EditUnmarkAll"},
        {ImageFlip, "ImageFlip"},
        {FlipFlipVerticaly, "FlipFlipVerticaly"},
        {FlipFlipHorizontal, "FlipFlipHorizontal"},
        {ImageRotate, "ImageRotate"},
        {RotateRotateCW, "RotateRotateCW"},
        {RotateRotateCCW, "RotateRotateCCW"},
        {RotateRotate180deg, "RotateRotate180deg"},
        {ImageImageSize, "ImageImageSize"},
        {ImageCrop, "ImageCrop"},
        {ImageZoomIn, "ImageZoomIn"},
        {ImageZoomOut, "ImageZoomOut"},
        {ImageFullscreen, "ImageFullscreen"},
        {WindowBrowser, "WindowBrowser"},
        {AppleAboutKelvara, "AppleAboutKelvara"},
        {ApplePreferences, "ApplePreferences"},
    };
    // Each accessor must return a non-null item whose table name matches the accessor's name.
    for (const auto& [accessor, name] : accessors) {
        ASSERT_NE(accessor(), nullptr) << name;
        EXPECT_EQ(Menu::itemName(accessor()), QLatin1String(name));
    }
    // Entry 0 exists even with no viewer (the "None Open" placeholder); indexes past the entries
    // or below zero answer nullptr.
    EXPECT_EQ(Menu::itemName(WindowItem(0)), QStringLiteral("WindowItem"));
    EXPECT_EQ(WindowItem(1), nullptr);
    EXPECT_EQ(WindowItem(-1), nullptr);
}

// The browser and a viewer show the very same QMenu objects, in the same order.
TEST_F(MenuTest, EveryMainWindowShowsTheSameMenus)
{
    openViewers({QStringLiteral("one.png")});
    const std::vector<QMenu*>& menus = Menu::instance().menus();
    for (QMainWindow* window : {static_cast<QMainWindow*>(BrowserWin::existing()),
                                static_cast<QMainWindow*>(globals::openPrevWins[0].data())}) {
        const QList<QAction*> bar = window->menuBar()->actions();
        ASSERT_EQ(size_t(bar.size()), menus.size());
        for (size_t i = 0; i < menus.size(); ++i)
            EXPECT_EQ(bar[qsizetype(i)]->menu(), menus[i]);
    }
}

TEST_F(MenuTest, WindowMenuFollowsTheOpenViewers)
{
    open();
    Menu::instance().update();
    EXPECT_EQ(entryTexts(), QStringList{QStringLiteral("None Open")});
    // The placeholder is shown but can't be chosen.
    EXPECT_FALSE(WindowItem(0)->isEnabled());

    for (const char* name : {"first.png", "second.png", "third.png"})
        program->OpenDocument(makePicture(home.file(QString::fromLatin1(name))));
    Menu::instance().update();
    // One entry per viewer in opening order, each with its zoom, and all enabled.
    EXPECT_EQ(entryTexts(), (QStringList{"first.png (100%)", "second.png (100%)", "third.png (100%)"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(WindowItem(i)->isEnabled()) << i;

    // Closing the middle viewer renumbers the later one: third's myIndex goes from 2 to 1 and it
    // moves into slot 1. The Window list follows the close without a further update call.
    QPointer<prevWin> third = globals::openPrevWins[2];
    globals::openPrevWins[1]->close();
    EXPECT_EQ(entryTexts(), (QStringList{"first.png (100%)", "third.png (100%)"}));
    EXPECT_EQ(third->myIndex, 1);
    EXPECT_EQ(globals::openPrevWins[1], third);

    // Choosing entry 1 brings the third viewer to the front.
    activate(BrowserWin::existing());
    // Entry 1 is now the third viewer, so choosing it with the browser in front must make that
    // viewer the active window.
    Menu::instance().dispatch(QStringLiteral("WindowItem"), 1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(third.data()));
    EXPECT_EQ(QApplication::activeWindow(), third.data());

    // Closes from the end until no viewer is left; the list then falls back to the disabled
    // placeholder.
    while (!globals::openPrevWins.isEmpty())
        globals::openPrevWins.last()->close();
    EXPECT_EQ(entryTexts(), QStringList{QStringLiteral("None Open")});
    EXPECT_FALSE(WindowItem(0)->isEnabled());
}

// The action text doubles the & so Qt doesn't take it as a mnemonic, while windowItemText gives
// the name as written.
TEST_F(MenuTest, EntryTextsKeepAnAmpersandAsWritten)
{
    openViewers({QStringLiteral("Tom & Jerry.png")});
    EXPECT_EQ(windowItemText(0), QStringLiteral("Tom & Jerry.png (100%)"));
    EXPECT_EQ(WindowItem(0)->text(), QStringLiteral("Tom && Jerry.png (100%)"));
}

// The check mark follows the active window, on the browser item or on that viewer's entry, never
// on both.
TEST_F(MenuTest, ActivationMovesTheCheckMarks)
{
    openViewers({QStringLiteral("a.png"), QStringLiteral("b.png")});
    activate(globals::openPrevWins[1]);
    EXPECT_FALSE(WindowBrowser()->isChecked());
    EXPECT_FALSE(WindowItem(0)->isChecked());
    EXPECT_TRUE(WindowItem(1)->isChecked());

    activate(BrowserWin::existing());
    EXPECT_TRUE(WindowBrowser()->isChecked());
    EXPECT_FALSE(WindowItem(0)->isChecked());
    EXPECT_FALSE(WindowItem(1)->isChecked());
}

// The menu state is renewed just before a shortcut runs: the viewer enters crop mode with no
// update, and Ctrl+S must then find Save disabled. hasChanged staying true shows the save never
// ran; without crop mode the same key saves and clears it.
TEST_F(MenuTest, ShortcutSeesTheStateRenewedJustBeforeIt)
{
    openViewers({QStringLiteral("crop.png")});
    prevWin* viewer = globals::openPrevWins[0];
    activate(viewer);
    Menu::instance().update();
    ASSERT_TRUE(FileSave2()->isEnabled());

    // Crop mode starts without a menu update; Ctrl+S must not reach the viewer. A save
    // clears the changed state, so that state tells whether it ran.
    viewer->hasChanged = true;
    viewer->cCanvas->cropping = true;
    QTest::keyClick(viewer, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(viewer->hasChanged);
    EXPECT_FALSE(FileSave2()->isEnabled());
    EXPECT_TRUE(ImageCrop()->isEnabled());
    EXPECT_TRUE(ImageCrop()->isChecked());
    EXPECT_TRUE(ImageZoomIn()->isEnabled());

    viewer->cCanvas->cropping = false;
    QTest::keyClick(viewer, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_FALSE(ImageCrop()->isChecked());
}

// Each row says whether the item is enabled with the browser in front and with a viewer in front;
// Select All and Unmark All are off in both.
TEST_F(MenuTest, EnableStepsOfTheFrontWindowAndTheApplication)
{
    openViewers({QStringLiteral("front.png")});
    struct Row {
        QAction* (*item)();
        bool browserFront, viewerFront;
    };
    const Row rows[] = {
        {FileOpen, true, true},          {FileConvertImage, true, true}, {WindowBrowser, true, true},
        {AppleAboutKelvara, true, true}, {ApplePreferences, true, true}, {FileClose, false, true},
        {FileSave2, false, true},        {FilePrint, false, true},       {ImageFlip, false, true},
        {RotateRotate180deg, false, true}, {EditSelectAll, false, false}, {EditUnmarkAll, false, false},
    };
    activate(BrowserWin::existing());
    Menu::instance().update();
    for (const Row& row : rows)
        EXPECT_EQ(row.item()->isEnabled(), row.browserFront) << Menu::itemName(row.item()).toStdString();
    activate(globals::openPrevWins[0]);
    Menu::instance().update();
    for (const Row& row : rows)
        EXPECT_EQ(row.item()->isEnabled(), row.viewerFront) << Menu::itemName(row.item()).toStdString();
}

// Flushing deferred deletes makes sure the old browser is gone, so Ctrl+0 has to make a new one
// and show it. exits counts quit requests: none from Ctrl+0, one from Ctrl+Q.
TEST_F(MenuTest, CtrlZeroShowsAFreshBrowserAndCtrlQQuits)
{
    openViewers({QStringLiteral("stay.png")});
    QPointer<BrowserWin> old = BrowserWin::existing();
    old->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(old.isNull());
    prevWin* viewer = globals::openPrevWins[0];
    activate(viewer);
    QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
    ASSERT_NE(BrowserWin::existing(), nullptr);
    EXPECT_TRUE(BrowserWin::existing()->isVisible());
    EXPECT_EQ(exits, 0);

    QTest::keyClick(BrowserWin::existing(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(exits, 1);
}

// The Edit items act on a focused line edit in a plain widget: Clear removes the selected "hello",
// which turns Undo on, and Undo brings the text back.
TEST_F(MenuTest, EditItemsWorkOnTheFocusedTextField)
{
    open();
    QWidget form;
    auto* field = new QLineEdit(QStringLiteral("hello world"), &form);
    activate(&form);
    field->setFocus();
    field->setSelection(0, 5);

    Menu::instance().update();
    EXPECT_TRUE(Menu::instance().item(QStringLiteral("EditCopy"))->isEnabled());
    EXPECT_TRUE(Menu::instance().item(QStringLiteral("EditCut"))->isEnabled());
    EXPECT_TRUE(Menu::instance().item(QStringLiteral("EditClear"))->isEnabled());
    EXPECT_TRUE(EditSelectAll()->isEnabled());
    EXPECT_FALSE(Menu::instance().item(QStringLiteral("EditUndo"))->isEnabled());

    Menu::instance().dispatch(QStringLiteral("EditClear"));
    EXPECT_EQ(field->text(), QStringLiteral(" world"));
    EXPECT_TRUE(Menu::instance().item(QStringLiteral("EditUndo"))->isEnabled());
    Menu::instance().dispatch(QStringLiteral("EditSelectAll"));
    EXPECT_EQ(field->selectedText(), QStringLiteral(" world"));
    Menu::instance().dispatch(QStringLiteral("EditUndo"));
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));
}

// A command is run by looking its item's name up in its window's table: a misspelt name there
// would be a command nothing ever runs. Every name in the tables is an item of the menu bar,
// and every item a window takes is run from its table (or is a turn, or opens a submenu).
TEST_F(MenuTest, EachWindowsCommandTableNamesItemsOfTheMenu)
{
    // Every name in the viewer's table must be a menu item the viewer takes, and every name in the
    // browser's table a menu item. Each item a window takes must be in that window's table, or be
    // a turn, or open a submenu.
    openViewers({QStringLiteral("one.png")});
    prevWin* viewer = globals::openPrevWins.last();
    BrowserWin* browser = BrowserWin::instance();
    QStringList items;
    for (const QMenu* menu : Menu::instance().menus())
        walk(menu, menu->title(), items);
    ASSERT_FALSE(items.isEmpty());

    for (const QString& name : prevWin::menuCommands().keys()) {
        EXPECT_NE(Menu::instance().item(name), nullptr) << name.toStdString();
        EXPECT_TRUE(viewer->handlesMenuItem(name)) << name.toStdString();
    }
    for (const QString& name : BrowserWin::menuCommands().keys())
        EXPECT_NE(Menu::instance().item(name), nullptr) << name.toStdString();
    for (const QString& row : items) {
        // The second field of a row is the item name; for a separator row it is "-", which names
        // no item.
        const QString name = row.section(QLatin1Char('|'), 1, 1);
        const QAction* action = Menu::instance().item(name);
        if (!action)
            continue; // separators
        if (viewer->handlesMenuItem(name)) {
            EXPECT_TRUE(prevWin::menuCommands().contains(name) || Turns::forMenuItem(name) || action->menu())
                << name.toStdString();
        }
        if (browser->handlesMenuItem(name)) {
            EXPECT_TRUE(BrowserWin::menuCommands().contains(name)) << name.toStdString();
        }
    }
}

// While a dialog waits for the user, a key may still reach a window behind it (the window
// system gives it the focus on a click): no menu command may start there, neither a second
// dialog inside the first nor a close or quit of the window the dialog works on.
TEST_F(MenuTest, ShortcutsStartNothingWhileADialogWaits)
{
    openViewers({QStringLiteral("edited.png")});
    QPointer<prevWin> viewer = globals::openPrevWins[0];
    viewer->hasChanged = true;
    activate(viewer);

    struct Seen {
        size_t asked = 0;
        qsizetype viewers = 0;
        bool viewerOpen = false;
        int exits = 0;
        bool ran = false;
    };
    // Sends each shortcut to the viewer as a key click, then dispatches three commands directly,
    // as a click in the menu would.
    auto pressEverything = [&] {
        QWidget* target = viewer.data();
        for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_S),
                                        QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::CTRL | Qt::Key_P),
                                        QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)}) {
            // The first and only combination of the one-key sequence.
            const QKeyCombination combination = key[0];
            QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        }
        Menu::instance().dispatch(QStringLiteral("FileSaveAs"));
        Menu::instance().dispatch(QStringLiteral("ApplePreferences"));
        Menu::instance().dispatch(QStringLiteral("FileQuit"));
    };
    // A snapshot of what has happened so far; ran is set only here, so a hook that never ran
    // leaves it false.
    auto seeNow = [&] {
        return Seen{ui.asked.size(), globals::openPrevWins.size(), viewer && viewer->isVisible(), exits, true};
    };
    struct Row {
        const char* dialog;
        std::function<void(Seen&)> run; // brings the dialog up and, while it is, presses the keys
    };
    const Row rows[] = {
        {"the viewer's format dialog", [&](Seen& during) {
             // Runs while the format dialog is up, presses everything, takes the snapshot and
             // rejects the dialog.
             ui.dialogScripts.push_back([&](QDialog&) {
                 pressEverything();
                 during = seeNow();
                 return int(QDialog::Rejected);
             });
             // Ctrl+Shift+S brings up the viewer's Save As format dialog.
             QTest::keyClick(viewer.data(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"an error message", [&](Seen& during) {
             // Runs while the message is up; queuing a text file must raise that message, or
             // during.ran stays false.
             ui.whileMessageShown = [&](const MessageRequest&) {
                 pressEverything();
                 during = seeNow();
             };
             program->queueDocuments({makeTextFile(home.file(QStringLiteral("notes.txt")))});
             settle();
             ui.whileMessageShown = nullptr;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dialog);
        activate(viewer);
        const size_t askedBefore = ui.asked.size();
        Seen during;
        row.run(during);
        ASSERT_TRUE(during.ran);
        // The only request made during the dialog is the dialog itself; the viewer is still open
        // and nothing quit.
        EXPECT_EQ(during.asked, askedBefore + 1) << "only the dialog itself was asked";
        EXPECT_EQ(during.viewers, 1);
        EXPECT_TRUE(during.viewerOpen);
        EXPECT_EQ(during.exits, 0);
        // Lets queued events run once the dialog has closed, so a command delayed until then would
        // also show up in the next check.
        settle();
        EXPECT_EQ(ui.asked.size(), askedBefore + 1) << "nothing started once it closed either";
    }
    ASSERT_FALSE(viewer.isNull());
    EXPECT_TRUE(viewer->hasChanged) << "the unsaved edit is still there";

    // With no dialog up, the keys work again.
    activate(viewer);
    const int dialogsBefore = ui.count(QStringLiteral("dialog"));
    // Rejects the dialog that the same key now opens, counting it as one more dialog.
    ui.dialogScripts.push_back([](QDialog&) { return int(QDialog::Rejected); });
    QTest::keyClick(viewer.data(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.count(QStringLiteral("dialog")), dialogsBefore + 1);
}

// The worst case: the viewer's Save As format dialog is up and the viewer is closed under it
// (Ctrl+W reaching it, or a close from elsewhere). The viewer stays, with its edit, until the
// dialog has returned; then it closes the usual way, asking about the edit.
TEST_F(MenuTest, AViewerIsNotClosedUnderItsOwnDialog)
{
    openViewers({QStringLiteral("edited.png")});
    QPointer<prevWin> viewer = globals::openPrevWins[0];
    viewer->hasChanged = true;
    activate(viewer);
    bool openDuring = false;
    ui.dialogScripts.push_back([&](QDialog& dialog) {
        // The dialog must be parented to the viewer it works for.
        EXPECT_EQ(dialog.parentWidget(), viewer.data());
        viewer->activateWindow();
        QTest::keyClick(viewer.data(), Qt::Key_W, Qt::ControlModifier);
        // close() is refused while the dialog is up; flushing deferred deletes then shows no
        // deletion was scheduled either.
        EXPECT_FALSE(viewer->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        openDuring = viewer && viewer->isVisible();
        return int(QDialog::Rejected);
    });
    Menu::instance().dispatch(QStringLiteral("FileSaveAs"));
    EXPECT_TRUE(openDuring);
    ASSERT_FALSE(viewer.isNull());
    EXPECT_TRUE(viewer->hasChanged);
    EXPECT_TRUE(ui.messages.empty()) << "no question was asked inside the dialog";

    // Cancel answers the close question, so the viewer stays after Ctrl+W and exactly one question
    // is asked.
    ui.messageAnswers.push_back(MessageButton::Cancel);
    activate(viewer);
    QTest::keyClick(viewer.data(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(ui.messages.size(), size_t(1));
    EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("Do you want to save changes")));
    EXPECT_FALSE(viewer.isNull());
}

// Viewer X has an edit and viewer Y the keys; X's close question is answered "Don't Save".
// Given the keyboard focus while the question blocked it, Y was never made the active window:
// the menus and keys still follow Y once the question has gone.
TEST_F(MenuTest, MenusFollowTheWindowWithTheKeysOnceAQuestionCloses)
{
    openViewers({QStringLiteral("x.png"), QStringLiteral("y.png")});
    QPointer<prevWin> x = globals::openPrevWins[0];
    QPointer<prevWin> y = globals::openPrevWins[1];
    x->hasChanged = true;
    activate(x);
    QWidget question;
    ui.whileMessageShown = [&](const MessageRequest&) {
        // As a real question does: it takes the keys and leaves no window active as it goes.
        activate(&question);
        question.hide();
    };
    // Alternate is the "Don't Save" answer, so x closes without saving.
    ui.messageAnswers.push_back(MessageButton::Alternate);
    QTest::keyClick(x.data(), Qt::Key_W, Qt::ControlModifier);
    ui.whileMessageShown = nullptr;
    settle();
    ASSERT_TRUE(x.isNull() || !x->isVisible());
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    // The keys reach Y, and the commands its menus offer work at once.
    const int dialogsBefore = ui.count(QStringLiteral("dialog"));
    ui.dialogScripts.push_back([](QDialog&) { return int(QDialog::Rejected); });
    // The key goes to y while no window is active; the Save As dialog opening and y becoming
    // active show the keys and menus follow y.
    QTest::keyClick(y.data(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.count(QStringLiteral("dialog")), dialogsBefore + 1);
    EXPECT_EQ(QApplication::activeWindow(), y.data());
    for (QAction* item : {FileClose(), FileSave2(), FileSaveAs(), FileSave(), FilePageSetup(), FilePrint()})
        EXPECT_TRUE(item->isEnabled()) << Menu::itemName(item).toStdString();
    // y has no edit, so Ctrl+W closes it without a question.
    QTest::keyClick(y.data(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(y.isNull() || !y->isVisible());
}
