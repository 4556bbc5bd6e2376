#include "browser/BrowserWin.h"

#include "batch/batchWin.h"

#include "browser/CellPictures.h"
#include "browser/ItemPipeline.h"
#include "browser/ThumbnailSource.h"
#include "platform/runtime/ModalUi.h"
#include "shell/CustomIcons.h"
#include "shell/ErrorDialogs.h"
#include "shell/MarkPictures.h"
#include "shell/FileTests.h"
#include "shell/globals.h"
#include "shell/proggWin.h"

#include "browser/FolderListing.h"
#include "browser/GridGeometry.h"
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
#include <QThreadPool>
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

void BrowserWin::pic_Clicked(int index, Qt::KeyboardModifiers mods)
{
    selecting = true;
    ImgItem& cell = pic(index);
    if (mods & Qt::ControlModifier) {
        cell.selected = !cell.selected;
    } else if ((mods & Qt::ShiftModifier) && lastSelPic >= 1 && lastSelPic <= bilder()) {
        for (int i = std::min(lastSelPic, index); i <= std::max(lastSelPic, index); ++i) {
            pic(i).selected = true;
            Canvas1->repaintCell(i);
        }
    } else {
        deselectAll(index);
        cell.selected = true;
    }
    lastSelPic = index;
    Canvas1->repaintCell(index);
}

void BrowserWin::pic_DoubleClicked(int index)
{
    selecting = true;
    const ImgItem cell = pic(index);
    if (cell.folder) {
        openfolder(cell.file);
        Listfolder(cell.file);
    } else if (openImageHook()) {
        openImageHook()(cell.file);
    }
}

void BrowserWin::Canvas1_MouseDown(QMouseEvent*)
{
    // A press beside every cell clears the selection; one on a cell was handled by the cell.
    if (selecting) {
        selecting = false;
        return;
    }
    deselectAll(0);
}

void BrowserWin::deselectAll(int except)
{
    for (int i = 1; i <= bilder(); ++i) {
        if (i != except && pic(i).selected) {
            pic(i).selected = false;
            Canvas1->repaintCell(i);
        }
    }
}

void BrowserWin::Canvas1_KeyDown(QKeyEvent* event)
{
    const QString text = event->text();
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9' &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        setMark(text[0].digitValue());
        return;
    }
    event->ignore();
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
    BevelButton4 = bevelButton(QStringLiteral("Import"));
    place(BevelButton4, Placard3, 320, 10, 47, 22);
    BevelButton1 = bevelButton(QString());
    BevelButton1->setIcon(QIcon(QStringLiteral(":/icons/128.png")));
    BevelButton1->setToolTip(QStringLiteral("Up one folder"));
    place(BevelButton1, Placard3, 380, 10, 32, 22);
    PopupMenu1 = new QComboBox;
    place(PopupMenu1, Placard3, 418, 11, 281, 20);
    toolbar->follow(PopupMenu1, Anchors::Left | Anchors::Right);

    ListBox1 = new QTreeWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setColumnCount(2);
    ListBox1->setHeaderHidden(true);
    ListBox1->setColumnHidden(1, true);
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

    controlTimer = new QTimer(this);
    controlTimer->setInterval(100);
    helpTimer = new QTimer(this);
    helpTimer->setInterval(1000);
    fartThread1 = new fartThread(this);
    fartThread1->setBody([this] { fartThread1_Run(); });
    fartThread2 = new fartThread(this);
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
    // Before the window narrows, pull the splitter back so no neighbour gets a negative width.
    anchors->beforeResize = [this](QSize, QSize after) { Splitter1->clampBeforeResize(after.width()); };
    anchors->afterResize = [this] { Resized(); };
    bLeft = Canvas1->x();
    bTop = Canvas1->y();
}

void BrowserWin::open()
{
    carbonEvents1 = new CameraWatcher(5000, this);
    connect(carbonEvents1, &CameraWatcher::cameraAppeared, this, [] { ImportWin::instance()->show(); });
    updateBackdrop();
    globals::CheckForCameraLater(this, [](bool connected) {
        if (connected)
            ImportWin::instance()->show();
    });
}

void BrowserWin::stopLoads()
{
    for (fartThread* thread : {fartThread1, fartThread2, fartThread3})
        if (thread)
            thread->cancel();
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
    PopupMenu1->clear();
    QString path = QDir::cleanPath(folder);
    while (!path.isEmpty()) {
        PopupMenu1->addItem(path == QLatin1String("/") ? QStringLiteral("/") : QFileInfo(path).fileName(), path);
        if (path == QLatin1String("/"))
            break;
        path = QFileInfo(path).absolutePath();
    }
}

void BrowserWin::ClearUp()
{
    nameField->hide();
    editingName = false;
    Canvas1->clearCells();
    ++generation_;
    marksReadIn_.clear();
    loadComplete_ = false;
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
        const QFileInfo info(file);
        const int i = Canvas1->addCell();
        ImgItem& cell = pic(i);
        cell.file = file;
        cell.name = info.fileName();
        cell.folder = info.isDir();
        cell.isRaw = !cell.folder && globals::checkIfRaw(file);
        if (cell.folder) {
            cell.picture = getFolderIcon();
            cell.showed = true;
        } else if (globals::preload) {
            // A picture that gave no thumbnail keeps the placeholder rather than being lost.
            cell.picture = thumbnail.isNull() ? CellPictures::placeholder() : CellPictures::cellPicture(thumbnail);
            cell.showed = true;
        } else {
            cell.picture = CellPictures::placeholder();
        }
    });
}

namespace {

// What the workers find out about one file of a folder.
struct ItemFacts {
    bool picture = false;
    QImage thumbnail;
};

// Runs an item's file test and, with preloading on, its thumbnail, on a worker thread.
ItemFacts examine(const FolderEntry& item, bool preload, bool rawByName, const QImage& rawIcon)
{
    ItemFacts facts;
    const bool raw = rawByName && globals::checkIfRaw(item.path);
    facts.picture = raw || globals::CheckImagefile(item.path);
    if (facts.picture && preload)
        facts.thumbnail = thumbnailFor({item.path, raw, rawIcon}).picture;
    return facts;
}

// Closes the progress sheet however the load ends, an unwound one included.
struct ProgressCloser {
    ProgressJob& progress;
    ~ProgressCloser() { progress.close(); }
};

int pipelineDepth()
{
    return std::max(4, QThreadPool::globalInstance()->maxThreadCount() * 2);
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
    bool stopped = false;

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
        pipelineDepth());

    try {
        for (int i = 0; i < n; ++i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            if (taken(item) && item.isFolder()) {
                AddPicture(QImage(), item.path);
                ++folders;
            } else if (taken(item) && item.isFile()) {
                const ItemFacts found = facts.take(i);
                if (found.picture) {
                    AddPicture(found.thumbnail, item.path);
                    ++pictures;
                }
            }
            progress.setText(QStringLiteral("%1 of %2").arg(i + 1).arg(n));
            progress.setValue(i + 1);
            if (progress.stoping()) {
                modalUi().beep();
                stopped = true;
                break;
            }
            turn();
        }
    } catch (...) {
        // A failure ends the load like a Stop, so what was loaded is shown with its marks.
        reportCurrentException("folder load");
        stopped = true;
    }
    progress.close();
    if (generation != generation_)
        return;
    loadComplete_ = !stopped;
    loadMarked(folder);
    update();
    ShowEm();
    QWidget::update();
    setStatusCounts(pictures, folders);
}

int BrowserWin::ScanAll(const QString& folder)
{
    return countFilesBelow(folder);
}

void BrowserWin::fartThread3_Run()
{
    ProgressJob progress;
    const ProgressCloser closer{progress};
    progress.show(this);
    // Counted here, behind the sheet, so that Stop already works while the tree is walked.
    fartThread3->antalF = ScanAll(currentFolder);
    progress.setMaximum(fartThread3->antalF);
    loadfiles(currentFolder, progress);
    progress.close();
    loadComplete_ = !fartThread3->stoppas;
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
            pipelineDepth());
        for (int i = 0; i < n; ++i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            if (item.visible() && item.isFolder() && !item.symlink) {
                loadfiles(item.path, progress);
            } else if (item.visible() && item.kind != FolderEntry::Kind::Folder) {
                if (item.isFile()) {
                    const ItemFacts found = facts.take(i);
                    if (found.picture) {
                        AddPicture(found.thumbnail, item.path);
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

namespace {

// The stored lines with the changed ones laid over them (same name: new mark; new name: added).
std::vector<MarksFile::Line> mergedMarks(std::vector<MarksFile::Line> stored,
                                         const std::vector<MarksFile::Line>& changed)
{
    for (const MarksFile::Line& line : changed) {
        auto same = std::find_if(stored.begin(), stored.end(),
                                 [&](const MarksFile::Line& s) { return s.name == line.name; });
        if (same != stored.end())
            same->mark = line.mark;
        else
            stored.push_back(line);
    }
    return stored;
}

} // namespace

void BrowserWin::SaveMarked(const QString& folder)
{
    if (bilder() == 0)
        return;
    // Lines per folder, in cell order: with sub-folder scanning on every folder that holds
    // cells gets a file listing all of them; with it off only the given folder, its marked cells.
    QStringList folders;
    std::vector<std::vector<MarksFile::Line>> lines;
    QSet<QString> cellFiles;
    QHash<QString, std::vector<MarksFile::Line>> changedIn; // marks the user set, by folder
    for (int i = 1; i <= bilder(); ++i) {
        const ImgItem& cell = pic(i);
        const QFileInfo info(cell.file);
        cellFiles.insert(cell.file);
        const QString parent = info.absolutePath();
        if (cell.markChanged)
            changedIn[parent].push_back({info.fileName(), cell.mark});
        if (!globals::subdir && (parent != folder || cell.mark == 0))
            continue;
        int at = int(folders.indexOf(parent));
        if (at < 0) {
            folders << parent;
            lines.emplace_back();
            at = int(folders.size()) - 1;
        }
        lines[std::size_t(at)].push_back({info.fileName(), cell.mark});
    }
    if (!globals::subdir && !folders.contains(folder) && !folder.isEmpty()) {
        folders << folder;
        lines.emplace_back();
    }
    for (int f = 0; f < folders.size(); ++f) {
        const QString& where = folders[f];
        auto& written = lines[std::size_t(f)];
        if (!marksReadIn_.contains(where)) {
            // The folder's stored marks never reached the grid (its load did not get that far):
            // they must not be overwritten by blanks, but marks the user set meanwhile are laid
            // over them so that neither is lost.
            const auto changed = changedIn.constFind(where);
            if (changed == changedIn.constEnd())
                continue;
            written = mergedMarks(MarksFile::Marks(MarksFile::read(where)).lines(), *changed);
            if (!globals::subdir)
                written.erase(std::remove_if(written.begin(), written.end(),
                                             [](const MarksFile::Line& line) { return line.mark == 0; }),
                              written.end());
            MarksFile::write(where, written);
            continue;
        }
        if (!loadComplete_) {
            // A grid cut short keeps the lines of files that still exist but got no cell.
            const MarksFile::Marks earlier(MarksFile::read(where));
            for (const MarksFile::Line& kept : earlier.lines()) {
                const QString file = QDir(where).filePath(kept.name);
                if (!cellFiles.contains(file) && QFileInfo::exists(file) && (globals::subdir || kept.mark != 0))
                    written.push_back(kept);
            }
        }
        MarksFile::write(where, written);
    }
}

void BrowserWin::loadMarked(const QString& folder)
{
    marksReadIn_ << folder;
    if (bilder() == 0)
        return;
    const MarksFile::Marks marks(MarksFile::read(folder));
    for (int i = 1; i <= bilder(); ++i) {
        ImgItem& cell = pic(i);
        const QFileInfo info(cell.file);
        if (info.absolutePath() != folder)
            continue;
        if (auto mark = marks.of(info.fileName()))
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

void BrowserWin::produceThumbnail(int i)
{
    if (producing_++ == 0)
        ChasingArrows1->show();
    const ImgItem& cell = pic(i);
    const ThumbnailRequest request{cell.file, cell.isRaw, cell.isRaw ? getRawIcon() : QImage()};
    const quint64 generation = generation_;
    QPointer<BrowserWin> self(this);
    QThreadPool::globalInstance()->start([self, request, generation, i] {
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

} // namespace kelvara
