#include "common/MovableCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// A window laid out as the viewer's: the canvas and the two scroll bars it looks up by name,
// plus one more scroll bar it must leave alone.
struct Window {
    QWidget window;
    MovableCanvas* canvas = new MovableCanvas(&window);
    QScrollBar* horizontal = new QScrollBar(Qt::Horizontal, &window);
    QScrollBar* vertical = new QScrollBar(Qt::Vertical, &window);
    QScrollBar* other = new QScrollBar(Qt::Horizontal, &window);
    int failures = 0;

    explicit Window(QSize size = QSize(300, 300))
    {
        window.resize(size);
        horizontal->setObjectName(QStringLiteral("HorizontalScrollBar"));
        vertical->setObjectName(QStringLiteral("VertcalScrollBar"));
        other->setObjectName(QStringLiteral("HorizontalScrollBar2"));
        for (QScrollBar* bar : {horizontal, vertical, other})
            bar->setRange(0, 100);
        other->setValue(33);
        canvas->setFailureReport([this] { ++failures; });
    }
};

QImage solid(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A drag from one window point to another, delivered as the toolkit does: to the canvas
// that took the press, in its own coordinates at each step.
void drag(MovableCanvas* canvas, QPoint from, QPoint to)
{
    mouse(canvas, QEvent::MouseButtonPress, canvas->mapFromParent(from), Qt::LeftButton);
    mouse(canvas, QEvent::MouseMove, canvas->mapFromParent(to), Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, canvas->mapFromParent(to), Qt::NoButton);
}

} // namespace

TEST(MovableCanvas, AxisArithmetic)
{
    struct Row {
        const char* name;
        int area, size, position;
        int placed, maximum;
    };
    const Row rows[] = {
        {"100 in 285 is centred, cut toward zero", 285, 100, 0, 92, 0},
        {"101 in 285 lands on the same place", 285, 101, 0, 92, 0},
        {"200 in 285", 285, 200, 0, 42, 0},
        {"as large as the area: centred at 0", 285, 285, -40, 0, 0},
        {"larger, left of 0 stays", 285, 1000, -300, -300, 715},
        {"larger, right of 0 comes back to 0", 285, 1000, 12, 0, 715},
        {"larger, too far left: its far edge on the area's", 285, 1000, -900, -715, 715},
        {"one pixel larger than the area", 285, 286, 0, 0, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MovableCanvas::placedPosition(row.area, row.size, row.position), row.placed) << row.name;
        EXPECT_EQ(MovableCanvas::scrollMaximum(row.area, row.size), row.maximum) << row.name;
    }

    struct Drag {
        const char* name;
        int area, size, position, wanted, result;
    };
    const Drag drags[] = {
        {"to the right stops at the left edge", 285, 1000, -100, 50, 0},
        {"to the left stops at the far edge", 285, 1000, -100, -2000, -715},
        {"inside the range follows", 285, 1000, -100, -250, -250},
        {"a picture that fits does not move", 285, 100, 92, 10, 92},
    };
    for (const Drag& row : drags)
        EXPECT_EQ(MovableCanvas::draggedPosition(row.area, row.size, row.position, row.wanted), row.result) << row.name;
}

TEST(MovableCanvas, SetPictureSizesPlacesAndSetsTheNamedScrollBars)
{
    struct Row {
        const char* name;
        QSize picture;
        QPoint place;
        int horizontalMaximum, verticalMaximum;
    };
    const Row rows[] = {
        {"100 x 100", {100, 100}, {92, 92}, 0, 0},
        {"1000 x 200: wide, centred down", {1000, 200}, {0, 42}, 715, 0},
        {"200 x 1000: tall", {200, 1000}, {42, 0}, 0, 715},
        {"2000 x 1500: both bars", {2000, 1500}, {0, 0}, 1715, 1215},
    };
    for (const Row& row : rows) {
        Window w;
        ASSERT_TRUE(w.canvas->SetPicture(solid(row.picture.width(), row.picture.height()))) << row.name;
        EXPECT_EQ(w.canvas->size(), row.picture) << row.name;
        EXPECT_EQ(w.canvas->pos(), row.place) << row.name;
        EXPECT_EQ(w.horizontal->maximum(), row.horizontalMaximum) << row.name;
        EXPECT_EQ(w.vertical->maximum(), row.verticalMaximum) << row.name;
        EXPECT_EQ(w.other->value(), 33) << "a scroll bar of another name is left alone";
        EXPECT_EQ(w.failures, 0);
    }
}

TEST(MovableCanvas, ShowsItsOwnCopyAndKeepsTheOldPictureWhenANewOneFails)
{
    Window w;
    QImage source = solid(40, 30, Qt::red);
    ASSERT_TRUE(w.canvas->SetPicture(source));
    w.canvas->Backdrop().fill(Qt::blue);
    EXPECT_EQ(source.pixelColor(0, 0), QColor(Qt::red)) << "changing the shown pixels leaves the source alone";

    const QPoint place = w.canvas->pos();
    EXPECT_FALSE(w.canvas->SetPicture(QImage()));
    EXPECT_EQ(w.failures, 1);
    EXPECT_EQ(w.canvas->size(), QSize(40, 30));
    EXPECT_EQ(w.canvas->pos(), place);
    EXPECT_EQ(w.canvas->Backdrop().pixelColor(0, 0), QColor(Qt::blue));
}

TEST(MovableCanvas, APictureShownEnlargedIsSharedSizedAndDrawnAtItsShownSize)
{
    Window w;
    // Left half red, right half blue: at four times its size the halves meet at x = 80.
    QImage source = solid(40, 30, Qt::red);
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            source.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(w.canvas->SetPicture(source, QSize(160, 120)));
    EXPECT_EQ(w.canvas->size(), QSize(160, 120));
    EXPECT_EQ(w.canvas->pos(), QPoint(62, 82));
    EXPECT_EQ(w.canvas->Backdrop().constBits(), source.constBits()) << "no copy is made";
    EXPECT_EQ(w.horizontal->maximum(), 0);

    // Only a part is painted, as when the canvas is partly in view.
    QImage painted(160, 120, QImage::Format_RGB32);
    painted.fill(Qt::green);
    w.canvas->render(&painted, QPoint(60, 10), QRegion(60, 10, 40, 20));
    EXPECT_EQ(painted.pixelColor(70, 20), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(90, 20), QColor(Qt::blue));
    EXPECT_EQ(painted.pixelColor(30, 20), QColor(Qt::green)) << "outside the part nothing is drawn";

    Window large;
    ASSERT_TRUE(large.canvas->SetPicture(source, QSize(1000, 750)));
    EXPECT_EQ(large.horizontal->maximum(), 715);
    EXPECT_EQ(large.vertical->maximum(), 465);

    EXPECT_FALSE(w.canvas->SetPicture(source, QSize(0, 10)));
    EXPECT_EQ(w.failures, 1);
    EXPECT_EQ(w.canvas->size(), QSize(160, 120));
}

TEST(MovableCanvas, ScrollBarsMoveThePictureFromTheFirstChangeOnAndItsOwnChangesDoNotFeedBack)
{
    Window w;
    QObject::connect(w.horizontal, &QScrollBar::valueChanged, w.canvas, &MovableCanvas::ScrollHorizontal);
    QObject::connect(w.vertical, &QScrollBar::valueChanged, w.canvas, &MovableCanvas::ScrollVertical);
    w.vertical->setValue(50);
    ASSERT_TRUE(w.canvas->SetPicture(solid(1000, 200)));
    ASSERT_EQ(w.canvas->pos(), QPoint(0, 42));

    // The vertical bar went from 50 to 0 when the canvas set it: the centred picture stays.
    EXPECT_EQ(w.vertical->maximum(), 0);
    EXPECT_EQ(w.canvas->y(), 42);

    // The canvas set the horizontal bar's value to what it already was; the user's very next
    // change moves the picture.
    w.horizontal->setValue(120);
    EXPECT_EQ(w.canvas->x(), -120);
    w.horizontal->setValue(700);
    EXPECT_EQ(w.canvas->x(), -700);

    // A wider window keeps the picture covering the area and tells the bar.
    w.window.resize(500, 300);
    w.canvas->UpdatePosition();
    EXPECT_EQ(w.canvas->x(), -515);
    EXPECT_EQ(w.horizontal->maximum(), 515);
    EXPECT_EQ(w.horizontal->value(), 515);

    // Wider than the picture and its strip: centred again at once.
    w.window.resize(1100, 300);
    w.canvas->UpdatePosition();
    EXPECT_EQ(w.canvas->x(), 42);
    EXPECT_EQ(w.horizontal->maximum(), 0);
}

TEST(MovableCanvas, DraggingStaysWithinTheAreaAndTheScrollBarsFollow)
{
    struct Row {
        const char* name;
        QPoint from, to;
        QPoint place;
    };
    const Row rows[] = {
        {"right: the left edge stops at the window's", {100, 100}, {400, 250}, {0, 0}},
        {"left and up: the far edges stop 15 inside the window", {100, 100}, {-3000, -3000}, {-715, -515}},
        {"a little", {100, 100}, {60, 80}, {-40, -20}},
    };
    for (const Row& row : rows) {
        Window w;
        QObject::connect(w.horizontal, &QScrollBar::valueChanged, w.canvas, &MovableCanvas::ScrollHorizontal);
        QObject::connect(w.vertical, &QScrollBar::valueChanged, w.canvas, &MovableCanvas::ScrollVertical);
        ASSERT_TRUE(w.canvas->SetPicture(solid(1000, 800)));
        drag(w.canvas, row.from, row.to);
        EXPECT_EQ(w.canvas->pos(), row.place) << row.name;
        EXPECT_EQ(w.horizontal->value(), -row.place.x()) << row.name;
        EXPECT_EQ(w.vertical->value(), -row.place.y()) << row.name;
    }

    Window fits;
    ASSERT_TRUE(fits.canvas->SetPicture(solid(100, 100)));
    drag(fits.canvas, {120, 120}, {10, 200});
    EXPECT_EQ(fits.canvas->pos(), QPoint(92, 92)) << "a picture that fits is not dragged";
}

TEST(MovableCanvas, HandCursorOnlyOverThePictureAreaAndNotWhileCropping)
{
    const QCursor up(Qt::PointingHandCursor);
    const QCursor down(Qt::SizeAllCursor);
    MovableCanvas::setHandCursors(up, down);
    Window w;
    ASSERT_TRUE(w.canvas->SetPicture(solid(1000, 1000)));

    mouse(w.canvas, QEvent::MouseMove, w.canvas->mapFromParent(QPoint(100, 100)), Qt::NoButton);
    EXPECT_EQ(w.canvas->cursor().shape(), Qt::PointingHandCursor);
    mouse(w.canvas, QEvent::MouseMove, w.canvas->mapFromParent(QPoint(290, 100)), Qt::NoButton);
    EXPECT_EQ(w.canvas->cursor().shape(), Qt::ArrowCursor) << "over the right-hand strip";
    mouse(w.canvas, QEvent::MouseMove, w.canvas->mapFromParent(QPoint(100, 285)), Qt::NoButton);
    EXPECT_EQ(w.canvas->cursor().shape(), Qt::ArrowCursor) << "over the bottom strip";

    mouse(w.canvas, QEvent::MouseButtonPress, w.canvas->mapFromParent(QPoint(100, 100)), Qt::LeftButton);
    EXPECT_EQ(w.canvas->cursor().shape(), Qt::SizeAllCursor);
    mouse(w.canvas, QEvent::MouseButtonRelease, w.canvas->mapFromParent(QPoint(100, 100)), Qt::NoButton);
    EXPECT_EQ(w.canvas->cursor().shape(), Qt::PointingHandCursor);

    w.canvas->isCropping = true;
    mouse(w.canvas, QEvent::MouseMove, w.canvas->mapFromParent(QPoint(290, 290)), Qt::NoButton);
    EXPECT_EQ(w.canvas->cursor().shape(), Qt::PointingHandCursor) << "the owner's cursor is left alone";
    MovableCanvas::setHandCursors(QCursor(Qt::OpenHandCursor), QCursor(Qt::ClosedHandCursor));
}
