#pragma once

#include "common/MovableCanvas.h"
#include "viewer/CropFrame.h"

#include <QPointer>
#include <QWidget>

namespace kelvara {

// The viewer's crop frame, laid over its picture canvas: in crop mode a white and black
// outline with four corner handles, moved by a press inside it and pulled by its corners,
// always on the canvas. Outside crop mode it draws nothing and lets the mouse through to the
// picture. Its offset from the canvas (fBackX, fBackY) keeps it on the same part of the
// picture when the canvas moves.
class cropCanvas : public QWidget {
    Q_OBJECT
public:
    explicit cropCanvas(QWidget* window);

    // The picture canvas the frame belongs to.
    void init(MovableCanvas* canvas) { backCanvas = canvas; }

    // Turns crop mode on or off; the frame takes the mouse only while it is on.
    void setCropping(bool on);
    // Takes the frame's offset from the picture canvas anew.
    void takeOffset();

    QPointer<MovableCanvas> backCanvas;
    int dx = 0; // the point of the last press, inside the frame
    int dy = 0;
    int resMode = 0; // the corner being pulled (CropFrame::Press)
    bool moving = false;
    bool cropping = false; // crop mode is on
    bool resizing = false;
    int margX = 0;
    int margY = 0;
    int fBackX = 0; // frame left minus the picture canvas's left
    int fBackY = 0; // frame top minus the picture canvas's top

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace kelvara
