#pragma once

#include <QObject>
#include <QString>

#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;

namespace kelvara {

// A window (or the application) that takes menu commands. The menu update asks the front
// window first and then the application; a command goes to the front window when it handles
// the item, otherwise to the application.
class MenuHandler {
public:
    virtual ~MenuHandler() = default;
    // Whether this handles the item named `name` (auto-enable items are enabled for it).
    virtual bool handlesMenuItem(const QString& name) const = 0;
    // Enables, disables and checks the items this handles, through the item accessors.
    virtual void EnableMenuItems() {}
    // Runs the handler of an item; `index` is the entry number of a Window-menu entry.
    virtual void MenuAction(const QString& name, int index) = 0;
};

// The one menu bar: every menu item, with its text, shortcut and auto-enable flag, shared by
// the menu bars of all windows; the menu update; the Window-menu entries of the open viewers.
class Menu : public QObject {
    Q_OBJECT
public:
    // The one menu bar, made on first use.
    static Menu& instance();

    // A menu bar for a window, showing the shared menus.
    QMenuBar* makeMenuBar(QWidget* window);
    // The menus in their order, for the windows that build their bars themselves.
    const std::vector<QMenu*>& menus() const { return menus_; }

    // The item of that name, or none.
    QAction* item(const QString& name) const;
    // Whether the item's auto-enable flag is on.
    static bool autoEnable(const QAction* item);
    // The item name of an action ("FileOpen", "WindowItem", ...).
    static QString itemName(const QAction* item);

    // Window-menu entry i, or none.
    QAction* WindowItem(int index) const;
    int windowItemCount() const { return int(windowItems_.size()); }
    // Adds an entry after the last one (its text "None Open"); answers it.
    QAction* addWindowItem();
    // Removes the last entry; entry 0 is never removed.
    void closeLastWindowItem();

    // The application's handler (asked after the front window's).
    void setApplicationHandler(MenuHandler* handler) { application_ = handler; }

    // The menu update: every item disabled, then the auto-enable items of what the front
    // window and the application handle, then their enable steps (and a focused text field's
    // editing items).
    void update();
    // Runs a command as choosing it from the menu does.
    void dispatch(const QString& name, int index = -1);

    // The handler of the front window, or none.
    static MenuHandler* frontHandler();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Menu();
    QMenu* addMenu(const QString& title);
    QAction* addItem(QMenu* menu, const QString& name, const QString& text, bool autoEnable);
    void addSeparator(QMenu* menu);
    void connectItem(QAction* action, bool windowItem);
    void updateEditItems(QWidget* focus);
    void takeKeysFrom(QWidget* window);
    // A command key held back from a busy window: runs the application's item it names.
    bool takeHeldKey(const QKeyEvent& key);
    bool editTextField(QWidget* focus, const QString& name);

    std::vector<QMenu*> menus_;   // the top-level menus in order
    std::vector<QAction*> items_; // every named item
    std::vector<QAction*> windowItems_;
    QMenu* windowMenu_ = nullptr;
    QAction* windowMenuEnd_ = nullptr; // the separator after the last entry
    MenuHandler* application_ = nullptr;
    bool updating_ = false;
};

// The item accessors: the item of that name in the menu bar (none when it has no such item).
QAction* FileOpen();
QAction* FileClose();
QAction* FileSave2();
QAction* FileSaveAs();
QAction* FileSave();
QAction* FileConvertImage();
QAction* FilePageSetup();
QAction* FilePrint();
QAction* EditSelectAll();
QAction* EditUnmarkAll();
QAction* ImageFlip();
QAction* FlipFlipVerticaly();
QAction* FlipFlipHorizontal();
QAction* ImageRotate();
QAction* RotateRotateCW();
QAction* RotateRotateCCW();
QAction* RotateRotate180deg();
QAction* ImageImageSize();
QAction* ImageCrop();
QAction* ImageZoomIn();
QAction* ImageZoomOut();
QAction* ImageFullscreen();
QAction* WindowBrowser();
QAction* WindowItem(int index);
QAction* AppleAboutKelvara();
QAction* ApplePreferences();

// The text of a Window-menu entry as the viewer's title reads ("&" is not a mnemonic), and
// the setter that keeps it so.
QString windowItemText(int index);
void setWindowItemText(int index, const QString& text);

} // namespace kelvara
