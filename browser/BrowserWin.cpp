/*
 * Runs the single browser window: it shows the grid of a folder's cells, handles clicks, keys and
 * renames on them, scrolls them and starts thumbnails for the cells that come on screen. The
 * cells, loads and thumbnails live in a BrowserCells that this window owns. The window serves as
 * that object's View and repaints and lays out when it reports a change. instance() creates the
 * window on demand and installs, once, the hooks through which custom icons, dialog sources and
 * slide shows reach the grid. Closing the window clears the global pointer, so the next instance()
 * makes a fresh browser.
 */
#include "browser/BrowserWin.h"

#include "browser/FileOps.h"
#include "browser/FolderList.h"
#include "browser/FolderListRows.h"
#include "browser/GridGeometry.h"
#include "browser/InPlaceRename.h"
#include "browser/Selection.h"
#include "common/BusyArrows.h"
#include "common/SourceGroup.h"
#include "common/fartThread.h"
#include "import/CameraCheck.h"
#include "import/ImportWin.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"
#include "presentation/slideWin.h"
#include "shell/CustomIcons.h"
#include "shell/ErrorDialogs.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "viewer/ViewerSaving.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>

namespace kelvara {

namespace {

// A QPointer becomes null when the window is deleted; closeEvent nulls it earlier, at close.
QPointer<BrowserWin> g_browser;

// What a fresh custom icon changes in the browser: the cells of its file, or a new cell.
class IconCells : public globals::CustomIconCells {
public:
    // Holds a raw pointer to the browser; a new adapter is made at each call of the hook that
    // hands it out.
    explicit IconCells(BrowserWin* browser) : browser_(browser) {}
    QString currentFolder() const override { return browser_->currentFolder(); }
    int bilder() const override { return browser_->bilder(); }
    QString cellFile(int i) const override { return browser_->pic(i).file; }
    void setCellPicture(int i, const QImage& cellPicture) override
    {
        browser_->cells().setCellPicture(i, cellPicture);
    }
    void setCellName(int i, const QString& name) override
    {
        browser_->cells().setCellName(i, name);
    }
    // Only the cell's path changes here; its picture and name stay as they are.
    void setCellFile(int i, const QString& file) override { browser_->pic(i).file = file; }
    void addOnePicture(const QString& file, const QImage& cellPicture) override
    {
        browser_->addOnePicture(file, cellPicture);
    }

private:
    BrowserWin* browser_;
};

// What the source groups of the batch and presentation dialogs read of the grid.
class GridSourceCells : public SourceCells {
public:
    explicit GridSourceCells(BrowserWin* browser) : browser_(browser) {}
    int pictureCount() const override { return browser_->pictureCount(); }
    int bilder() const override { return browser_->bilder(); }
    QString cellFile(int i) const override { return browser_->pic(i).file; }
    bool cellIsFolder(int i) const override { return browser_->pic(i).folder; }
    int cellMark(int i) const override { return browser_->pic(i).mark; }

private:
    BrowserWin* browser_;
};

} // namespace

// The first call installs three hooks. The custom-icon hook calls instance(), so it creates a
// browser if none exists. The source hook uses existing() and gives null when there is no browser.
// Each call of a hook replaces its static adapter, so the pointer it returns is good only until
// that hook's next call.
BrowserWin* BrowserWin::instance()
{
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        globals::setCustomIconBrowser([]() -> globals::CustomIconCells* {
            static std::unique_ptr<IconCells> cells;
            BrowserWin* browser = BrowserWin::instance();
            cells = std::make_unique<IconCells>(browser);
            return cells.get();
        });
        setSourceCells([]() -> SourceCells* {
            static std::unique_ptr<GridSourceCells> cells;
            BrowserWin* browser = BrowserWin::existing();
            cells = browser ? std::make_unique<GridSourceCells>(browser) : nullptr;
            return cells.get();
        });
        slideWin::setBrowserGrid([]() -> QWidget* { return g_browser ? g_browser->Canvas1 : nullptr; });
    }
    // The window is shown before open() so that open() works on a visible window. WA_DeleteOnClose
    // then frees it when it is closed.
    if (!g_browser) {
        g_browser = new BrowserWin;
        g_browser->show();
        g_browser->open();
    }
    return g_browser;
}

BrowserWin* BrowserWin::existing()
{
    return g_browser;
}

namespace {
// A function-local static, so it is empty until setOpenImage is called; openImage then gives false
// without opening anything.
std::function<bool(const QString&)>& openImageHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}
} // namespace

void BrowserWin::setOpenImage(std::function<bool(const QString&)> open)
{
    openImageHook() = std::move(open);
}

bool BrowserWin::openImage(const QString& file)
{
    return openImageHook() && openImageHook()(file);
}

namespace {

// The grid's cells as the selection rules see them.
class GridCells : public Selection::Cells {
public:
    // Changing a cell's selection through this adapter also repaints that cell's frame.
    explicit GridCells(BrowserWin* browser) : browser_(browser) {}
    int count() const override { return browser_->bilder(); }
    bool isSelected(int i) const override { return browser_->pic(i).selected; }
    void select(int i, bool on) override
    {
        browser_->pic(i).selected = on;
        browser_->refreshSelected(i);
    }

private:
    BrowserWin* browser_;
};

// Either the right button, or Meta with the left button, which is a one-button mouse's contextual
// click.
bool contextualPress(const QMouseEvent* event)
{
    return event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier));
}

} // namespace

// The selecting flag tells Canvas1_MouseDown that the press landed on a cell; that handler reads
// it and then clears it.
void BrowserWin::pic_Clicked(int index, Qt::KeyboardModifiers mods)
{
    currentHelp_ = 0;
    lastSelPic_ = index;
    selecting = true;
    GridCells cells(this);
    // A plain click on an unselected cell deselects the others, closing a rename on the way.
    if (!(mods & (Qt::ShiftModifier | Qt::ControlModifier)) && !pic(index).selected)
        deselectAll(index);
    Selection::click(cells, index, mods);
}

// A folder cell fills the path menu first and then loads the folder; any other cell goes to the
// image opener.
void BrowserWin::pic_DoubleClicked(int index)
{
    currentHelp_ = 0;
    selecting = true;
    const ImgItem cell = pic(index);
    if (cell.folder) {
        Listfolder(cell.file);
        openfolder(cell.file);
    } else {
        openImage(cell.file);
    }
}

// Four cases. A contextual press on a cell shows the cell menu (kind 1). A plain press on empty
// grid deselects everything. A contextual press on empty grid with a folder shown gives kind 1
// when something is selected and kind 2 when nothing is. A plain press on a cell changes nothing
// here.
void BrowserWin::Canvas1_MouseDown(QMouseEvent* event)
{
    Canvas1->setFocus(Qt::MouseFocusReason);
    const bool contextual = contextualPress(event);
    if (selecting && contextual) {
        makeCont1(1);
        popUp(ContextualMenu1);
    } else if (!selecting && !contextual) {
        deselectAll(-1);
    } else if (!selecting && !currentFolder().isEmpty()) {
        makeCont1(checkSelection() > 0 ? 1 : 2);
        popUp(ContextualMenu1);
    }
    // The press point is kept as the start of a possible drag.
    const QPoint at = event->position().toPoint();
    bLastX = at.x();
    bLastY = at.y();
    drag = true;
    selecting = false;
}

// keep is a cell index, or -1 to deselect everything; only -1 forgets the last clicked cell.
void BrowserWin::deselectAll(int keep)
{
    GridCells cells(this);
    Selection::deselectAllBut(cells, keep);
    if (keep == -1)
        lastSelPic_ = 0;
    disableNameField();
}

int BrowserWin::checkSelection()
{
    return Selection::selectedCount(GridCells(this));
}

void BrowserWin::refreshSelected(int k)
{
    // The frame and two more pixels right and below, where its outline's shade falls.
    if (k >= 1 && k <= bilder())
        Canvas1->QWidget::update(Canvas1->frameOnScreen(k).adjusted(0, 0, 2, 2));
}

// Selection::scrollToShow returns no value when the scroll bar need not move; only a value moves
// it.
void BrowserWin::scrollToPic(int k)
{
    if (k < 1 || k > bilder())
        return;
    const int top = GridGeometry::cellRect(k, Canvas1->columns()).top();
    if (auto value = Selection::scrollToShow(top, ScrollBar1->value(), Canvas1->height()))
        ScrollBar1->setValue(*value);
}

// When the window is not active, the key is ignored so that another handler can take it. Otherwise
// Selection::keyDown decides from a snapshot of the grid state, and this switch carries out its
// outcome.
void BrowserWin::Canvas1_KeyDown(QKeyEvent* event)
{
    if (!isActiveWindow()) {
        event->ignore();
        return;
    }
    const Selection::KeyState state{lastSelPic_, bilder(), Canvas1->columns(), checkSelection(), editingName};
    const Selection::KeyOutcome outcome = Selection::keyDown(state, event->key(), event->text(), event->modifiers());
    event->setAccepted(outcome.used);
    using Selection::KeyAction;
    switch (outcome.action) {
    case KeyAction::None:
        break;
    case KeyAction::MoveTo:
        moveTo(outcome.target);
        break;
    case KeyAction::Rename:
        // When the rename fails, the field stays open so the name can be corrected.
        if (setName())
            disableNameField();
        break;
    case KeyAction::OpenRenameField:
        openNameField(outcome.target);
        break;
    case KeyAction::OpenSelected:
        openSelectedImgs();
        break;
    case KeyAction::DeleteSelected:
        deleteFiles();
        break;
    case KeyAction::Layout:
        update();
        break;
    case KeyAction::CloseRenameField:
        disableNameField();
        break;
    case KeyAction::DeselectAll:
        deselectAll(-1);
        break;
    case KeyAction::Mark:
        setMark(outcome.target);
        break;
    }
}

void BrowserWin::moveTo(int k)
{
    deselectAll(-1);
    lastSelPic_ = k;
    pic(k).selected = true;
    refreshSelected(k);
    scrollToPic(k);
}

// update() comes first so that the cell rectangles are laid out before the field is placed. The
// field sits below the thumbnail, is as wide as a cell, and starts with the whole name selected.
void BrowserWin::openNameField(int k)
{
    update();
    editingName = true;
    editNameIndex = k;
    scrollToPic(k);
    const QRect cell = Canvas1->cellOnScreen(k);
    nameField->setGeometry(cell.left(), cell.top() + GridGeometry::kThumbnail, GridGeometry::kCellWidth, 22);
    nameField->setText(pic(k).name);
    nameField->show();
    nameField->raise();
    nameField->setFocus(Qt::OtherFocusReason);
    nameField->selectAll();
}

// Returns true when the field may close. An index out of range or an unchanged name closes it. A
// missing item, an existing name or a refused rename keep it open. Only a completed rename moves
// the cell, the tree rows and the viewers to the new path, in that order.
bool BrowserWin::setName()
{
    const int k = editNameIndex;
    if (k < 1 || k > bilder())
        return true;
    const QString oldPath = pic(k).file;
    const InPlaceRename::Result result = InPlaceRename::rename(oldPath, nameField->text());
    switch (result.outcome) {
    case InPlaceRename::Outcome::NoItem:
        return false;
    case InPlaceRename::Outcome::Unchanged:
        return true;
    case InPlaceRename::Outcome::Exists:
        globals::showError(12);
        return false;
    case InPlaceRename::Outcome::Refused:
        globals::showError(FileOps::unchangedError(oldPath, QString(), 17));
        return false;
    case InPlaceRename::Outcome::Renamed:
        break;
    }
    const QString newName = QFileInfo(result.newPath).fileName();
    // The error dialogs above turn the loop, but a rename does not: cell k is still this cell.
    cells_->moveCell(k, result.newPath);
    retargetListRows(oldPath, result.newPath, newName);
    InPlaceRename::repointViewers(oldPath, result.newPath);
    return true;
}

// Does nothing when the field is already hidden, so deselectAll can call it every time.
void BrowserWin::disableNameField()
{
    if (nameField->isHidden())
        return;
    update();
    editingName = false;
    nameField->hide();
    Canvas1->repaintCell(editNameIndex);
    Canvas1->setFocus(Qt::OtherFocusReason);
}

bool BrowserWin::eventFilter(QObject* watched, QEvent* event)
{
    // The rename field's Return and Escape are the grid's keys.
    if (watched == nameField && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            Canvas1_KeyDown(key);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The cells object gets this window as its View before the controls exist. The canvas is handed
// the cell list only after makeControls has created it, and the signals are connected last.
BrowserWin::BrowserWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("BrowserWin"));
    setWindowTitle(QStringLiteral("Browser"));
    setMenuBar(Menu::instance().makeMenuBar(this));
    cells_ = std::make_unique<BrowserCells>(static_cast<BrowserCells::View&>(*this));
    makeControls();
    Canvas1->showCells(cells_->list());
    connectControls();
}

// Loads and the selected-files copy are stopped, and the info-tag batch is dropped, before the
// members they use go away.
BrowserWin::~BrowserWin()
{
    cells_->stopLoads();
    fartThread2->cancel();
    DecodePool::awaited().drop(infoTagBatch_);
}

// A camera that appears, and the Import button, both open the import window. The check that runs
// later opens it too when a camera is already connected.
void BrowserWin::open()
{
    carbonEvents1 = new CameraWatcher(nullptr, this);
    connect(carbonEvents1, &CameraWatcher::cameraAppeared, this, &ImportWin::showWindow);
    connect(BevelButton4, &QToolButton::clicked, this, &ImportWin::showWindow);
    updateBackdrop();
    globals::CheckForCameraLater(this, [](bool connected) {
        if (connected)
            ImportWin::showWindow();
    });
}

// layoutCells returns the number of rows. bTop follows the scroll, so a scroll of 120 puts it 120
// pixels above the canvas's top.
void BrowserWin::update()
{
    guarded("layout", [this] {
        const int rows = Canvas1->layoutCells();
        bTop = Canvas1->y() - ScrollBar1->value();
        updateScrollbar(rows, GridGeometry::kThumbnail);
    });
}

void BrowserWin::updateScrollbar(int rows, int cellHeight)
{
    ScrollBar1->setMaximum(GridGeometry::scrollMaximum(rows, cellHeight, ScrollBar1->height()));
}

void BrowserWin::updateBackdrop()
{
    if (Canvas1->width() > 0)
        Canvas1->QWidget::update();
}

void BrowserWin::refrp()
{
    Canvas1->repaint();
}

// A new folder starts at the top, with nothing to scroll.
void BrowserWin::init()
{
    ScrollBar1->setValue(0);
    ScrollBar1->setMaximum(0);
    Canvas1->scrollContentTo(0);
    lastl = 0;
}


// Every scroll step asks for the thumbnails of the cells it brings onto the screen.
void BrowserWin::ScrollBar1_ValueChanged(int value)
{
    Canvas1->scrollContentTo(value);
    lastl = value;
    updateCanvas = true;
    ShowEm();
}

// Positive units move the value down, toward the top: 2 units subtract 2 × kWheelStep.
void BrowserWin::carbonEvents1_MouseWheelMoved(int units)
{
    ScrollBar1->setValue(ScrollBar1->value() + units * -GridGeometry::kWheelStep);
}

void BrowserWin::Splitter1_Move()
{
    bLeft = Canvas1->x();
    update();
    updateBackdrop();
    ShowEm();
}

void BrowserWin::Resized()
{
    updateBackdrop();
    update();
    ShowEm();
}

// The rename field is closed first, so it never stays over a cell of another folder. The scroll is
// reset after the load has started.
void BrowserWin::openfolder(const QString& folder)
{
    disableNameField();
    cells_->openfolder(folder);
    init();
    if (!folder.isEmpty())
        QWidget::update();
}

void BrowserWin::Listfolder(const QString& folder)
{
    // Filled by code: no row is chosen by this.
    const QSignalBlocker quiet(PopupMenu1);
    PopupMenu1->clear();
    // For a path that is not a folder, the menu is left empty.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QStringList rows = FolderList::pathRows(folder);
    for (int i = 0; i < rows.size(); ++i)
        PopupMenu1->addItem(rows[i], FolderList::pathOfRow(folder, i));
    // The last row, the folder itself, is shown as the current one.
    PopupMenu1->setCurrentIndex(PopupMenu1->count() - 1);
}

// Example: with 4 rows, choosing index 3 (the shown folder) does nothing, while index 1 opens that
// ancestor.
void BrowserWin::PopupMenu1_Change(int index)
{
    // By index: an upper component may have the shown folder's name.
    if (index < 0 || index >= PopupMenu1->count() - 1)
        return;
    const QString folder = PopupMenu1->itemData(index).toString();
    Listfolder(folder);
    openfolder(folder);
}

void BrowserWin::BevelButton1_Action()
{
    // Listfolder makes the last row current, so currentIndex() - 1 is the parent. With only one
    // row there is nowhere to go up to.
    if (PopupMenu1->count() > 1)
        PopupMenu1_Change(PopupMenu1->currentIndex() - 1);
}

void BrowserWin::ListBox1_Open()
{
    FolderListRows::addTopRows(ListBox1);
}

void BrowserWin::ListBox1_ExpandRow(QTreeWidgetItem* row)
{
    // Read afresh at every expansion, on a worker: the rows come in a moment later. The
    // tree's "*" expands every row under one: their failures make one report.
    FolderListRows::addChildRows(row, globals::reportOncePerAction(2));
}

void BrowserWin::ListBox1_CellClick(QTreeWidgetItem* row)
{
    // Rows with no form get no menu; a folder row gets menu kind 2, any other row kind 1.
    const FolderList::Form form = FolderList::contextForm(row->text(1));
    if (form == FolderList::Form::None)
        return;
    ListBox1->setCurrentItem(row);
    makeCont2(form == FolderList::Form::Folder ? 2 : 1);
    popUp(ContextualMenu2);
}

void BrowserWin::ListBox1_DoubleClick(QTreeWidgetItem* row)
{
    const QString path = row->text(1);
    if (FolderList::opensAsFolder(path)) {
        openfolder(path);
        Listfolder(path);
    } else {
        openImage(path);
    }
}

void BrowserWin::retargetListRows(const QString& oldPath, const QString& newPath, const QString& newName)
{
    FolderListRows::retarget(ListBox1, oldPath, newPath, newName);
}

void BrowserWin::retargetTopRows(const QString& oldPath, const QString& newPath)
{
    // Calls the namespace function of the same name, not the member above.
    kelvara::retargetListRows(ListBox1, oldPath, newPath);
}

void BrowserWin::ClearUp()
{
    disableNameField();
    cells_->ClearUp();
}

void BrowserWin::SaveMarked(const QString& folder)
{
    cells_->SaveMarked(folder);
}

void BrowserWin::ShowEm()
{
    // Only cells on screen, partly shown ones included; each is taken once, then made on the
    // worker pool and shown when it arrives. Only the rows on screen are looked at, so a
    // scroll step in a big folder costs a screenful, not the whole grid.
    const GridGeometry::Range rows = Canvas1->rowsOnScreen();
    for (int i = rows.first; i <= rows.last && i <= bilder(); ++i) {
        if (Canvas1->isOnScreen(i))
            cells_->produce(i);
    }
}

void BrowserWin::addOnePicture(const QString& file, const QImage& picture)
{
    cells_->addOnePicture(file, picture);
    updateBackdrop();
    update();
    ShowEm();
}

void BrowserWin::cellsRearranged()
{
    update();
    updateBackdrop();
    ShowEm();
}

void BrowserWin::showProgress(ProgressJob& progress)
{
    progress.show(this);
}

// Example: if the band ends at a cell whose top is at or below the canvas height, that cell is
// dropped, and the loop continues until a cell's top is inside the canvas or the range is empty.
GridGeometry::Range BrowserWin::firstScreen(int count) const
{
    // The cells ShowEm takes at the top of the grid: those any part of which shows. The band
    // also holds a row only whose selection frames reach into the grid, which it leaves out.
    const int columns = GridGeometry::columns(Canvas1->width());
    GridGeometry::Range range = GridGeometry::cellsInBand(0, Canvas1->height(), columns, count);
    while (range.last >= range.first && GridGeometry::cellRect(range.last, columns).top() >= Canvas1->height())
        --range.last;
    return range;
}

void BrowserWin::cellChanged(int i)
{
    Canvas1->repaintCell(i);
}

// The grid is empty, so the remembered scroll position goes back to 0.
void BrowserWin::cellsCleared()
{
    Canvas1->cellsRemoved();
    lastl = 0;
}

void BrowserWin::cellRemoved(int)
{
    Canvas1->cellsRemoved();
}

void BrowserWin::loadEnded()
{
    update();
    ShowEm();
    QWidget::update();
}

void BrowserWin::countsChanged(int pictures, int folders)
{
    // Example: 5 pictures and 2 folders read "7 Objects, 5 Images and 2 Folders."
    infotext->setText(QStringLiteral("%1 Objects, %2 Images and %3 Folders.").arg(folders + pictures).arg(pictures).arg(folders));
}

void BrowserWin::producingChanged(bool producing)
{
    ChasingArrows1->setVisible(producing);
}

// Only selected pictures get the mark; folders are skipped. markChanged flags each cell for the
// later writing of marks.
void BrowserWin::setMark(int n)
{
    for (int i = 1; i <= bilder(); ++i) {
        ImgItem& cell = pic(i);
        if (cell.selected && !cell.folder) {
            cell.mark = n;
            cell.markChanged = true;
            Canvas1->repaintCell(i);
        }
    }
}

bool BrowserWin::EditSelectAll_Action()
{
    for (int i = 1; i <= bilder(); ++i)
        pic(i).selected = true;
    refrp();
    return false;
}

// Unlike setMark, this clears every cell, folders included.
bool BrowserWin::EditUnmarkAll_Action()
{
    for (int i = 1; i <= bilder(); ++i) {
        pic(i).mark = 0;
        pic(i).markChanged = true;
    }
    updateBackdrop();
    return false;
}

bool BrowserWin::FileClose_Action()
{
    close();
    return false;
}

// The loads are stopped first, and then the shown folder's marks are written.
void BrowserWin::closeEvent(QCloseEvent* event)
{
    cells_->stopLoads();
    SaveMarked(currentFolder());
    event->accept();
    // Closed is gone: the next reference makes a fresh browser, even before this one is deleted.
    if (g_browser == this)
        g_browser = nullptr;
}

// Built once, at first use. MenuAction gets an empty function for an unknown name and then does
// nothing.
const QHash<QString, BrowserWin::MenuCommand>& BrowserWin::menuCommands()
{
    static const QHash<QString, MenuCommand> commands = {
        {QStringLiteral("EditSelectAll"), [](BrowserWin& w) { w.EditSelectAll_Action(); }},
        {QStringLiteral("EditUnmarkAll"), [](BrowserWin& w) { w.EditUnmarkAll_Action(); }},
        {QStringLiteral("FileClose"), [](BrowserWin& w) { w.FileClose_Action(); }},
    };
    return commands;
}

bool BrowserWin::handlesMenuItem(const QString& name) const
{
    return menuCommands().contains(name);
}

void BrowserWin::EnableMenuItems()
{
    // Enables the two items only when the grid has cells; nothing here disables them.
    if (bilder() > 0) {
        EditSelectAll()->setEnabled(true);
        EditUnmarkAll()->setEnabled(true);
    }
}

void BrowserWin::MenuAction(const QString& name, int)
{
    if (const MenuCommand command = menuCommands().value(name))
        command(*this);
}

void BrowserWin::changeEvent(QEvent* event)
{
    // Only the switch to active changes the Window menu's checks; losing activation leaves them as
    // they are.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Every viewer entry loses its check mark; "Browser" gets one.
        for (int i = 0; i < Menu::instance().windowItemCount(); ++i)
            WindowItem(i)->setChecked(false);
        WindowBrowser()->setChecked(true);
        emit activated();
    }
    QMainWindow::changeEvent(event);
}

// Uses the last clicked cell, and only while that cell is still selected and has a file.
void BrowserWin::showFullScreen()
{
    const int k = lastSelPic_;
    if (k < 1 || k > bilder() || !pic(k).selected || pic(k).file.isEmpty())
        return;
    globals::showCellFullScreen(pic(k).file, k);
}

} // namespace kelvara
