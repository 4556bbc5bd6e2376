/*
 * Builds the browser's widget tree from fixed design rectangles and wires its signals to the
 * window's handlers. makeControls creates the content widget, the grid canvas, the toolbar
 * buttons, the folder tree, the scroll bar, the status line, the splitter and the rename field,
 * and registers each with an Anchors object so resizing follows the design. connectControls must
 * run after makeControls, because it connects the widgets created there. It then fills the tree's
 * top rows and calls the drag-and-drop and info-tag setup.
 */
#include "browser/BrowserWin.h"

#include "browser/ContextMenus.h"
#include "browser/FolderListRows.h"
#include "common/Anchors.h"
#include "common/BusyArrows.h"
#include "common/Splitter.h"
#include "common/fartThread.h"
#include "shell/MarkPictures.h"
#include "shell/globals.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

// The browser's controls as the designer placed them, and their events.

namespace kelvara {

namespace {

// Places a control by its design rectangle, given in window coordinates as the designer
// gives them also for controls inside another control.
void place(QWidget* control, QWidget* parent, int left, int top, int width, int height)
{
    // Sums the positions of every ancestor up to the widget named "content" or a window. Example:
    // a button given (8, 10) inside Placard3, which sits at (-1, -1), ends up at (9, 11). The
    // parent must already be placed, or its position is not yet known.
    QPoint origin(0, 0);
    for (QWidget* w = parent; w && w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        // The content widget is the origin of the design coordinates, so its own offset under the
        // menu bar is never subtracted.
        if (w->objectName() == QLatin1String("content"))
            break;
        origin += w->pos();
    }
    // The parent is set before the geometry, so the rectangle is read in the parent's coordinates.
    control->setParent(parent);
    control->setGeometry(left - origin.x(), top - origin.y(), width, height);
}

QToolButton* bevelButton(const QString& caption)
{
    auto* button = new QToolButton;
    button->setText(caption);
    button->setAutoRaise(false);
    QFont font = button->font();
    // Pixel size rather than point size, so the label has the same height on any screen density.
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
    // Controls registered with this object track the content widget's size as it changes.
    auto* anchors = new Anchors(content_);

    Canvas1 = new GridCanvas;
    // Marks 1 to 9 pick the badge images from globals::mark; any other mark, including 0, gets the
    // empty image. It is a function-local static because a reference is returned and must outlive
    // the call.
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

    // Each of the four dialog buttons goes through handOver with an empty folder, so the dialog
    // keeps its current source.
    BevelButton2 = bevelButton(QStringLiteral("Batch"));
    BevelButton2->setObjectName(QStringLiteral("BevelButton2"));
    place(BevelButton2, Placard3, 8, 10, 47, 22);
    connect(BevelButton2, &QToolButton::clicked, this, [this] { handOver(ContextMenus::Action::Batch, QString()); });
    BevelButton3 = bevelButton(QStringLiteral("Image Index"));
    BevelButton3->setObjectName(QStringLiteral("BevelButton3"));
    place(BevelButton3, Placard3, 59, 10, 74, 22);
    connect(BevelButton3, &QToolButton::clicked, this,
            [this] { handOver(ContextMenus::Action::ImageIndex, QString()); });
    BevelButton7 = bevelButton(QStringLiteral("Web Gallery"));
    BevelButton7->setObjectName(QStringLiteral("BevelButton7"));
    place(BevelButton7, Placard3, 146, 10, 83, 22);
    connect(BevelButton7, &QToolButton::clicked, this,
            [this] { handOver(ContextMenus::Action::WebGallery, QString()); });
    BevelButton6 = bevelButton(QStringLiteral("Slide Show"));
    BevelButton6->setObjectName(QStringLiteral("BevelButton6"));
    place(BevelButton6, Placard3, 233, 10, 74, 22);
    connect(BevelButton6, &QToolButton::clicked, this,
            [this] { handOver(ContextMenus::Action::SlideShow, QString()); });
    BevelButton4 = bevelButton(QStringLiteral("Import"));
    BevelButton4->setObjectName(QStringLiteral("BevelButton4"));
    place(BevelButton4, Placard3, 320, 10, 47, 22);
    // The caption is empty because this button shows only its icon.
    BevelButton1 = bevelButton(QString());
    BevelButton1->setObjectName(QStringLiteral("BevelButton1"));
    BevelButton1->setIcon(QIcon(QStringLiteral(":/icons/128.png")));
    BevelButton1->setToolTip(QStringLiteral("Up one folder"));
    place(BevelButton1, Placard3, 380, 10, 32, 22);
    // Listfolder fills this combo with the shown folder's path; the last row is the folder itself.
    PopupMenu1 = new QComboBox;
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    place(PopupMenu1, Placard3, 418, 11, 281, 20);
    toolbar->follow(PopupMenu1, Anchors::Left | Anchors::Right);

    ListBox1 = new DragListBox;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setColumnCount(2);
    ListBox1->setHeaderHidden(true);
    // Column 1 holds each row's full path. ContextualMenu2_Action and ListBox1_DoubleClick read it
    // through text(1).
    ListBox1->setColumnHidden(1, true);
    ListBox1->setIconSize(QSize(16, 16));
    ListBox1->setUniformRowHeights(true);
    ListBox1->setExpandsOnDoubleClick(false);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    ContextualMenu1 = new QMenu(this);
    ContextualMenu1->setObjectName(QStringLiteral("ContextualMenu1"));
    ContextualMenu2 = new QMenu(this);
    ContextualMenu2->setObjectName(QStringLiteral("ContextualMenu2"));
    // The row text is the command: ContextMenus::actionOf and opensWithEditor decide by it.
    connect(ContextualMenu1, &QMenu::triggered, this, [this](QAction* row) { ContextualMenu1_Action(row->text()); });
    connect(ContextualMenu2, &QMenu::triggered, this, [this](QAction* row) { ContextualMenu2_Action(row->text()); });
    place(ListBox1, content_, -1, 42, 247, 364);
    anchors->follow(ListBox1, Anchors::Top | Anchors::Bottom);

    ScrollBar1 = new QScrollBar(Qt::Vertical);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    // The range stays empty until update() sets a maximum from the laid-out rows.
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
    // Given in window coordinates like the rest. Placard1 sits at (259, 390), so the label lands
    // at (6, 0) inside it.
    place(infotext, Placard1, 265, 390, 436, 16);
    (new Anchors(Placard1))->follow(infotext, Anchors::Left | Anchors::Right | Anchors::Bottom);

    // Separators between the button groups; they are not kept in members.
    place(separator(), Placard3, 133, 3, 12, 36);
    place(separator(), Placard3, 307, 3, 12, 36);

    Splitter1 = new Splitter;
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    place(Splitter1, content_, 245, 42, 16, 365);
    Splitter1->Minimum = 150;
    Splitter1->Maximum = 150;
    anchors->follow(Splitter1, Anchors::Top | Anchors::Bottom);

    ChasingArrows1 = new BusyArrows;
    ChasingArrows1->setObjectName(QStringLiteral("ChasingArrows1"));
    place(ChasingArrows1, Placard3, 709, 14, 16, 16);
    ChasingArrows1->hide();
    toolbar->follow(ChasingArrows1, Anchors::Right);
    place(separator(), Placard3, 367, 3, 12, 36);

    nameField = new QLineEdit;
    nameField->setObjectName(QStringLiteral("nameField"));
    nameField->setAlignment(Qt::AlignCenter);
    // Placed in the canvas's coordinates: the canvas at (261, 43) puts it at (20, 180).
    // openNameField moves it over the cell being renamed each time.
    place(nameField, Canvas1, 281, 223, 128, 22);
    nameField->hide();
    nameField->installEventFilter(this);

    controlTimer = new QTimer(this);
    controlTimer->setObjectName(QStringLiteral("controlTimer"));
    controlTimer->setInterval(100);
    helpTimer = new QTimer(this);
    helpTimer->setObjectName(QStringLiteral("helpTimer"));
    helpTimer->setInterval(1000);
    fartThread2 = new fartThread(this);
    fartThread2->setObjectName(QStringLiteral("fartThread2"));
    // The body copies the selected files; Run gives false while a copy is still going, and the
    // menu command then beeps.
    fartThread2->setBody([this] { fartThread2_Run(); });

    // The design size is the content area's; the menu bar comes on top of it.
    resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height());
    // Before the window narrows, pull the splitter back so no neighbour gets a negative width.
    anchors->beforeResize = [this](QSize, QSize after) { Splitter1->clampBeforeResize(after.width()); };
    anchors->afterResize = [this] { Resized(); };
    // bLeft and bTop start at the canvas's design position; Splitter1_Move and update keep them
    // current afterwards.
    bLeft = Canvas1->x();
    bTop = Canvas1->y();
}

void BrowserWin::connectControls()
{
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &BrowserWin::ScrollBar1_ValueChanged);
    connect(Splitter1, &Splitter::Move, this, &BrowserWin::Splitter1_Move);
    connect(Canvas1, &GridCanvas::wheelMoved, this, &BrowserWin::carbonEvents1_MouseWheelMoved);
    // One signal carries both kinds of press; a double click opens, and anything else selects by
    // the held modifiers.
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
    // Collapsing drops a row's children, and expanding reads them again, so each expansion shows
    // the folder as it is now.
    connect(ListBox1, &QTreeWidget::itemExpanded, this, &BrowserWin::ListBox1_ExpandRow);
    connect(ListBox1, &QTreeWidget::itemCollapsed, this, &FolderListRows::dropChildRows);
    connect(ListBox1, &QTreeWidget::itemDoubleClicked, this, &BrowserWin::ListBox1_DoubleClick);
    // A right click on empty space in the tree shows no menu.
    connect(ListBox1, &QTreeWidget::customContextMenuRequested, this, [this](QPoint at) {
        if (QTreeWidgetItem* row = ListBox1->itemAt(at))
            ListBox1_CellClick(row);
    });
    // Meta with the left button is the contextual click of a one-button mouse.
    connect(ListBox1, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* row) {
        if (QGuiApplication::mouseButtons() == Qt::LeftButton && (QGuiApplication::keyboardModifiers() & Qt::MetaModifier))
            ListBox1_CellClick(row);
    });
    // The tree's first rows are filled once the signals are connected.
    ListBox1_Open();
    connectInfoTags();
    setUpDragAndDrop();
}

} // namespace kelvara
