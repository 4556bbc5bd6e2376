#include "browser/BrowserWin.h"

#include "browser/FolderListing.h"
#include "browser/GridGeometry.h"
#include "browser/MarksFile.h"
#include "common/Anchors.h"
#include "common/BusyArrows.h"
#include "common/Splitter.h"
#include "common/fartThread.h"
#include "import/CameraCheck.h"
#include "import/ImportWin.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace kelvara {

namespace {

QPointer<BrowserWin> g_browser;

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
    BevelButton3 = bevelButton(QStringLiteral("Image Index"));
    place(BevelButton3, Placard3, 59, 10, 74, 22);
    BevelButton7 = bevelButton(QStringLiteral("Web Gallery"));
    place(BevelButton7, Placard3, 146, 10, 83, 22);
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

    // The design size is the content area's; the menu bar comes on top of it.
    resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height());
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &BrowserWin::ScrollBar1_ValueChanged);
    connect(Splitter1, &Splitter::Move, this, &BrowserWin::Splitter1_Move);
    connect(Canvas1, &GridCanvas::wheelMoved, this, &BrowserWin::carbonEvents1_MouseWheelMoved);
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

void BrowserWin::ShowEm()
{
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
    stopLoads();
    SaveMarked(currentFolder);
    currentFolder = folder;
    ClearUp();
    init();
    if (folder.isEmpty())
        return;
    fartThread1->Run();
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
    lastl = 0;
}

void BrowserWin::AddPicture(const QImage& picture, const QString& file)
{
    const int i = Canvas1->addCell();
    ImgItem& cell = pic(i);
    cell.file = file;
    cell.name = QFileInfo(file).fileName();
    cell.folder = QFileInfo(file).isDir();
    cell.picture = picture;
    cell.showed = cell.folder;
}

void BrowserWin::fartThread1_Run()
{
    int folders = 0;
    int pictures = 0;
    const auto entries = listFolder(currentFolder);
    for (const FolderEntry& item : entries) {
        const bool taken = item.visible() && !item.name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
        if (taken && item.isFolder()) {
            AddPicture(QImage(), item.path);
            ++folders;
        } else if (taken && item.isFile()) {
            AddPicture(QImage(), item.path);
            ++pictures;
        }
        turn();
    }
    loadMarked(currentFolder);
    update();
    ShowEm();
    setStatusCounts(pictures, folders);
}

void BrowserWin::setStatusCounts(int pictures, int folders)
{
    infotext->setText(QStringLiteral("%1 Objects, %2 Images and %3 Folders.").arg(folders + pictures).arg(pictures).arg(folders));
    folderCount = folders;
    pictureCount = pictures;
}

void BrowserWin::SaveMarked(const QString& folder)
{
    if (bilder() == 0 || folder.isEmpty())
        return;
    std::vector<MarksFile::Line> lines;
    for (int i = 1; i <= bilder(); ++i) {
        const ImgItem& cell = pic(i);
        if (cell.mark != 0 && QFileInfo(cell.file).absolutePath() == folder)
            lines.push_back({QFileInfo(cell.file).fileName(), cell.mark});
    }
    MarksFile::write(folder, lines);
}

void BrowserWin::loadMarked(const QString& folder)
{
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

void BrowserWin::setMark(int n)
{
    for (int i = 1; i <= bilder(); ++i) {
        ImgItem& cell = pic(i);
        if (cell.selected && !cell.folder) {
            cell.mark = n;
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
    for (int i = 1; i <= bilder(); ++i)
        pic(i).mark = 0;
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
