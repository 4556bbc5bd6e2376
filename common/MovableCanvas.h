#pragma once

#include <QCursor>
#include <QImage>
#include <QTransform>
#include <QWidget>

#include <functional>

class QScrollBar;

namespace kelvara {

// A picture shown at its own size inside a window that may be smaller. The window's picture
// area is the window less a 15-pixel strip at the right and at the bottom, where the window's
// scroll bars named "HorizontalScrollBar" and "VertcalScrollBar" lie. A picture smaller than
// the area stays centred in it; a larger one always covers the whole area and is moved by
// dragging it with the hand cursors or with those scroll bars, which the canvas keeps in step.
//
// The canvas is a child of that window; its position is the picture's top-left corner in the
// window's coordinates (0 or less when the picture is larger than the area).
class MovableCanvas : public QWidget {
    Q_OBJECT
public:
    // Width of the scroll-bar strips at the window's right and bottom edges.
    static constexpr int kScrollStrip = 15;

    explicit MovableCanvas(QWidget* window);

    int lastX = 0; // where in the picture a drag took hold
    int lastY = 0;
    // Set while the canvas itself sets the scroll bars, so their changes do not move it back.
    bool UpdatingVert = false;
    bool UpdatingHoriz = false;
    // Set by the owner while the mouse is over something of its own laid on the canvas; the
    // canvas then leaves the mouse cursor alone on moves.
    bool isCropping = false;

    // Shows the picture (as 32 bits) at its size, then places it. A failure (no picture, no
    // memory) is reported through the failure report and leaves the canvas as it was;
    // answers whether the picture is shown.
    bool SetPicture(const QImage& picture);
    // Shows the picture stretched to `shownSize`, which the canvas takes as its size; only the
    // part in view is drawn, when the canvas paints, so an enlarged picture costs no memory of
    // its shown size. Either way the picture is shared, not copied (changing the backdrop in
    // place detaches it from the caller's). A stand-in shown only until its own picture comes
    // is drawn `smooth` = false: sampled, not resampled, which costs a fraction of the time on
    // a picture of a hundred megapixels.
    bool SetPicture(const QImage& picture, QSize shownSize, bool smooth = true);
    // The same for a stand-in drawn turned or mirrored: `drawnAs` takes a point of the picture,
    // both sides counted from 0 to 1, to the same on the canvas. Such a stand-in shows an edit
    // at once while the edited picture is made.
    bool SetPicture(const QImage& picture, QSize shownSize, bool smooth, const QTransform& drawnAs);
    // Centres a picture smaller than the area, keeps a larger one covering it, then sets the
    // scroll bars.
    void UpdatePosition();
    // Sets the scroll bars from the canvas's size and position.
    void UpdateScrollBar();
    // A scroll bar's new value: the picture's left (top) becomes minus the value, unless the
    // canvas is setting that bar itself.
    void ScrollHorizontal(int value);
    void ScrollVertical(int value);

    // The shown picture, at its own size, which is the canvas's unless it was given a shown
    // size; its pixels may be changed in place (then call update()).
    QImage& Backdrop() { return backdrop_; }
    // How the backdrop is drawn turned or mirrored: the identity but for a stand-in.
    const QTransform& drawnAs() const { return drawnAs_; }

    // What a failure of SetPicture shows (the owner installs its error report).
    void setFailureReport(std::function<void()> report) { failureReport_ = std::move(report); }

    // The hand cursors of every canvas: open while hovering, closed while dragging. The
    // application installs its own at start-up; until then the toolkit's hands serve.
    static void setHandCursors(const QCursor& handUp, const QCursor& handDown);

    // The arithmetic of one axis, in window coordinates.
    // Where the canvas goes on an axis of `area` pixels: centred (cut toward zero) when it
    // fits, else moved the least so that it covers the area.
    static int placedPosition(int area, int size, int position);
    // The scroll bar's maximum on that axis: what lies outside the area, or 0.
    static int scrollMaximum(int area, int size);
    // Where a drag that wants the canvas at `wanted` puts it.
    static int draggedPosition(int area, int size, int position, int wanted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSize area() const;
    QPoint inWindow(const QPointF& local) const;
    void showHandOrArrow(const QPoint& inWindow);
    QScrollBar* scrollBar(const char* name) const;

    QImage backdrop_;
    bool smooth_ = true; // the backdrop is resampled when drawn at another size
    QTransform drawnAs_;
    bool dragging_ = false;
    std::function<void()> failureReport_;
};

} // namespace kelvara
