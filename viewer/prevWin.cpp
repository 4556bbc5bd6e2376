#include "viewer/prevWin.h"

#include "platform/runtime/ModalUi.h"
#include "viewer/OpenViewers.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>

namespace kelvara {

namespace {

// The items the viewer enables outside crop mode and disables in it.
QList<QAction*> editingItems()
{
    return {FileClose(),      FileSave(),           ImageFlip(),       FlipFlipVerticaly(),  FlipFlipHorizontal(),
            ImageRotate(),    RotateRotateCW(),     RotateRotateCCW(), RotateRotate180deg(), FileSave2(),
            FileSaveAs(),     ImageFullscreen(),    ImageImageSize(),  FilePageSetup(),      FilePrint()};
}

} // namespace

prevWin::prevWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    setMenuBar(Menu::instance().makeMenuBar(this));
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
    setWindowItemText(myIndex, windowTitle());
}

bool prevWin::handlesMenuItem(const QString& name) const
{
    for (QAction* item : editingItems()) {
        if (Menu::itemName(item) == name)
            return true;
    }
    return name == QLatin1String("ImageCrop") || name == QLatin1String("ImageZoomIn") ||
           name == QLatin1String("ImageZoomOut");
}

void prevWin::EnableMenuItems()
{
    ImageCrop()->setEnabled(true);
    for (QAction* item : editingItems())
        item->setEnabled(!cropping);
    ImageCrop()->setChecked(cropping);
    ImageZoomOut()->setEnabled(scale != 1);
    ImageZoomIn()->setEnabled(scale != 8);
}

void prevWin::MenuAction(const QString& name, int)
{
    if (name == QLatin1String("FileClose")) {
        close();
        return;
    }
    if (name == QLatin1String("ImageCrop")) {
        cropping = !cropping;
        return;
    }
    commandsReceived << name;
}

void prevWin::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Activate();
    QMainWindow::changeEvent(event);
}

void prevWin::Activate()
{
    WindowBrowser()->setChecked(false);
    for (int i = 0; i < globals::openPrevWins.size(); ++i) {
        if (QAction* entry = WindowItem(i))
            entry->setChecked(false);
    }
    if (QAction* own = WindowItem(myIndex))
        own->setChecked(true);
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
    ImageCrop()->setChecked(false);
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
