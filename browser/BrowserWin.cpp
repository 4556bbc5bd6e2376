#include "browser/BrowserWin.h"

#include "batch/batchWin.h"
#include "presentation/slideWin.h"
#include "presentation/slideprefWin.h"

#include "browser/CellPictures.h"
#include "browser/ContextMenus.h"
#include "browser/FileOps.h"
#include "browser/SaveSelected.h"
#include "viewer/DescriptionWin.h"
#include "browser/ItemPipeline.h"
#include "browser/ThumbnailSource.h"
#include "platform/runtime/ModalUi.h"
#include "shell/CustomIcons.h"
#include "shell/ErrorDialogs.h"
#include "shell/MarkPictures.h"
#include "shell/FileTests.h"
#include "shell/globals.h"
#include "shell/proggWin.h"

#include "browser/FolderCount.h"
#include "browser/FolderList.h"
#include "browser/FolderListRows.h"
#include "browser/FolderListing.h"
#include "browser/InPlaceRename.h"
#include "browser/Selection.h"
#include "browser/GridGeometry.h"
#include "browser/GridMarks.h"
#include "browser/MarksFile.h"
#include "common/Anchors.h"
#include "common/BusyArrows.h"
#include "common/SourceGroup.h"
#include "common/Splitter.h"
#include "common/fartThread.h"
#include "import/CameraCheck.h"
#include "import/ImportWin.h"
#include "presentation/WebWin.h"
#include "presentation/indexWin.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace kelvara {

namespace {

QPointer<BrowserWin> g_browser;

// What a fresh custom icon changes in the browser: the cells of its file, or a new cell.
class IconCells : public globals::CustomIconCells {
public:
    explicit IconCells(BrowserWin* browser) : browser_(browser) {}
    QString currentFolder() const override { return browser_->currentFolder; }
    int bilder() const override { return browser_->bilder(); }
    QString cellFile(int i) const override { return browser_->pic(i).file; }
    void setCellPicture(int i, const QImage& cellPicture) override
    {
        browser_->pic(i).picture = cellPicture;
        browser_->pic(i).showed = true;
        browser_->Canvas1->repaintCell(i);
    }
    void setCellName(int i, const QString& name) override
    {
        browser_->pic(i).name = name;
        browser_->Canvas1->repaintCell(i);
    }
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
    int pictureCount() const override { return browser_->pictureCount; }
    int bilder() const override { return browser_->bilder(); }
    QString cellFile(int i) const override { return browser_->pic(i).file; }
    bool cellIsFolder(int i) const override { return browser_->pic(i).folder; }
    int cellMark(int i) const override { return browser_->pic(i).mark; }

private:
    BrowserWin* browser_;
};

// Places a control by its design rectangle, given in window coordinates as the designer
// gives them also for controls inside another control.
void place(QWidget* control, QWidget* parent, int left, int top, int width, int height)
{
    QPoint origin(0, 0);
    for (QWidget* w = parent; w && w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("content"))
            break;
        origin += w->pos();
    }
    control->setParent(parent);
    control->setGeometry(left - origin.x(), top - origin.y(), width, height);
}

QToolButton* bevelButton(const QString& caption)
{
    auto* button = new QToolButton;
    button->setText(caption);
    button->setAutoRaise(false);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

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

bool contextualPress(const QMouseEvent* event)
{
    return event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier));
}

} // namespace

void BrowserWin::pic_Clicked(int index, Qt::KeyboardModifiers mods)
{
    currentHelp = 0;
    lastSelPic = index;
    selecting = true;
    GridCells cells(this);
    // A plain click on an unselected cell deselects the others, closing a rename on the way.
    if (!(mods & (Qt::ShiftModifier | Qt::ControlModifier)) && !pic(index).selected)
        deselectAll(index);
    Selection::click(cells, index, mods);
}

void BrowserWin::pic_DoubleClicked(int index)
{
    currentHelp = 0;
    selecting = true;
    const ImgItem cell = pic(index);
    if (cell.folder) {
        Listfolder(cell.file);
        openfolder(cell.file);
    } else if (openImageHook()) {
        openImageHook()(cell.file);
    }
}

void BrowserWin::Canvas1_MouseDown(QMouseEvent* event)
{
    Canvas1->setFocus(Qt::MouseFocusReason);
    const bool contextual = contextualPress(event);
    if (selecting && contextual) {
        makeCont1(1);
        popUp(ContextualMenu1);
    } else if (!selecting && !contextual) {
        deselectAll(-1);
    } else if (!selecting && !currentFolder.isEmpty()) {
        makeCont1(checkSelection() > 0 ? 1 : 2);
        popUp(ContextualMenu1);
    }
    const QPoint at = event->position().toPoint();
    bLastX = at.x();
    bLastY = at.y();
    drag = true;
    selecting = false;
}

void BrowserWin::deselectAll(int keep)
{
    GridCells cells(this);
    Selection::deselectAllBut(cells, keep);
    if (keep == -1)
        lastSelPic = 0;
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

void BrowserWin::scrollToPic(int k)
{
    if (k < 1 || k > bilder())
        return;
    const int top = GridGeometry::cellRect(k, Canvas1->columns()).top();
    if (auto value = Selection::scrollToShow(top, ScrollBar1->value(), Canvas1->height()))
        ScrollBar1->setValue(*value);
}

void BrowserWin::Canvas1_KeyDown(QKeyEvent* event)
{
    if (!isActiveWindow()) {
        event->ignore();
        return;
    }
    const Selection::KeyState state{lastSelPic, bilder(), Canvas1->columns(), checkSelection(), editingName};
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
    lastSelPic = k;
    pic(k).selected = true;
    refreshSelected(k);
    scrollToPic(k);
}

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
    pic(k).file = result.newPath;
    pic(k).name = newName;
    Canvas1->repaintCell(k);
    retargetListRows(oldPath, result.newPath, newName);
    InPlaceRename::repointViewers(oldPath, result.newPath);
    return true;
}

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

// The four source dialogs: shown, then (unless no folder is given) handed the folder.
bool handOver(ContextMenus::Action action, const QString& folder)
{
    using ContextMenus::Action;
    switch (action) {
    case Action::Batch:
        showDialog<batchWin>()->chooseSource(folder);
        return true;
    case Action::ImageIndex:
        showDialog<indexWin>()->chooseSource(folder);
        return true;
    case Action::WebGallery:
        showDialog<WebWin>()->chooseSource(folder);
        return true;
    case Action::SlideShow:
        if (folder.isEmpty())
            showDialog<slideprefWin>();
        else
            showDialog<slideprefWin>()->chooseSource(folder);
        return true;
    default:
        return false;
    }
}

} // namespace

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
    if (currentFolder.isEmpty())
        return;
    using ContextMenus::Action;
    const Action action = ContextMenus::actionOf(item);
    // The grid's "Slide Show" only shows the dialog: it keeps the source it has.
    if (!handOver(action, action == Action::SlideShow ? QString() : currentFolder)) {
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
            if (openImageHook())
                openImageHook()(t);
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
        if (openImageHook())
            openImageHook()(cell.file);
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
    SaveSelected::copyIntoChosenFolder(this, selectedFiles(false), currentFolder);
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
    int folders = folderCount;
    int pictures = pictureCount;
    // Downwards, so the cells still to look at keep their places as others close up.
    for (int i = bilder(); i >= 1; --i) {
        const ImgItem& cell = pic(i);
        if (!cell.selected || cell.file.isEmpty())
            continue;
        const bool folder = cell.folder;
        // A file already gone from the disk has nothing to trash; only its cell is left to go.
        const QFileInfo item(cell.file);
        const bool gone = !item.exists() && !item.isSymLink();
        if (!gone && !FileOps::moveToTrash(cell.file)) {
            refused = cell.file;
            continue;
        }
        (folder ? folders : pictures) -= 1;
        Canvas1->removeCell(i);
    }
    setStatusCounts(pictures, folders);
    update();
    if (!refused.isEmpty())
        globals::showError(FileOps::unchangedError(refused, QString(), 18));
}

BrowserWin::BrowserWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("BrowserWin"));
    setWindowTitle(QStringLiteral("Browser"));
    setMenuBar(Menu::instance().makeMenuBar(this));
    makeControls();
}

BrowserWin::~BrowserWin()
{
    stopLoads();
    fartThread2->cancel();
}

void BrowserWin::makeControls()
{
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    QPalette back = content_->palette();
    back.setColor(QPalette::Window, QColor(234, 244, 255));
    content_->setPalette(back);
    content_->setAutoFillBackground(true);
    content_->resize(kDesignWidth, kDesignHeight);
    setCentralWidget(content_);
    content_->setMinimumSize(500, 200);
    content_->setMaximumSize(32000, 32000);
    auto* anchors = new Anchors(content_);

    Canvas1 = new GridCanvas;
    Canvas1->badge = [](int mark) -> const QImage& {
        static const QImage none;
        return mark >= 1 && mark <= 9 ? globals::mark[std::size_t(mark)] : none;
    };
    place(Canvas1, content_, 261, 43, 459, 347);
    anchors->follow(Canvas1, Anchors::Left | Anchors::Top | Anchors::Right | Anchors::Bottom);

    Placard3 = new QFrame;
    Placard3->setObjectName(QStringLiteral("Placard3"));
    Placard3->setFrameShape(QFrame::StyledPanel);
    place(Placard3, content_, -1, -1, 737, 44);
    anchors->follow(Placard3, Anchors::Left | Anchors::Right);
    auto* toolbar = new Anchors(Placard3);

    BevelButton2 = bevelButton(QStringLiteral("Batch"));
    place(BevelButton2, Placard3, 8, 10, 47, 22);
    connect(BevelButton2, &QToolButton::clicked, this, [] {
        batchWin* batch = batchWin::instance();
        batch->show();
        batch->raise();
        batch->activateWindow();
    });
    BevelButton3 = bevelButton(QStringLiteral("Image Index"));
    place(BevelButton3, Placard3, 59, 10, 74, 22);
    connect(BevelButton3, &QToolButton::clicked, this, [] {
        indexWin* index = indexWin::instance();
        index->show();
        index->raise();
        index->activateWindow();
    });
    BevelButton7 = bevelButton(QStringLiteral("Web Gallery"));
    place(BevelButton7, Placard3, 146, 10, 83, 22);
    connect(BevelButton7, &QToolButton::clicked, this, [] {
        WebWin* web = WebWin::instance();
        web->show();
        web->raise();
        web->activateWindow();
    });
    BevelButton6 = bevelButton(QStringLiteral("Slide Show"));
    place(BevelButton6, Placard3, 233, 10, 74, 22);
    connect(BevelButton6, &QToolButton::clicked, this, [] { slideprefWin::instance()->show(); });
    BevelButton4 = bevelButton(QStringLiteral("Import"));
    place(BevelButton4, Placard3, 320, 10, 47, 22);
    BevelButton1 = bevelButton(QString());
    BevelButton1->setIcon(QIcon(QStringLiteral(":/icons/128.png")));
    BevelButton1->setToolTip(QStringLiteral("Up one folder"));
    place(BevelButton1, Placard3, 380, 10, 32, 22);
    PopupMenu1 = new QComboBox;
    place(PopupMenu1, Placard3, 418, 11, 281, 20);
    toolbar->follow(PopupMenu1, Anchors::Left | Anchors::Right);

    ListBox1 = new DragListBox;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setColumnCount(2);
    ListBox1->setHeaderHidden(true);
    ListBox1->setColumnHidden(1, true);
    ListBox1->setIconSize(QSize(16, 16));
    ListBox1->setUniformRowHeights(true);
    ListBox1->setExpandsOnDoubleClick(false);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    ContextualMenu1 = new QMenu(this);
    ContextualMenu2 = new QMenu(this);
    connect(ContextualMenu1, &QMenu::triggered, this, [this](QAction* row) { ContextualMenu1_Action(row->text()); });
    connect(ContextualMenu2, &QMenu::triggered, this, [this](QAction* row) { ContextualMenu2_Action(row->text()); });
    place(ListBox1, content_, -1, 42, 247, 364);
    anchors->follow(ListBox1, Anchors::Top | Anchors::Bottom);

    ScrollBar1 = new QScrollBar(Qt::Vertical);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setRange(0, 0);
    ScrollBar1->setSingleStep(20);
    ScrollBar1->setPageStep(100);
    place(ScrollBar1, content_, 720, 42, 16, 349);
    anchors->follow(ScrollBar1, Anchors::Top | Anchors::Right | Anchors::Bottom);

    Placard1 = new QFrame;
    Placard1->setObjectName(QStringLiteral("Placard1"));
    Placard1->setFrameShape(QFrame::StyledPanel);
    place(Placard1, content_, 259, 390, 462, 16);
    anchors->follow(Placard1, Anchors::Left | Anchors::Right | Anchors::Bottom);
    infotext = new QLabel;
    infotext->setObjectName(QStringLiteral("infotext"));
    QFont small = infotext->font();
    small.setPixelSize(11);
    infotext->setFont(small);
    place(infotext, Placard1, 265, 390, 436, 16);
    (new Anchors(Placard1))->follow(infotext, Anchors::Left | Anchors::Right | Anchors::Bottom);

    place(separator(), Placard3, 133, 3, 12, 36);
    place(separator(), Placard3, 307, 3, 12, 36);

    Splitter1 = new Splitter;
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    place(Splitter1, content_, 245, 42, 16, 365);
    Splitter1->Minimum = 150;
    Splitter1->Maximum = 150;
    anchors->follow(Splitter1, Anchors::Top | Anchors::Bottom);

    ChasingArrows1 = new BusyArrows;
    place(ChasingArrows1, Placard3, 709, 14, 16, 16);
    ChasingArrows1->hide();
    toolbar->follow(ChasingArrows1, Anchors::Right);
    place(separator(), Placard3, 367, 3, 12, 36);

    nameField = new QLineEdit;
    nameField->setObjectName(QStringLiteral("nameField"));
    nameField->setAlignment(Qt::AlignCenter);
    place(nameField, Canvas1, 281, 223, 128, 22);
    nameField->hide();
    nameField->installEventFilter(this);

    controlTimer = new QTimer(this);
    controlTimer->setInterval(100);
    helpTimer = new QTimer(this);
    helpTimer->setInterval(1000);
    fartThread1 = new fartThread(this);
    fartThread1->setBody([this] { fartThread1_Run(); });
    fartThread2 = new fartThread(this);
    fartThread2->setBody([this] { fartThread2_Run(); });
    fartThread3 = new fartThread(this);
    fartThread3->setBody([this] { fartThread3_Run(); });

    // The design size is the content area's; the menu bar comes on top of it.
    resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height());
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &BrowserWin::ScrollBar1_ValueChanged);
    connect(Splitter1, &Splitter::Move, this, &BrowserWin::Splitter1_Move);
    connect(Canvas1, &GridCanvas::wheelMoved, this, &BrowserWin::carbonEvents1_MouseWheelMoved);
    connect(Canvas1, &GridCanvas::cellPressed, this, [this](int i, CellPress press, Qt::KeyboardModifiers mods) {
        if (press == CellPress::DoubleClicked)
            pic_DoubleClicked(i);
        else
            pic_Clicked(i, mods);
    });
    connect(Canvas1, &GridCanvas::gridPressed, this, &BrowserWin::Canvas1_MouseDown);
    connect(Canvas1, &GridCanvas::keyPressed, this, &BrowserWin::Canvas1_KeyDown);
    connect(PopupMenu1, &QComboBox::activated, this, &BrowserWin::PopupMenu1_Change);
    connect(BevelButton1, &QToolButton::clicked, this, &BrowserWin::BevelButton1_Action);
    connect(ListBox1, &QTreeWidget::itemExpanded, this, &BrowserWin::ListBox1_ExpandRow);
    // Children are read again at the next expansion.
    connect(ListBox1, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* row) { qDeleteAll(row->takeChildren()); });
    connect(ListBox1, &QTreeWidget::itemDoubleClicked, this, &BrowserWin::ListBox1_DoubleClick);
    connect(ListBox1, &QTreeWidget::customContextMenuRequested, this, [this](QPoint at) {
        if (QTreeWidgetItem* row = ListBox1->itemAt(at))
            ListBox1_CellClick(row);
    });
    // Meta with the left button is the contextual click of a one-button mouse.
    connect(ListBox1, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* row) {
        if (QGuiApplication::mouseButtons() == Qt::LeftButton && (QGuiApplication::keyboardModifiers() & Qt::MetaModifier))
            ListBox1_CellClick(row);
    });
    ListBox1_Open();
    connectInfoTags();
    setUpDragAndDrop();
    // Before the window narrows, pull the splitter back so no neighbour gets a negative width.
    anchors->beforeResize = [this](QSize, QSize after) { Splitter1->clampBeforeResize(after.width()); };
    anchors->afterResize = [this] { Resized(); };
    bLeft = Canvas1->x();
    bTop = Canvas1->y();
}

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

void BrowserWin::stopLoads()
{
    // Not the copy of the selected files: it works on its own list and outlives a change of folder.
    for (fartThread* thread : {fartThread1, fartThread3})
        if (thread)
            thread->cancel();
    // Thumbnails still queued for these cells would be made for nothing.
    DecodePool::shared().drop(thumbnails_);
    thumbnails_ = DecodePool::shared().newBatch();
    producing_ = 0;
    if (ChasingArrows1)
        ChasingArrows1->hide();
}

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

void BrowserWin::init()
{
    ScrollBar1->setValue(0);
    ScrollBar1->setMaximum(0);
    Canvas1->scrollContentTo(0);
    lastl = 0;
}


void BrowserWin::ScrollBar1_ValueChanged(int value)
{
    Canvas1->scrollContentTo(value);
    lastl = value;
    updateCanvas = true;
    ShowEm();
}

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

void BrowserWin::openfolder(const QString& folder)
{
    // The last folder wins: a load still running is unwound first, and the marks it had not
    // read yet are left on disk as they were.
    stopLoads();
    SaveMarked(currentFolder);
    currentFolder = folder;
    ClearUp();
    init();
    if (folder.isEmpty())
        return;
    QWidget::update();
    if (globals::subdir) {
        fartThread3->stoppas = false;
        fartThread3->antalF = 0;
        fartThread3->current = 0;
        fartThread3->pixx = 0;
        fartThread3->Run();
    } else {
        fartThread1->Run();
    }
}

void BrowserWin::Listfolder(const QString& folder)
{
    // Filled by code: no row is chosen by this.
    const QSignalBlocker quiet(PopupMenu1);
    PopupMenu1->clear();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QStringList rows = FolderList::pathRows(folder);
    for (int i = 0; i < rows.size(); ++i)
        PopupMenu1->addItem(rows[i], FolderList::pathOfRow(folder, i));
    PopupMenu1->setCurrentIndex(PopupMenu1->count() - 1);
}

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
    if (PopupMenu1->count() > 1)
        PopupMenu1_Change(PopupMenu1->currentIndex() - 1);
}

void BrowserWin::ListBox1_Open()
{
    FolderListRows::addTopRows(ListBox1);
}

void BrowserWin::ListBox1_ExpandRow(QTreeWidgetItem* row)
{
    // Read afresh at every expansion; a row that cannot be read keeps what it got.
    if (!FolderListRows::addChildRows(row))
        globals::showError(2);
}

void BrowserWin::ListBox1_CellClick(QTreeWidgetItem* row)
{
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
    } else if (openImageHook()) {
        openImageHook()(path);
    }
}

void BrowserWin::retargetListRows(const QString& oldPath, const QString& newPath, const QString& newName)
{
    FolderListRows::retarget(ListBox1, oldPath, newPath, newName);
}

void BrowserWin::ClearUp()
{
    disableNameField();
    Canvas1->clearCells();
    ++generation_;
    marksReadIn_.clear();
    lastl = 0;
}

QImage BrowserWin::getFolderIcon()
{
    static const QImage folder = CellPictures::folderPicture();
    return folder;
}

QImage BrowserWin::getRawIcon()
{
    // Read once per browser: every camera-raw cell shows the same picture.
    if (!rawIconRead_) {
        rawIcon_ = CellPictures::rawIcon();
        rawIconRead_ = true;
    }
    return rawIcon_;
}

void BrowserWin::AddPicture(const QImage& thumbnail, const QString& file)
{
    guarded("adding a cell", [&] {
        const bool folder = QFileInfo(file).isDir();
        const bool raw = !folder && globals::checkIfRaw(file);
        const bool preloaded = !folder && globals::preload;
        // A picture that gave no thumbnail keeps the placeholder rather than being lost.
        addCell(file, folder, raw,
                preloaded && !thumbnail.isNull() ? CellPictures::cellPicture(thumbnail) : QImage(), preloaded);
    });
}

void BrowserWin::addCell(const QString& file, bool folder, bool raw, const QImage& cellPicture, bool preloaded)
{
    const int i = Canvas1->addCell();
    ImgItem& cell = pic(i);
    cell.file = file;
    cell.name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    cell.folder = folder;
    cell.isRaw = raw;
    if (folder) {
        cell.picture = getFolderIcon();
        cell.showed = true;
    } else {
        cell.picture = cellPicture.isNull() ? CellPictures::placeholder() : cellPicture;
        cell.showed = preloaded;
    }
}

namespace {

// What the workers find out about one file of a folder, so that the loop adding the cells
// touches no file.
struct ItemFacts {
    bool picture = false;
    bool raw = false;
    QImage cellPicture; // preloaded: the cell's picture, or none when no thumbnail came
};

// Runs an item's file tests and, with preloading on, makes its cell picture, on a worker thread.
ItemFacts examine(const FolderEntry& item, bool preload, bool rawByName, const QImage& rawIcon)
{
    ItemFacts facts;
    facts.raw = globals::checkIfRaw(item.path);
    const bool rawPicture = rawByName && facts.raw;
    facts.picture = rawPicture || globals::CheckImagefile(item.path);
    if (facts.picture && preload) {
        const QImage thumbnail = thumbnailFor({item.path, rawPicture, rawIcon}).picture;
        if (!thumbnail.isNull())
            facts.cellPicture = CellPictures::cellPicture(thumbnail);
    }
    return facts;
}

// Closes the progress sheet however the load ends, an unwound one included.
struct ProgressCloser {
    ProgressJob& progress;
    ~ProgressCloser() { progress.close(); }
};

// How many items the workers examine at a time: a file test takes far less than waking a
// worker, a thumbnail far more.
int pipelineChunk(bool preload)
{
    return preload ? 1 : 32;
}

int pipelineDepth(bool preload)
{
    return std::max(4, DecodePool::shared().threadCount() * 2 * pipelineChunk(preload));
}

} // namespace

void BrowserWin::fartThread1_Run()
{
    const QString folder = currentFolder;
    const quint64 generation = generation_;
    const auto entries = std::make_shared<const std::vector<FolderEntry>>(listFolder(folder));
    const int n = int(entries->size());
    ProgressJob progress;
    const ProgressCloser closer{progress};
    progress.show(this);
    progress.setMaximum(n);
    int folders = 0;
    int pictures = 0;

    // Hidden items and application bundles get no cell but count for the progress.
    auto taken = [](const FolderEntry& item) {
        return item.visible() && !item.name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
    };
    const bool preload = globals::preload;
    const QImage rawIcon = preload ? getRawIcon() : QImage();
    ItemPipeline<ItemFacts> facts(
        n,
        [entries, preload, rawIcon, taken](int i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            return taken(item) && item.isFile() ? examine(item, preload, true, rawIcon) : ItemFacts{};
        },
        pipelineDepth(preload), DecodePool::shared(), pipelineChunk(preload));

    try {
        for (int i = 0; i < n; ++i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            if (taken(item) && item.isFolder()) {
                addCell(item.path, true, false, QImage(), false);
                ++folders;
            } else if (taken(item) && item.isFile()) {
                const auto found = facts.take(i, [&] { return progress.stoping(); });
                if (!found) {
                    modalUi().beep();
                    break;
                }
                if (found->picture) {
                    addCell(item.path, false, found->raw, found->cellPicture, preload);
                    ++pictures;
                    // The first screenful is made while the rest of the folder is examined,
                    // so it shows when the load ends rather than starting then.
                    if (!preload)
                        produceIfFirstScreen(bilder());
                }
            }
            progress.setText(QStringLiteral("%1 of %2").arg(i + 1).arg(n));
            progress.setValue(i + 1);
            if (progress.stoping()) {
                modalUi().beep();
                break;
            }
            turn();
        }
    } catch (...) {
        // A failure ends the load like a Stop, so what was loaded is shown with its marks.
        reportCurrentException("folder load");
    }
    progress.close();
    if (generation != generation_)
        return;
    loadMarked(folder);
    update();
    ShowEm();
    QWidget::update();
    setStatusCounts(pictures, folders);
}

std::optional<int> BrowserWin::ScanAll(const QString& folder, ProgressJob& progress)
{
    // A big tree takes seconds to walk: it is counted on a worker while this job turns, so
    // the window repaints and Stop is seen.
    const FolderCount count(folder);
    while (!count.done()) {
        if (progress.stoping())
            return std::nullopt;
        turn(5);
    }
    return count.result();
}

void BrowserWin::fartThread3_Run()
{
    ProgressJob progress;
    const ProgressCloser closer{progress};
    progress.show(this);
    const std::optional<int> count = ScanAll(currentFolder, progress);
    if (!count) {
        // Stopped while counting: nothing is walked, and the load ends as after any Stop.
        modalUi().beep();
        fartThread3->stoppas = true;
        progress.close();
    }
    fartThread3->antalF = count.value_or(0);
    progress.setMaximum(fartThread3->antalF);
    loadfiles(currentFolder, progress);
    progress.close();
    update();
    ShowEm();
    QWidget::update();
}

void BrowserWin::loadfiles(const QString& folder, ProgressJob& progress)
{
    try {
        loadLevel(folder, progress);
    } catch (...) {
        // The rest of this folder is passed over and its marks stay unread (and unwritten);
        // the enclosing folder goes on.
        reportCurrentException("folder load");
        return;
    }
    loadMarked(folder);
    setStatusCounts(fartThread3->pixx, 0);
}

void BrowserWin::loadLevel(const QString& folder, ProgressJob& progress)
{
    if (!fartThread3->stoppas) {
        const auto entries = std::make_shared<const std::vector<FolderEntry>>(listFolder(folder));
        const int n = int(entries->size());
        const bool preload = globals::preload;
        ItemPipeline<ItemFacts> facts(
            n,
            [entries, preload](int i) {
                const FolderEntry& item = (*entries)[std::size_t(i)];
                return item.visible() && item.isFile() ? examine(item, preload, false, QImage()) : ItemFacts{};
            },
            pipelineDepth(preload), DecodePool::shared(), pipelineChunk(preload));
        for (int i = 0; i < n; ++i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            if (item.visible() && item.isFolder() && !item.symlink) {
                loadfiles(item.path, progress);
            } else if (item.visible() && item.kind != FolderEntry::Kind::Folder) {
                if (item.isFile()) {
                    const auto found = facts.take(i, [&] { return progress.stoping() || fartThread3->stoppas; });
                    if (!found) {
                        if (!fartThread3->stoppas)
                            modalUi().beep();
                        fartThread3->stoppas = true;
                        break;
                    }
                    if (found->picture) {
                        addCell(item.path, false, found->raw, found->cellPicture, preload);
                        ++fartThread3->pixx;
                    }
                }
                ++fartThread3->current;
            }
            if (fartThread3->stoppas)
                break;
            progress.setText(QStringLiteral("%1 of %2").arg(fartThread3->current).arg(fartThread3->antalF));
            progress.setValue(fartThread3->current);
            if (progress.stoping()) {
                modalUi().beep();
                fartThread3->stoppas = true;
                break;
            }
            turn();
        }
    }
}

void BrowserWin::setStatusCounts(int pictures, int folders)
{
    infotext->setText(QStringLiteral("%1 Objects, %2 Images and %3 Folders.").arg(folders + pictures).arg(pictures).arg(folders));
    folderCount = folders;
    pictureCount = pictures;
}

void BrowserWin::SaveMarked(const QString& folder)
{
    if (bilder() == 0)
        return;
    std::vector<GridMarks::Cell> cells;
    cells.reserve(std::size_t(bilder()));
    for (int i = 1; i <= bilder(); ++i)
        cells.push_back({pic(i).file, pic(i).mark, pic(i).markChanged});
    // One message however many folders refused the marks set in them.
    if (!GridMarks::save(cells, folder, globals::subdir, marksReadIn_).isEmpty())
        globals::showError(14);
}

void BrowserWin::loadMarked(const QString& folder)
{
    const MarksFile::Stored stored = MarksFile::read(folder);
    // An unreadable file's marks are unknown: the folder is not counted as read, so that its
    // file is never rewritten from the blanks the cells hold.
    if (stored.state == MarksFile::Stored::State::Unreadable)
        return;
    marksReadIn_.insert(folder);
    for (int i = 1; i <= bilder(); ++i) {
        ImgItem& cell = pic(i);
        const QFileInfo info(cell.file);
        // A mark the user set while the folder loaded is newer than the stored one.
        if (cell.markChanged || info.absolutePath() != folder)
            continue;
        if (auto mark = stored.marks.of(info.fileName()))
            cell.mark = *mark;
    }
}

void BrowserWin::ShowEm()
{
    // Only cells on screen, partly shown ones included; each is taken once, then made on the
    // worker pool and shown when it arrives. Only the rows on screen are looked at, so a
    // scroll step in a big folder costs a screenful, not the whole grid.
    const GridGeometry::Range rows = Canvas1->rowsOnScreen();
    for (int i = rows.first; i <= rows.last && i <= bilder(); ++i) {
        ImgItem& cell = pic(i);
        if (cell.showed || cell.folder || !Canvas1->isOnScreen(i))
            continue;
        cell.showed = true;
        produceThumbnail(i);
    }
}

void BrowserWin::produceIfFirstScreen(int i)
{
    // A new folder shows from its top, laid out in the columns that fit the grid now.
    const GridGeometry::Range first =
        GridGeometry::cellsInBand(0, Canvas1->height(), GridGeometry::columns(Canvas1->width()), i);
    ImgItem& cell = pic(i);
    if (i < first.first || i > first.last || cell.showed || cell.folder)
        return;
    cell.showed = true;
    produceThumbnail(i);
}

void BrowserWin::produceThumbnail(int i)
{
    if (producing_++ == 0)
        ChasingArrows1->show();
    const ImgItem& cell = pic(i);
    const ThumbnailRequest request{cell.file, cell.isRaw, cell.isRaw ? getRawIcon() : QImage()};
    const quint64 generation = generation_;
    QPointer<BrowserWin> self(this);
    DecodePool::shared().start(thumbnails_, [self, request, generation, i] {
        QImage picture;
        guarded("making a thumbnail", [&] {
            const Thumbnail thumbnail = thumbnailFor(request);
            if (!thumbnail.picture.isNull())
                picture = CellPictures::cellPicture(thumbnail.picture);
        });
        // The browser is looked at on the GUI thread only: it may be closing meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, i, file = request.file, picture] {
                if (self)
                    self->thumbnailArrived(generation, i, file, picture);
            },
            Qt::QueuedConnection);
    });
}

void BrowserWin::thumbnailArrived(quint64 generation, int i, const QString& file, const QImage& cellPicture)
{
    if (generation == generation_ && i <= bilder() && pic(i).file == file && !cellPicture.isNull()) {
        pic(i).picture = cellPicture;
        Canvas1->repaintCell(i);
    }
    finishProducing();
}

void BrowserWin::finishProducing()
{
    if (--producing_ <= 0) {
        producing_ = 0;
        ChasingArrows1->hide();
    }
}

void BrowserWin::addOnePicture(const QString& file, const QImage& picture)
{
    const int i = Canvas1->addCell();
    ImgItem& cell = pic(i);
    cell.picture = picture;
    cell.showed = true;
    cell.file = file;
    cell.name = QFileInfo(file).fileName();
    ++pictureCount;
    updateBackdrop();
    update();
    ShowEm();
    setStatusCounts(pictureCount, folderCount);
}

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

void BrowserWin::closeEvent(QCloseEvent* event)
{
    stopLoads();
    SaveMarked(currentFolder);
    event->accept();
    // Closed is gone: the next reference makes a fresh browser, even before this one is deleted.
    if (g_browser == this)
        g_browser = nullptr;
}

bool BrowserWin::handlesMenuItem(const QString& name) const
{
    return name == QLatin1String("EditSelectAll") || name == QLatin1String("EditUnmarkAll") ||
           name == QLatin1String("FileClose");
}

void BrowserWin::EnableMenuItems()
{
    if (bilder() > 0) {
        EditSelectAll()->setEnabled(true);
        EditUnmarkAll()->setEnabled(true);
    }
}

void BrowserWin::MenuAction(const QString& name, int)
{
    if (name == QLatin1String("EditSelectAll"))
        EditSelectAll_Action();
    else if (name == QLatin1String("EditUnmarkAll"))
        EditUnmarkAll_Action();
    else if (name == QLatin1String("FileClose"))
        FileClose_Action();
}

void BrowserWin::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Every viewer entry loses its check mark; "Browser" gets one.
        for (int i = 0; i < Menu::instance().windowItemCount(); ++i)
            WindowItem(i)->setChecked(false);
        WindowBrowser()->setChecked(true);
        emit activated();
    }
    QMainWindow::changeEvent(event);
}

void BrowserWin::showFullScreen()
{
    const int k = lastSelPic;
    if (k < 1 || k > bilder() || !pic(k).selected || pic(k).file.isEmpty())
        return;
    globals::showCellFullScreen(pic(k).file, k);
}

} // namespace kelvara
