#include "shell/Menu.h"

#include "platform/runtime/ModalUi.h"
#include "shell/WorkBehindSheet.h"

#include <QAction>
#include <QApplication>
#include <QScopedValueRollback>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace kelvara {

namespace {

const char kAutoEnable[] = "kelvaraAutoEnable";
const char kNoneOpen[] = "None Open";

// The items that a focused text field works on itself.
bool isEditItem(const QString& name)
{
    return name == QLatin1String("EditUndo") || name == QLatin1String("EditCut") ||
           name == QLatin1String("EditCopy") || name == QLatin1String("EditPaste") ||
           name == QLatin1String("EditClear") || name == QLatin1String("EditSelectAll");
}

QKeySequence command(Qt::Key key, Qt::KeyboardModifiers extra = Qt::NoModifier)
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, key));
}

QString escapeMnemonic(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString unescapeMnemonic(QString text)
{
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

bool clipboardHasText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !clipboard->text().isEmpty();
}

} // namespace

Menu& Menu::instance()
{
    // Lives as long as the program: the menus are shared by windows that come and go, and
    // widgets must not outlive the application object in a static destructor.
    static Menu* menu = new Menu;
    return *menu;
}

Menu::Menu()
{
    QMenu* kelvara = addMenu(QStringLiteral("Kelvara"));
    QMenu* file = addMenu(QStringLiteral("File"));
    QMenu* edit = addMenu(QStringLiteral("Edit"));
    QMenu* image = addMenu(QStringLiteral("Image"));
    windowMenu_ = addMenu(QStringLiteral("Window"));
    windowMenu_->setObjectName(QStringLiteral("WindowMenu"));

    addItem(file, QStringLiteral("FileOpen"), QStringLiteral("Open"), true)->setShortcut(command(Qt::Key_O));
    addItem(file, QStringLiteral("FileClose"), QStringLiteral("Close"), false)->setShortcut(command(Qt::Key_W));
    addItem(file, QStringLiteral("FileSave2"), QStringLiteral("Save"), false)->setShortcut(command(Qt::Key_S));
    addItem(file, QStringLiteral("FileSaveAs"), QStringLiteral("Save As"), true)
        ->setShortcut(command(Qt::Key_S, Qt::ShiftModifier));
    addSeparator(file);
    addItem(file, QStringLiteral("FileSave"), QStringLiteral("Export Picture..."), false);
    addItem(file, QStringLiteral("FileConvertImage"), QStringLiteral("Convert Image"), true);
    addSeparator(file);
    addItem(file, QStringLiteral("FilePageSetup"), QStringLiteral("Page Setup..."), true);
    addItem(file, QStringLiteral("FilePrint"), QStringLiteral("Print..."), true)->setShortcut(command(Qt::Key_P));

    addItem(edit, QStringLiteral("EditUndo"), QStringLiteral("Undo"), false)->setShortcut(command(Qt::Key_Z));
    addSeparator(edit);
    addItem(edit, QStringLiteral("EditCut"), QStringLiteral("Cut"), false)->setShortcut(command(Qt::Key_X));
    addItem(edit, QStringLiteral("EditCopy"), QStringLiteral("Copy"), false)->setShortcut(command(Qt::Key_C));
    addItem(edit, QStringLiteral("EditPaste"), QStringLiteral("Paste"), false)->setShortcut(command(Qt::Key_V));
    addItem(edit, QStringLiteral("EditClear"), QStringLiteral("Clear"), false);
    addSeparator(edit);
    addItem(edit, QStringLiteral("EditSelectAll"), QStringLiteral("Select All"), false)
        ->setShortcut(command(Qt::Key_A));
    addItem(edit, QStringLiteral("EditUnmarkAll"), QStringLiteral("Unmark All"), false)
        ->setShortcut(command(Qt::Key_U));

    QMenu* flip = new QMenu(QStringLiteral("Flip"));
    QAction* flipItem = image->addMenu(flip);
    flipItem->setObjectName(QStringLiteral("ImageFlip"));
    flipItem->setProperty(kAutoEnable, false);
    items_.push_back(flipItem);
    addItem(flip, QStringLiteral("FlipFlipVerticaly"), QStringLiteral("Flip Vertical"), false);
    addItem(flip, QStringLiteral("FlipFlipHorizontal"), QStringLiteral("Flip Horizontal"), false);
    QMenu* rotate = new QMenu(QStringLiteral("Rotate"));
    QAction* rotateItem = image->addMenu(rotate);
    rotateItem->setObjectName(QStringLiteral("ImageRotate"));
    rotateItem->setProperty(kAutoEnable, false);
    items_.push_back(rotateItem);
    addItem(rotate, QStringLiteral("RotateRotateCW"), QStringLiteral("Rotate 90° CW"), false);
    addItem(rotate, QStringLiteral("RotateRotateCCW"), QStringLiteral("Rotate 90° CCW"), false);
    addItem(rotate, QStringLiteral("RotateRotate180deg"), QStringLiteral("Rotate 180°"), false);
    addItem(image, QStringLiteral("ImageImageSize"), QStringLiteral("Image Size..."), true);
    addItem(image, QStringLiteral("ImageCrop"), QStringLiteral("Crop"), true)->setCheckable(true);
    addSeparator(image);
    // Zoom In answers both Ctrl++ and Ctrl+= (the plus sign needs Shift on most keyboards).
    addItem(image, QStringLiteral("ImageZoomIn"), QStringLiteral("Zoom In"), true)
        ->setShortcuts({command(Qt::Key_Plus), command(Qt::Key_Equal)});
    addItem(image, QStringLiteral("ImageZoomOut"), QStringLiteral("Zoom Out"), true)
        ->setShortcut(command(Qt::Key_Minus));
    addSeparator(image);
    addItem(image, QStringLiteral("ImageFullscreen"), QStringLiteral("Full Screen"), true)
        ->setShortcut(command(Qt::Key_F));

    QAction* browser = addItem(windowMenu_, QStringLiteral("WindowBrowser"), QStringLiteral("Browser"), true);
    browser->setShortcut(command(Qt::Key_0));
    browser->setCheckable(true);
    addSeparator(windowMenu_);
    QAction* entry0 = new QAction(QString::fromLatin1(kNoneOpen), this);
    entry0->setObjectName(QStringLiteral("WindowItem"));
    entry0->setProperty(kAutoEnable, true);
    entry0->setCheckable(true);
    windowMenu_->addAction(entry0);
    windowItems_.push_back(entry0);
    connectItem(entry0, true);
    windowMenuEnd_ = windowMenu_->addSeparator();

    addItem(kelvara, QStringLiteral("AppleAboutKelvara"), QStringLiteral("About Kelvara..."), false);
    addItem(kelvara, QStringLiteral("ApplePreferences"), QStringLiteral("Preferences..."), false)
        ->setShortcut(command(Qt::Key_Comma));
    addSeparator(kelvara);
    QAction* quit = addItem(kelvara, QStringLiteral("FileQuit"), QStringLiteral("Quit"), true);
    quit->setShortcut(command(Qt::Key_Q));

    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { update(); });
    setWorkMenus({[this] { update(); }, [this](const QKeyEvent& key) { return takeHeldKey(key); }});
}

QMenu* Menu::addMenu(const QString& title)
{
    auto* menu = new QMenu(title);
    connect(menu, &QMenu::aboutToShow, this, &Menu::update);
    menus_.push_back(menu);
    return menu;
}

QAction* Menu::addItem(QMenu* menu, const QString& name, const QString& text, bool autoEnable)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setProperty(kAutoEnable, autoEnable);
    // The shortcuts work in every window, also those without a menu bar of their own.
    action->setShortcutContext(Qt::ApplicationShortcut);
    menu->addAction(action);
    items_.push_back(action);
    connectItem(action, false);
    return action;
}

void Menu::addSeparator(QMenu* menu)
{
    menu->addSeparator();
}

void Menu::connectItem(QAction* action, bool windowItem)
{
    connect(action, &QAction::triggered, this, [this, action, windowItem] {
        if (windowItem) {
            const auto at = std::find(windowItems_.begin(), windowItems_.end(), action);
            dispatch(QStringLiteral("WindowItem"), int(at - windowItems_.begin()));
            return;
        }
        dispatch(action->objectName());
    });
}

QMenuBar* Menu::makeMenuBar(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    // One bar in the window, not the desktop's global menu: the shared menus live in many bars.
    bar->setNativeMenuBar(false);
    for (QMenu* menu : menus_)
        bar->addMenu(menu);
    return bar;
}

QAction* Menu::item(const QString& name) const
{
    for (QAction* action : items_) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

bool Menu::autoEnable(const QAction* item)
{
    return item && item->property(kAutoEnable).toBool();
}

QString Menu::itemName(const QAction* item)
{
    return item ? item->objectName() : QString();
}

QAction* Menu::WindowItem(int index) const
{
    if (index < 0 || index >= int(windowItems_.size()))
        return nullptr;
    return windowItems_[size_t(index)];
}

QAction* Menu::addWindowItem()
{
    auto* entry = new QAction(QString::fromLatin1(kNoneOpen), this);
    entry->setObjectName(QStringLiteral("WindowItem"));
    entry->setProperty(kAutoEnable, true);
    entry->setCheckable(true);
    windowMenu_->insertAction(windowMenuEnd_, entry);
    windowItems_.push_back(entry);
    connectItem(entry, true);
    return entry;
}

void Menu::closeLastWindowItem()
{
    if (windowItems_.size() <= 1)
        return;
    QAction* last = windowItems_.back();
    windowItems_.pop_back();
    windowMenu_->removeAction(last);
    last->deleteLater();
}

MenuHandler* Menu::frontHandler()
{
    // A sheet or dialog on a window is served by the window it belongs to.
    for (QWidget* window = QApplication::activeWindow(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (auto* handler = dynamic_cast<MenuHandler*>(window))
            return handler;
    }
    return nullptr;
}

void Menu::update()
{
    if (updating_)
        return;
    // Cleared however the update ends: a failed one must not freeze the menus for good.
    const QScopedValueRollback updating(updating_, true);
    MenuHandler* front = frontHandler();
    // Work behind the front window's sheet: its own items are off until the work has landed
    // (a command of it would be dropped), the application's stay on.
    const bool frontBusy = front && workUnderWayOn(QApplication::activeWindow());
    auto handled = [&](const QString& name) {
        if (front && front->handlesMenuItem(name))
            return !frontBusy;
        return application_ && application_->handlesMenuItem(name);
    };
    // While a dialog waits for the user, a key that reaches a window behind it (the window
    // system may give that window the focus) starts nothing there: only a text field's editing.
    const bool waiting = modalUi().modalUp();
    // The focus goes back to a window before the dialog's call returns: once no dialog waits,
    // the menus are renewed for whichever window has the keys then.
    static const char renew = 0;
    if (waiting)
        modalUi().whenNoModal(this, [this] { update(); }, &renew);
    for (QAction* action : items_) {
        const QString name = action->objectName();
        if (name == QLatin1String("FileQuit"))
            continue;
        action->setEnabled(!waiting && autoEnable(action) && handled(name));
    }
    for (QAction* entry : windowItems_)
        entry->setEnabled(!waiting && handled(QStringLiteral("WindowItem")));
    if (front && !waiting && !frontBusy)
        front->EnableMenuItems();
    if (application_ && !waiting)
        application_->EnableMenuItems();
    if (frontBusy) {
        for (QAction* action : items_) {
            if (front->handlesMenuItem(action->objectName()))
                action->setEnabled(false);
        }
        return;
    }
    updateEditItems(QApplication::focusWidget());
}

void Menu::updateEditItems(QWidget* focus)
{
    auto set = [this](const char* name, bool on) {
        if (QAction* action = item(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        const bool writable = !line->isReadOnly();
        set("EditUndo", writable && line->isUndoAvailable());
        set("EditCut", writable && line->hasSelectedText());
        set("EditCopy", line->hasSelectedText() && line->echoMode() == QLineEdit::Normal);
        set("EditPaste", writable && clipboardHasText());
        set("EditClear", writable && line->hasSelectedText());
        set("EditSelectAll", !line->text().isEmpty());
        return;
    }
    auto* text = qobject_cast<QTextEdit*>(focus);
    auto* plain = qobject_cast<QPlainTextEdit*>(focus);
    if (!text && !plain)
        return;
    const bool writable = text ? !text->isReadOnly() : !plain->isReadOnly();
    const bool selection = text ? text->textCursor().hasSelection() : plain->textCursor().hasSelection();
    const bool undo = text ? text->document()->isUndoAvailable() : plain->document()->isUndoAvailable();
    const bool empty = text ? text->document()->isEmpty() : plain->document()->isEmpty();
    set("EditUndo", writable && undo);
    set("EditCut", writable && selection);
    set("EditCopy", selection);
    set("EditPaste", writable && clipboardHasText());
    set("EditClear", writable && selection);
    set("EditSelectAll", !empty);
}

bool Menu::editTextField(QWidget* focus, const QString& name)
{
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        if (name == QLatin1String("EditUndo"))
            line->undo();
        else if (name == QLatin1String("EditCut"))
            line->cut();
        else if (name == QLatin1String("EditCopy"))
            line->copy();
        else if (name == QLatin1String("EditPaste"))
            line->paste();
        else if (name == QLatin1String("EditClear"))
            line->del();
        else
            line->selectAll();
        return true;
    }
    auto* text = qobject_cast<QTextEdit*>(focus);
    auto* plain = qobject_cast<QPlainTextEdit*>(focus);
    if (!text && !plain)
        return false;
    if (name == QLatin1String("EditUndo"))
        text ? text->undo() : plain->undo();
    else if (name == QLatin1String("EditCut"))
        text ? text->cut() : plain->cut();
    else if (name == QLatin1String("EditCopy"))
        text ? text->copy() : plain->copy();
    else if (name == QLatin1String("EditPaste"))
        text ? text->paste() : plain->paste();
    else if (name == QLatin1String("EditClear")) {
        QTextCursor cursor = text ? text->textCursor() : plain->textCursor();
        cursor.removeSelectedText();
        text ? text->setTextCursor(cursor) : plain->setTextCursor(cursor);
    } else
        text ? text->selectAll() : plain->selectAll();
    return true;
}

void Menu::dispatch(const QString& name, int index)
{
    if (isEditItem(name) && editTextField(QApplication::focusWidget(), name)) {
        update();
        return;
    }
    // A command run inside a dialog's loop could close the window the dialog belongs to, or
    // open the same dialog inside itself.
    if (modalUi().modalUp())
        return;
    if (name == QLatin1String("FileQuit")) {
        if (application_)
            application_->MenuAction(name, index);
        return;
    }
    MenuHandler* front = frontHandler();
    if (front && front->handlesMenuItem(name)) {
        // Work behind the window's sheet may be moving the pixels its commands read: none runs
        // until that work has landed, and the user hears that this one did not. The
        // application's commands touch no window's pixels.
        if (workUnderWayOn(QApplication::activeWindow()))
            modalUi().beep();
        else
            front->MenuAction(name, index);
    } else if (application_ && application_->handlesMenuItem(name))
        application_->MenuAction(name, index);
    update();
}

bool Menu::takeHeldKey(const QKeyEvent& key)
{
    update();
    MenuHandler* front = frontHandler();
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const auto pressed = Qt::Key(key.key());
    // As the shortcuts match: Ctrl++ is typed with Shift on most keyboards; a letter with
    // Shift is another key.
    std::vector<QKeySequence> typed{QKeySequence(QKeyCombination(modifiers, pressed))};
    if (modifiers.testFlag(Qt::ShiftModifier) && !(pressed >= Qt::Key_A && pressed <= Qt::Key_Z))
        typed.emplace_back(QKeyCombination(modifiers & ~Qt::ShiftModifier, pressed));
    for (const QKeySequence& sequence : typed) {
        for (QAction* action : items_) {
            const QString name = action->objectName();
            // Only what goes to the application: the window the key came from is busy.
            const bool application = name == QLatin1String("FileQuit") ||
                                     (application_ && application_->handlesMenuItem(name) &&
                                      !(front && front->handlesMenuItem(name)));
            if (application && action->isEnabled() && action->shortcuts().contains(sequence)) {
                action->trigger();
                return true;
            }
        }
    }
    return false;
}

void Menu::takeKeysFrom(QWidget* window)
{
    // A window given the keyboard focus while a dialog blocked it is not made the active one
    // once the dialog has gone (the window system told of it while it could not take it), yet
    // the keys and clicks reach it: it becomes the front window, whose menus and shortcuts work.
    if (QApplication::activeWindow() || modalUi().modalUp() || QApplication::activeModalWidget() ||
        window->windowType() == Qt::Popup || !window->isVisible())
        return;
    QApplication::setActiveWindow(window);
}

bool Menu::eventFilter(QObject* watched, QEvent* event)
{
    // The enabled states are renewed before a shortcut is looked up, so that a key never
    // runs an item that the current state disables.
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::MouseButtonPress) && watched->isWidgetType())
        takeKeysFrom(static_cast<QWidget*>(watched)->window());
    if (type == QEvent::ShortcutOverride && watched->isWidgetType())
        update();
    return QObject::eventFilter(watched, event);
}

namespace {
QAction* named(const char* name)
{
    return Menu::instance().item(QString::fromLatin1(name));
}
} // namespace

QAction* FileOpen() { return named("FileOpen"); }
QAction* FileClose() { return named("FileClose"); }
QAction* FileSave2() { return named("FileSave2"); }
QAction* FileSaveAs() { return named("FileSaveAs"); }
QAction* FileSave() { return named("FileSave"); }
QAction* FileConvertImage() { return named("FileConvertImage"); }
QAction* FilePageSetup() { return named("FilePageSetup"); }
QAction* FilePrint() { return named("FilePrint"); }
QAction* EditSelectAll() { return named("EditSelectAll"); }
QAction* EditUnmarkAll() { return named("EditUnmarkAll"); }
QAction* ImageFlip() { return named("ImageFlip"); }
QAction* FlipFlipVerticaly() { return named("FlipFlipVerticaly"); }
QAction* FlipFlipHorizontal() { return named("FlipFlipHorizontal"); }
QAction* ImageRotate() { return named("ImageRotate"); }
QAction* RotateRotateCW() { return named("RotateRotateCW"); }
QAction* RotateRotateCCW() { return named("RotateRotateCCW"); }
QAction* RotateRotate180deg() { return named("RotateRotate180deg"); }
QAction* ImageImageSize() { return named("ImageImageSize"); }
QAction* ImageCrop() { return named("ImageCrop"); }
QAction* ImageZoomIn() { return named("ImageZoomIn"); }
QAction* ImageZoomOut() { return named("ImageZoomOut"); }
QAction* ImageFullscreen() { return named("ImageFullscreen"); }
QAction* WindowBrowser() { return named("WindowBrowser"); }
QAction* WindowItem(int index) { return Menu::instance().WindowItem(index); }
QAction* AppleAboutKelvara() { return named("AppleAboutKelvara"); }
QAction* ApplePreferences() { return named("ApplePreferences"); }

QString windowItemText(int index)
{
    QAction* entry = WindowItem(index);
    return entry ? unescapeMnemonic(entry->text()) : QString();
}

void setWindowItemText(int index, const QString& text)
{
    if (QAction* entry = WindowItem(index))
        entry->setText(escapeMnemonic(text));
}

} // namespace kelvara
