#include "browser/BrowserWin.h"

#include "batch/batchWin.h"
#include "browser/ContextMenus.h"
#include "browser/FileOps.h"
#include "browser/FolderListRows.h"
#include "browser/SaveSelected.h"
#include "common/fartThread.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "presentation/WebWin.h"
#include "presentation/indexWin.h"
#include "presentation/slideprefWin.h"
#include "shell/ErrorDialogs.h"
#include "shell/FileTests.h"
#include "shell/globals.h"
#include "viewer/DescriptionWin.h"

#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QTreeWidget>

// The commands of the browser's contextual menus and the file operations on selected cells.

namespace kelvara {

namespace {

void fillMenu(QMenu* menu, const QStringList& rows)
{
    menu->clear();
    for (const QString& row : rows) {
        if (row == ContextMenus::kSeparator)
            menu->addSeparator();
        else
            menu->addAction(row);
    }
}

template <typename Dialog>
Dialog* showDialog()
{
    Dialog* dialog = Dialog::instance();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

} // namespace

bool BrowserWin::handOver(ContextMenus::Action action, const QString& folder)
{
    using ContextMenus::Action;
    SourceDialog* dialog = nullptr;
    switch (action) {
    case Action::Batch:
        dialog = showDialog<batchWin>();
        break;
    case Action::ImageIndex:
        dialog = showDialog<indexWin>();
        break;
    case Action::WebGallery:
        dialog = showDialog<WebWin>();
        break;
    case Action::SlideShow:
        dialog = showDialog<slideprefWin>();
        break;
    default:
        return false;
    }
    // A run started from the dialog belongs to this window: its sheet stays above it.
    dialog->setSheetOwner(this);
    if (!folder.isEmpty())
        dialog->chooseSource(folder);
    return true;
}

void BrowserWin::makeCont1(int kind)
{
    fillMenu(ContextualMenu1, ContextMenus::gridRows(kind, ContextMenus::editorLabel(globals::mEditAppPath)));
    ContextualMenu1->setProperty("kind", kind);
}

void BrowserWin::makeCont2(int kind)
{
    fillMenu(ContextualMenu2, ContextMenus::listRows(kind, ContextMenus::editorLabel(globals::mEditAppPath)));
    ContextualMenu2->setProperty("kind", kind);
}

void BrowserWin::ContextualMenu1_Action(const QString& item)
{
    if (currentFolder().isEmpty())
        return;
    using ContextMenus::Action;
    const Action action = ContextMenus::actionOf(item);
    // The grid's "Slide Show" only shows the dialog: it keeps the source it has.
    if (!handOver(action, action == Action::SlideShow ? QString() : currentFolder())) {
        switch (action) {
        case Action::Open:
            openSelectedImgs();
            break;
        case Action::Trash:
            deleteFiles();
            break;
        case Action::ImageInfo:
            getDesc();
            break;
        case Action::FullScreen:
            showFullScreen();
            break;
        case Action::Reveal:
            revealIt();
            break;
        case Action::SaveSelected:
            // One copy at a time: a second would ask for another folder halfway through the first.
            if (!fartThread2->Run())
                modalUi().beep();
            break;
        default:
            break;
        }
    }
    if (ContextMenus::opensWithEditor(item))
        openPicWithApp();
}

void BrowserWin::ContextualMenu2_Action(const QString& item)
{
    QTreeWidgetItem* row = ListBox1->currentItem();
    const QString t = row ? row->text(1) : QString();
    if (t.isEmpty() || !QFileInfo::exists(t))
        return;
    using ContextMenus::Action;
    const Action action = ContextMenus::actionOf(item);
    if (!handOver(action, t)) {
        switch (action) {
        case Action::Open:
            openImage(t);
            break;
        case Action::ImageInfo:
            showDialog<DescriptionWin>()->GetImageDescription(t);
            break;
        case Action::Reveal:
            globals::revealInFinder(t);
            break;
        default:
            break;
        }
    }
    if (ContextMenus::opensWithEditor(item))
        openPicWithApp(t);
}

void BrowserWin::popUp(QMenu* menu)
{
    // A menu without rows would show an empty frame.
    if (menu->isEmpty())
        return;
    modalUi().popUpMenu(*menu, QCursor::pos());
    turn();
}

void BrowserWin::openSelectedImgs()
{
    const int n = checkSelection();
    QStringList pictures;
    for (int i = 1; i <= bilder(); ++i) {
        const ImgItem cell = pic(i);
        if (!cell.selected || cell.file.isEmpty())
            continue;
        if (cell.folder) {
            if (n != 1)
                continue;
            // Showing the folder empties the grid: the walk ends here.
            Listfolder(cell.file);
            openfolder(cell.file);
            return;
        }
        pictures.append(cell.file);
    }
    // A whole folder's pictures may be asked for: those that do not fit in memory, or fail,
    // are reported once, and the windows answer between two openings.
    const globals::OneReportEach oneReportEach;
    for (const QString& file : pictures) {
        openImage(file);
        turn();
    }
}

QStringList BrowserWin::selectedFiles(bool withFolders)
{
    QStringList files;
    for (int i = 1; i <= bilder(); ++i) {
        if (pic(i).selected && !pic(i).file.isEmpty() && (withFolders || !pic(i).folder))
            files << pic(i).file;
    }
    return files;
}

void BrowserWin::openPicWithApp(const QString& file)
{
    FileOps::openWithEditor(globals::mEditAppPath, file.isEmpty() ? selectedFiles(false) : QStringList{file});
}

void BrowserWin::fartThread2_Run()
{
    SaveSelected::copyIntoChosenFolder(this, selectedFiles(false), currentFolder());
}

void BrowserWin::revealIt()
{
    const QStringList files = selectedFiles(true);
    if (!files.isEmpty())
        modalUi().showItemsInFileManager(files);
}

void BrowserWin::getDesc()
{
    const QStringList files = selectedFiles(true);
    if (files.isEmpty())
        return;
    DescriptionWin* window = showDialog<DescriptionWin>();
    window->files = files;
    window->init();
}

void BrowserWin::deleteFiles()
{
    if (checkSelection() == 0 || !globals::askToDelete())
        return;
    QString refused;
    // Downwards, so the cells still to look at keep their places as others close up.
    for (int i = bilder(); i >= 1; --i) {
        const ImgItem& cell = pic(i);
        if (!cell.selected || cell.file.isEmpty())
            continue;
        // A file already gone from the disk has nothing to trash; only its cell is left to go.
        const QFileInfo item(cell.file);
        const bool gone = !item.exists() && !item.isSymLink();
        if (!gone && !FileOps::moveToTrash(cell.file)) {
            refused = cell.file;
            continue;
        }
        FolderListRows::removeRows(ListBox1, cell.file);
        cells_->removeCell(i);
    }
    // The cells below moved up: those that came onto the screen need their thumbnails.
    cellsRearranged();
    if (!refused.isEmpty())
        globals::showError(FileOps::unchangedError(refused, QString(), 18));
}

} // namespace kelvara
