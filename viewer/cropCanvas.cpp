#include "viewer/cropCanvas.h"

#include "shell/ErrorDialogs.h"
#include "shell/Menu.h"
#include "viewer/prevWin.h"

#include <QShortcut>

#include <QMouseEvent>
#include <QPainter>

namespace kelvara {

cropCanvas::cropCanvas(QWidget* window) : QWidget(window)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::ArrowCursor);
}

void cropCanvas::setCropping(bool on)
{
    cropping = on;
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    // The canvas takes care of the cursor again once the frame is gone.
    if (!on && backCanvas)
        backCanvas->isCropping = false;
    takeOffset();
    if (on)
        raise();
    update();
}

void cropCanvas::takeOffset()
{
    if (!backCanvas)
        return;
    fBackX = x() - backCanvas->x();
    fBackY = y() - backCanvas->y();
}

void cropCanvas::paintEvent(QPaintEvent*)
{
    if (!cropping)
        return;
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // A white band of 3 pixels, a black line 1 pixel in, and the handles; the inside is left
    // alone so the picture shows through.
    painter.fillRect(0, 0, w, 3, Qt::white);
    painter.fillRect(0, h - 3, w, 3, Qt::white);
    painter.fillRect(0, 0, 3, h, Qt::white);
    painter.fillRect(w - 3, 0, 3, h, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(1, 1, w - 3, h - 3);
    const int handle = CropFrame::kHandle;
    const QPoint corners[] = {{0, 0}, {w - handle, 0}, {0, h - handle}, {w - handle, h - handle}};
    for (const QPoint corner : corners) {
        painter.fillRect(QRect(corner, QSize(handle, handle)), Qt::black);
        painter.setPen(Qt::white);
        painter.drawRect(QRect(corner, QSize(handle - 1, handle - 1)));
    }
}

void cropCanvas::mousePressEvent(QMouseEvent* event)
{
    if (!cropping || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    dx = at.x();
    dy = at.y();
    const CropFrame::Press press = CropFrame::pressAt(size(), at);
    resMode = press.resMode;
    margX = press.margX;
    margY = press.margY;
    resizing = press.resMode != 0;
    moving = !resizing;
    event->accept();
}

void cropCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!cropping || !backCanvas || !(moving || resizing))
        return;
    const QPoint mouse = mapToParent(event->position().toPoint());
    const QRect canvas = backCanvas->geometry();
    if (moving)
        setGeometry(CropFrame::moved(geometry(), canvas, mouse, QPoint(dx, dy)));
    else
        setGeometry(CropFrame::pulled(geometry(), canvas, mouse, {resMode, margX, margY}));
    takeOffset();
}

void cropCanvas::mouseReleaseEvent(QMouseEvent*)
{
    moving = false;
    resizing = false;
    resMode = 0;
}

void cropCanvas::enterEvent(QEnterEvent*)
{
    if (cropping && backCanvas)
        backCanvas->isCropping = true;
}

void cropCanvas::leaveEvent(QEvent*)
{
    if (cropping && backCanvas)
        backCanvas->isCropping = false;
}

// Crop mode of the viewer, which the frame serves.

void prevWin::ImageCrop_Action()
{
    if (cCanvas->cropping) {
        endCropMode();
        return;
    }
    // Escape and Return are the window's own while crop mode is on, wherever the keyboard
    // focus is (a scroll bar, the menu bar).
    if (!findChild<QShortcut*>(QStringLiteral("cropEscape"))) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setObjectName(QStringLiteral("cropEscape"));
        connect(escape, &QShortcut::activated, this, [this] { endCropMode(); });
        auto* cut = new QShortcut(QKeySequence(Qt::Key_Return), this);
        cut->setObjectName(QStringLiteral("cropReturn"));
        connect(cut, &QShortcut::activated, this, [this] { cropIt(); });
    }
    ImageCrop()->setChecked(true);
    cCanvas->setGeometry(CropFrame::startFrame(areaSize(), PreviewCanvas->size()));
    cCanvas->setCropping(true);
    cropKeysFollow();
}

void prevWin::endCropMode()
{
    ImageCrop()->setChecked(false);
    cCanvas->setCropping(false);
    cropKeysFollow();
}

void prevWin::cropKeysFollow()
{
    for (QShortcut* key : findChildren<QShortcut*>()) {
        if (key->objectName().startsWith(QLatin1String("crop")))
            key->setEnabled(cCanvas->cropping);
    }
}

void prevWin::cropIt()
{
    const QRect source = CropFrame::sourceRect(rpict.size(), PreviewCanvas->size(), cCanvas->size(),
                                               QPoint(cCanvas->fBackX, cCanvas->fBackY));
    const QImage cut = CropFrame::cutOut(rpict, source);
    if (cut.isNull()) {
        globals::showError(1);
        return;
    }
    const QImage kept = rpict;
    rpict = cut;
    if (!showWorkingPicture()) {
        rpict = kept;
        return;
    }
    endCropMode();
    edits_.cropped(source);
    hasChanged = true;
}

} // namespace kelvara
