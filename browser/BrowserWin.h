#pragma once

#include "browser/BrowserCells.h"
#include "browser/DragListBox.h"
#include "browser/FileMoves.h"
#include "browser/GridCanvas.h"
#include "browser/ImgItem.h"
#include "browser/InfoTags.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/Mailbox.h"
#include "shell/Menu.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QComboBox;
class QCursor;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara {

namespace ContextMenus {
enum class Action;
}

class BusyArrows;
class CameraWatcher;
class Splitter;
class ProgressJob;
class fartThread;

// The main window: a toolbar, the folder list, the splitter, the grid of thumbnail cells with
// its scroll bar, and a status bar. There is at most one; instance() makes it when none is open.
// The cells, the folder loads and the thumbnails live in BrowserCells; the window shows them.
class BrowserWin : public QMainWindow, public MenuHandler, private BrowserCells::View {
    Q_OBJECT
public:
    // The open browser, or a fresh one (shown by those who want it shown).
    static BrowserWin* instance();
    // The open browser, or none; for readers that must not make one.
    static BrowserWin* existing();
    // How the browser opens a picture for viewing (the application installs it).
    static void setOpenImage(std::function<bool(const QString&)> open);
    // Opens a picture for viewing the way the application installed; false when it did not.
    static bool openImage(const QString& file);

    ~BrowserWin() override;

    // What the grid shows: its cells, counted from 1 to bilder(), and the folder loads.
    BrowserCells& cells() { return *cells_; }
    int bilder() const { return cells_->bilder(); }
    ImgItem& pic(int i) { return cells_->pic(i); }
    const QString& currentFolder() const { return cells_->currentFolder(); }
    int pictureCount() const { return cells_->pictureCount(); }
    int folderCount() const { return cells_->folderCount(); }
    // The current cell, 0 for none.
    int lastSelPic() const { return lastSelPic_; }
    // The cell whose information tag is due or shown, 0 for none.
    int currentHelp() const { return currentHelp_; }

    // Lays the grid out (the name hides QWidget::update on purpose: call that one explicitly).
    void update();
    void updateBackdrop();
    void refrp();
    void init();
    // Makes the thumbnails of the cells on screen that have none yet.
    void ShowEm();

    void openfolder(const QString& folder);
    void Listfolder(const QString& folder);
    void ClearUp();
    void addOnePicture(const QString& file, const QImage& picture);
    void SaveMarked(const QString& folder);
    void setMark(int n);

    // Selection: the cells' flags, the current cell, and their frames' repaint.
    void deselectAll(int keep);
    int checkSelection();
    void refreshSelected(int k);
    void scrollToPic(int k);
    // The rename field over a cell's name label.
    bool setName();
    void disableNameField();
    // After an item moved: every folder-list row of the old path shows the new one.
    void retargetListRows(const QString& oldPath, const QString& newPath, const QString& newName);
    // After a viewer saved its picture under a new name: the folder list's top rows of the
    // old file show the new one.
    void retargetTopRows(const QString& oldPath, const QString& newPath);
    // Drag and drop, the moves it makes and the contextual-menu cursor (DragAndDrop.cpp).
    // moveFile moves an item into a folder under a free name; the shown folder follows it.
    FileMoves::Result moveFile(const QString& item, const QString& destination);
    void ListBox1_DragRow(QTreeWidgetItem* row);
    void ListBox1_DropedOnRow(const RowDrop& drop);
    void Canvas1_MouseMove(int x, int y, Qt::MouseButtons buttons);
    void Canvas1_DropObject(const QStringList& items);
    void controlTimer_Action();
    // The cursor shown while Meta is held over the grid or the folder list.
    static void setContextCursor(const QCursor& cursor);
    // The contextual menus: kind 1 the selected cells' form, 2 the shown folder's (grid);
    // 1 a picture's form, 2 a folder's (folder list). Their rows come with the file commands.
    void makeCont1(int kind);
    void makeCont2(int kind);
    void ContextualMenu1_Action(const QString& item);
    void ContextualMenu2_Action(const QString& item);
    void openSelectedImgs();
    // The editor gets the file, or with none the selected picture cells' files.
    void openPicWithApp(const QString& file = QString());
    void revealIt();
    void getDesc();
    void deleteFiles();
    // The information tags of the cells (InfoTags.cpp).
    void pic_MouseEnter(int index);
    void pic_MouseMove(int index, int x, int y);
    void pic_MouseExit(int index);
    void helpTimer_Action();
    QString getInfoFromFile(const QString& f);
    // Tag reads started and not landed yet (a dropped result lands too).
    int infoTagReadsInFlight() const { return infoTagReads_; }
    bool EditSelectAll_Action();
    bool EditUnmarkAll_Action();
    bool FileClose_Action();
    // The current cell's picture full screen, when that cell is selected.
    void showFullScreen();

    // The menu items the browser enables and handles.
    bool handlesMenuItem(const QString& name) const override;
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;
    // The commands MenuAction runs, by menu item name.
    using MenuCommand = void (*)(BrowserWin&);
    static const QHash<QString, MenuCommand>& menuCommands();

    // The design size of the content area.
    static constexpr int kDesignWidth = 735;
    static constexpr int kDesignHeight = 405;

signals:
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrowserWin();
    void makeControls();
    void connectControls();
    void connectInfoTags();
    void open();
    void updateScrollbar(int rows, int cellHeight);
    void ScrollBar1_ValueChanged(int value);
    void pic_Clicked(int index, Qt::KeyboardModifiers mods);
    void pic_DoubleClicked(int index);
    void Canvas1_MouseDown(QMouseEvent* event);
    void Canvas1_KeyDown(QKeyEvent* event);
    void moveTo(int k);
    void openNameField(int k);
    void popUp(QMenu* menu);
    void setUpDragAndDrop();
    void startCellsDrag();
    void dropRow(const RowDrop& drop);
    void dropCells(const RowDrop& drop);
    // After the cells changed under a move or the trash: counts, layout and the thumbnails of
    // the cells that came onto the screen.
    void cellsRearranged();
    // After `item` moved to `newPath`: its cells and rows go, or the shown folder follows it.
    void itemMoved(const QString& item, const QString& newPath, bool shownFolderMoved);
    // The files of the selected cells in cell order, folders only when asked for.
    QStringList selectedFiles(bool withFolders);
    void ListBox1_Open();
    void ListBox1_ExpandRow(QTreeWidgetItem* row);
    void ListBox1_CellClick(QTreeWidgetItem* row);
    void ListBox1_DoubleClick(QTreeWidgetItem* row);
    void PopupMenu1_Change(int index);
    void BevelButton1_Action();
    // Shows the batch window or a dialog of the action, made when none is open, and hands it
    // `folder` as its source unless none is given; false for an action that is no hand-off.
    bool handOver(ContextMenus::Action action, const QString& folder);
    void Splitter1_Move();
    void carbonEvents1_MouseWheelMoved(int units);
    void Resized();
    // "Save Selected Images": the selected pictures' files, as they are when it starts.
    void fartThread2_Run();

    // What the cells tell the window.
    void showProgress(ProgressJob& progress) override;
    GridGeometry::Range firstScreen(int count) const override;
    void cellChanged(int i) override;
    void cellsCleared() override;
    void cellRemoved(int i) override;
    void loadEnded() override;
    void countsChanged(int pictures, int folders) override;
    void producingChanged(bool producing) override;

    int lastl = 0;
    bool selecting = false;
    int bLeft = 0;
    int bTop = 0;
    int bLastX = 0;
    int bLastY = 0;
    bool drag = false;
    bool listboxdrag = false;
    int lastSelPic_ = 0;
    int currentHelp_ = 0;
    bool updateCanvas = false;
    bool editingName = false;
    int editNameIndex = 0;

    // Controls, by their designer names.
    GridCanvas* Canvas1 = nullptr;
    QFrame* Placard3 = nullptr;
    QToolButton* BevelButton2 = nullptr; // "Batch"
    QToolButton* BevelButton3 = nullptr; // "Image Index"
    QToolButton* BevelButton7 = nullptr; // "Web Gallery"
    QToolButton* BevelButton6 = nullptr; // "Slide Show"
    QToolButton* BevelButton4 = nullptr; // "Import"
    QToolButton* BevelButton1 = nullptr; // up one folder
    QComboBox* PopupMenu1 = nullptr;      // the path popup
    DragListBox* ListBox1 = nullptr;      // the folder list
    QMenu* ContextualMenu1 = nullptr;     // the grid's
    QMenu* ContextualMenu2 = nullptr;     // the folder list's
    QScrollBar* ScrollBar1 = nullptr;
    QFrame* Placard1 = nullptr; // the status bar
    QLabel* infotext = nullptr;
    Splitter* Splitter1 = nullptr;
    BusyArrows* ChasingArrows1 = nullptr;
    QLineEdit* nameField = nullptr;
    QTimer* controlTimer = nullptr;
    QTimer* helpTimer = nullptr;
    fartThread* fartThread2 = nullptr;

    std::unique_ptr<BrowserCells> cells_;
    InfoTagRest infoTagRest_;
    // The tag's text is read on a worker and handed back here.
    void readInfoTag(const QString& file);
    // What decides whether the tag of `file` may show now.
    InfoTagScene infoTagScene(const QString& file);
    bool infoTagStillDue(const QString& file);
    std::shared_ptr<DecodePool::Batch> infoTagBatch_ = DecodePool::awaited().newBatch(DecodePool::Precedence::User);
    Mailbox infoTagMail_{this};
    int infoTagReads_ = 0;
    QWidget* content_ = nullptr;
    CameraWatcher* carbonEvents1 = nullptr;
};

} // namespace kelvara
