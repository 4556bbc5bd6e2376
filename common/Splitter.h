#pragma once

#include <QWidget>

namespace kelvara {

// A thin bar between controls of a window that the user drags to give one side more room.
// It moves itself and moves or resizes every sibling beside it, keeps `Minimum` pixels from
// the leading window edge and `Maximum` from the trailing one, and raises Move after each step.
// It is vertical (moves sideways) when narrower than high, otherwise horizontal.
class Splitter : public QWidget {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent = nullptr);

    int Minimum = 0;
    int Maximum = 0;
    int mXAnchor = 0;
    int mYAnchor = 0;

    bool IsVertical() const { return width() < height(); }
    void PickCursor();
    void VerticalSplit(int delta);
    void HorizontalSplit(int delta);

    // Drags by delta pixels within the limits, as a mouse drag step does, then raises Move.
    void dragBy(int delta);
    // Before the window shrinks to newWindowExtent (its width for a vertical splitter):
    // pulls the bar back inside the limits, never past `Minimum`, so that the neighbours
    // that then shrink with the window keep a size of zero or more.
    void clampBeforeResize(int newWindowExtent);

signals:
    void Move();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    int limitedDelta(int delta, int windowExtent) const;
    int windowExtent() const;
    static void DrawHandlePoint(QPainter& g, int x, int y);
};

} // namespace kelvara
