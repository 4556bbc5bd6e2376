#pragma once

#include "common/MovableCanvas.h"

#include <QPointer>
#include <QWidget>

namespace kelvara {

// The viewer's crop frame, laid over its picture canvas. For now it holds crop mode and its
// offset from the picture, which the viewer keeps when the picture moves; it draws nothing
// and lets the mouse through to the picture.
class cropCanvas : public QWidget {
    Q_OBJECT
public:
    explicit cropCanvas(QWidget* window);

    // The picture canvas the frame belongs to.
    void init(MovableCanvas* canvas) { backCanvas = canvas; }

    QPointer<MovableCanvas> backCanvas;
    bool cropping = false; // crop mode is on
    int fBackX = 0;        // frame left minus the picture canvas's left
    int fBackY = 0;        // frame top minus the picture canvas's top
};

} // namespace kelvara
