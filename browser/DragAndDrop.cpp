#include "browser/BrowserWin.h"

#include "batch/batchWin.h"
#include "browser/ContextMenus.h"
#include "browser/DragData.h"
#include "browser/FileMoves.h"
#include "browser/FileOps.h"
#include "browser/FolderList.h"
#include "browser/FolderListRows.h"
#include "browser/InPlaceRename.h"
#include "common/Injected.h"
#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/ModalUi.h"
#include "presentation/WebWin.h"
#include "presentation/indexWin.h"
#include "presentation/slideprefWin.h"
#include "shell/ErrorDialogs.h"
#include "viewer/OpenViewers.h"
#include "viewer/prevWin.h"

#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace kelvara {

namespace {

Injected<QCursor>& contextCursor()
{
    static Injected<QCursor> cursor{QCursor()};
    return cursor;
}

// Makes a toolbar button take a folder dropped on it: a folder from a file manager, or a
// folder-list row of ours, while `takes` says so. The hand-over runs after the drop event has
// returned, since the dialogs it reaches read the folder with turns of the event loop.
class FolderDropTarget : public QObject {
public:
    FolderDropTarget(QWidget* button, std::function<bool()> takes, std::function<void(const QString&)> handOver)
        : QObject(button), takes_(std::move(takes)), handOver_(std::move(handOver))
    {
        button->setAcceptDrops(true);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* over = static_cast<QDragMoveEvent*>(event);
            if (event->type() == QEvent::DragEnter)
                carried_.entered();
            const Qt::DropAction action = DragData::openingAction(over->possibleActions());
            const QString read = DragData::droppedFolder(over->mimeData(), over->source());
            const QString folder = carried_.read(read.isEmpty() ? QStringList() : QStringList{read}).value(0);
            if (folder.isEmpty() || action == Qt::IgnoreAction || !takes_()) {
                over->ignore();
            } else {
                over->setDropAction(action);
                over->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            carried_.left();
            return QObject::eventFilter(watched, event);
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString fromDrop = DragData::droppedFolder(drop->mimeData(), drop->source());
            const QString folder =
                carried_.atDrop(fromDrop.isEmpty() ? QStringList() : QStringList{fromDrop}).value(0);
            const Qt::DropAction action = DragData::openingAction(drop->possibleActions());
            if (folder.isEmpty() || action == Qt::IgnoreAction || !takes_()) {
                drop->ignore();
                return true;
            }
            // The folder is only read: whoever dragged it keeps it.
            drop->setDropAction(action);
            drop->accept();
            QMetaObject::invokeMethod(
                this, [this, folder] { guarded("folder dropped on a button", [&] { handOver_(folder); }); },
                Qt::QueuedConnection);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    std::function<bool()> takes_;
    std::function<void(const QString&)> handOver_;
    DragData::Carried carried_;
};

// The dialog a hand-off button shows, when one is open.
SourceDialog* openDialogOf(ContextMenus::Action action)
{
    using ContextMenus::Action;
    switch (action) {
    case Action::Batch:
        return batchWin::existing();
    case Action::ImageIndex:
        return indexWin::existing();
    case Action::WebGallery:
        return WebWin::existing();
    case Action::SlideShow:
        return slideprefWin::existing();
    default:
        return nullptr;
    }
}

// A dialog whose run goes on takes no folder: it stays hidden until the run ends, and the
// drop is refused rather than answered with nothing to see.
bool takesAFolder(ContextMenus::Action action)
{
    const SourceDialog* dialog = openDialogOf(action);
    return !dialog || !dialog->runUnderWay();
}

// What a drag of cells shows under the pointer: the outline of the current cell.
QPixmap cellOutline(QSize size)
{
    QPixmap outline(size);
    outline.fill(Qt::transparent);
    QPainter g(&outline);
    g.setPen(QColor(60, 60, 60));
    g.drawRect(outline.rect().adjusted(0, 0, -1, -1));
    return outline;
}

QRect inWindow(const QWidget* control, const QWidget* window)
{
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// Of a folder that moved in part, the user learns where its pictures are now.
void tellPartlyMoved(QWidget* parent, const QString& item, const QString& newPath)
{
    const FileMoves::Notice notice = FileMoves::partlyMovedNotice(item, newPath);
    MessageRequest request;
    request.message = notice.message;
    request.explanation = notice.explanation;
    modalUi().message(parent, request);
}

} // namespace

void BrowserWin::setContextCursor(const QCursor& cursor)
{
    contextCursor().set(cursor);
}

void BrowserWin::setUpDragAndDrop()
{
    connect(ListBox1, &DragListBox::DragRow, this, &BrowserWin::ListBox1_DragRow);
    connect(ListBox1, &DragListBox::DropedOnRow, this,
            [this](const RowDrop& drop) { guarded("drop on the folder list", [&] { ListBox1_DropedOnRow(drop); }); });
    connect(Canvas1, &GridCanvas::mouseMoved, this,
            [this](QPoint at, Qt::MouseButtons buttons) { Canvas1_MouseMove(at.x(), at.y(), buttons); });
    connect(Canvas1, &GridCanvas::itemsDropped, this,
            [this](const QStringList& items) { guarded("drop on the grid", [&] { Canvas1_DropObject(items); }); });
    using ContextMenus::Action;
    const std::pair<QToolButton*, Action> buttons[] = {
        {BevelButton2, Action::Batch},
        {BevelButton3, Action::ImageIndex},
        {BevelButton7, Action::WebGallery},
        {BevelButton6, Action::SlideShow},
    };
    for (const auto& button : buttons) {
        const Action action = button.second;
        // A run may have started between the drop and its hand-over: the folder then goes nowhere.
        new FolderDropTarget(
            button.first, [action] { return takesAFolder(action); },
            [this, action](const QString& folder) {
                if (takesAFolder(action))
                    handOver(action, folder);
                else
                    modalUi().beep();
            });
    }
    connect(controlTimer, &QTimer::timeout, this, [this] { guarded("contextual cursor", [this] { controlTimer_Action(); }); });
    controlTimer->start();
}

void BrowserWin::ListBox1_DragRow(QTreeWidgetItem*)
{
    listboxdrag = true;
}

void BrowserWin::Canvas1_MouseMove(int x, int y, Qt::MouseButtons buttons)
{
    // Both coordinates must have changed since the press: a slip along one axis is no drag.
    if (drag && (buttons & Qt::LeftButton) && x != bLastX && y != bLastY) {
        drag = false; // one press starts at most one drag
        startCellsDrag();
    }
    if (updateCanvas) {
        update();
        updateCanvas = false;
    }
}

void BrowserWin::startCellsDrag()
{
    int first = 0;
    for (int i = 1; i <= bilder() && first == 0; ++i) {
        if (pic(i).selected)
            first = i;
    }
    if (first == 0)
        return;
    listboxdrag = false;
    const QRect cell = Canvas1->cellOnScreen(lastSelPic_ >= 1 && lastSelPic_ <= bilder() ? lastSelPic_ : first);
    auto* dragging = new QDrag(Canvas1);
    dragging->setMimeData(DragData::forCells());
    dragging->setPixmap(cellOutline(cell.size()));
    dragging->setHotSpot(QPoint(bLastX, bLastY) - cell.topLeft());
    dragging->exec(Qt::MoveAction);
}

void BrowserWin::Canvas1_DropObject(const QStringList& items)
{
    // One after the other: of several folders the last stays shown. Each error shows once.
    const globals::OneReportEach oneReportEach;
    for (const QString& item : items) {
        if (FolderList::opensAsFolder(item)) {
            openfolder(item);
            Listfolder(item);
        } else {
            openImage(item);
        }
    }
}

void BrowserWin::ListBox1_DropedOnRow(const RowDrop& drop)
{
    if (drop.kind == DragData::Kind::Row)
        dropRow(drop);
    else if (drop.kind == DragData::Kind::Cells)
        dropCells(drop);
}

void BrowserWin::dropRow(const RowDrop& drop)
{
    if (!globals::askToMove(drop.itemName, drop.destinationName))
        return;
    const FileMoves::Result result = moveFile(drop.item, drop.destination);
    const FileMoves::Outcome outcome = result.outcome;
    if (outcome == FileMoves::Outcome::AlreadyThere)
        return;
    if (outcome != FileMoves::Outcome::Moved && outcome != FileMoves::Outcome::PartlyMoved) {
        globals::showError(FileOps::moveError(outcome, drop.item, drop.destination, result.cause));
        return;
    }
    // Collapsed, it lists its children afresh when next expanded.
    if (QTreeWidgetItem* target = ListBox1->rowOf(drop.target))
        target->setExpanded(false);
    cellsRearranged();
    if (outcome == FileMoves::Outcome::PartlyMoved)
        tellPartlyMoved(this, drop.item, result.newPath);
}

void BrowserWin::dropCells(const RowDrop& drop)
{
    // The files named in the question are the ones moved, whatever the grid holds by the
    // time it is answered.
    QStringList items;
    QStringList names;
    for (int i = 1; i <= bilder(); ++i) {
        if (pic(i).selected && !pic(i).file.isEmpty()) {
            items << pic(i).file;
            names << pic(i).name;
        }
    }
    if (items.isEmpty() || !globals::askToMove(DragData::namesText(names), drop.destinationName))
        return;
    if (QTreeWidgetItem* target = ListBox1->rowOf(drop.target))
        target->setExpanded(false);
    // The error of the first item that stayed, said once for all of them.
    int refused = 0;
    std::vector<std::pair<QString, QString>> partlyMoved;
    // The last first, as the cells close up behind each one that goes.
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        const FileMoves::Result result = moveFile(*item, drop.destination);
        const FileMoves::Outcome outcome = result.outcome;
        if (outcome == FileMoves::Outcome::PartlyMoved)
            partlyMoved.emplace_back(*item, result.newPath);
        else if (refused == 0 && outcome != FileMoves::Outcome::Moved && outcome != FileMoves::Outcome::AlreadyThere)
            refused = FileOps::moveError(outcome, *item, drop.destination, result.cause);
    }
    cellsRearranged();
    for (const auto& [item, newPath] : partlyMoved)
        tellPartlyMoved(this, item, newPath);
    if (refused != 0)
        globals::showError(refused);
}

FileMoves::Result BrowserWin::moveFile(const QString& item, const QString& destination)
{
    // Volumes, the home folder and the Desktop stand at the top of the list and stay put.
    for (int i = 0; i < ListBox1->topLevelItemCount(); ++i) {
        if (ListBox1->topLevelItem(i)->text(1) == item)
            return {FileMoves::Outcome::Refused, {}};
    }
    const bool shownFolderMoves = !currentFolder().isEmpty() && FileMoves::isAtOrBelow(currentFolder(), item);
    // A marks file travels with its folder, so it is written before the folder goes: the shown
    // one, or one whose pictures the grid shows below the shown folder.
    bool cellsMove = false;
    if (QFileInfo(item).isDir()) {
        for (int i = 1; i <= bilder() && !cellsMove; ++i)
            cellsMove = pic(i).file != item && FileMoves::isAtOrBelow(pic(i).file, item);
    }
    if (shownFolderMoves || cellsMove)
        SaveMarked(currentFolder());
    const FileMoves::Result result = FileMoves::moveFile(item, destination);
    // Of a folder that moved in part, the checked copy is what the browser goes on showing.
    if (result.outcome == FileMoves::Outcome::Moved || result.outcome == FileMoves::Outcome::PartlyMoved)
        itemMoved(item, result.newPath, shownFolderMoves);
    return result;
}

void BrowserWin::itemMoved(const QString& item, const QString& newPath, bool shownFolderMoved)
{
    using FileMoves::isAtOrBelow;
    using FileMoves::rebased;
    if (shownFolderMoved) {
        cells_->shownFolderMoved(item, newPath);
        Listfolder(currentFolder());
    } else {
        for (int i = bilder(); i >= 1; --i) {
            if (isAtOrBelow(pic(i).file, item))
                cells_->removeCell(i);
        }
    }
    // Its rows no longer say where it is; the destination's rows show it when expanded.
    FolderListRows::removeRows(ListBox1, item);
    const QList<QPointer<prevWin>> viewers = globals::openPrevWins;
    for (const QPointer<prevWin>& viewer : viewers) {
        if (!viewer || viewer->file.isEmpty() || !isAtOrBelow(viewer->file, item))
            continue;
        const QString old = viewer->file;
        InPlaceRename::repointViewers(old, rebased(old, item, newPath));
    }
}

void BrowserWin::controlTimer_Action()
{
    // The cursor goes on the content, not the window: a window keeps counting its cursor as
    // set after unsetCursor(), so "none" could not be told apart any more.
    QWidget* content = centralWidget();
    const bool none = !content->testAttribute(Qt::WA_SetCursor);
    const bool ours = !none && content->cursor() == contextCursor().get();
    const bool meta = QGuiApplication::queryKeyboardModifiers() & Qt::MetaModifier;
    switch (ContextMenus::controlCursorStep(mapFromGlobal(QCursor::pos()), inWindow(Canvas1, this),
                                            inWindow(ListBox1, this), meta, none, ours)) {
    case ContextMenus::CursorStep::Show:
        content->setCursor(contextCursor().get());
        break;
    case ContextMenus::CursorStep::Clear:
        content->unsetCursor();
        break;
    case ContextMenus::CursorStep::Keep:
        break;
    }
}

} // namespace kelvara
