#include "viewer/prevWin.h"

#include "platform/runtime/ModalUi.h"
#include "viewer/OpenViewers.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

namespace kelvara {

prevWin::prevWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    resize(300, 300);
    setMinimumSize(200, 200);
    PreviewCanvas = new QLabel(this);
    PreviewCanvas->setAlignment(Qt::AlignCenter);
    PreviewCanvas->setStyleSheet(QStringLiteral("background: #C1C1C1"));
    setCentralWidget(PreviewCanvas);
}

void prevWin::SetImage(const QImage& picture)
{
    PreviewCanvas->setPixmap(QPixmap::fromImage(picture));
    const QString name = file.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(file).fileName();
    setWindowTitle(name + QStringLiteral(" (") + QString::number(ZoomPercent) + QStringLiteral("%)"));
    globals::setWindowItemText(myIndex, windowTitle());
}

bool prevWin::CancelClose()
{
    if (!hasChanged && !file.isEmpty())
        return false;
    const QString name = file.isEmpty() ? QStringLiteral("Untitled.jpg") : QFileInfo(file).fileName();
    MessageRequest request;
    request.icon = MessageIcon::Caution;
    request.message = QStringLiteral("Do you want to save changes to the document \"") + name +
                      QStringLiteral("\" before closing?");
    request.explanation = QStringLiteral("If you don't save, your changes will be lost.");
    request.actionCaption = QStringLiteral("Save");
    request.alternateCaption = QStringLiteral("Don't Save");
    request.cancelCaption = QStringLiteral("Cancel");
    // Saving comes with the viewer's own work; until then "Save" closes like "Don't Save".
    return modalUi().message(this, request) == MessageButton::Cancel;
}

void prevWin::Close()
{
    cropping = false;
    globals::removePrevWin(myIndex);
}

void prevWin::closeEvent(QCloseEvent* event)
{
    if (CancelClose()) {
        event->ignore();
        return;
    }
    event->accept();
    Close();
}

} // namespace kelvara
