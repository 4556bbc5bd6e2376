#pragma once

#include "shell/Menu.h"

#include <QImage>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class QLabel;

namespace kelvara {

// The viewer window: one per open picture, made only by globals::showPicture.
// A stand-in that shows its picture unscaled and enables its menu items as the viewer does;
// zoom, edits, saving and printing come with the viewer's own work.
class prevWin : public QMainWindow, public MenuHandler {
    Q_OBJECT
public:
    prevWin();

    QImage rpict;          // the working picture
    QString file;          // the picture's file; empty for a picture without one
    bool hasChanged = false;
    int ZoomPercent = 100;
    int scale = 5;         // the zoom step, 1 to 8
    int myIndex = -1;      // position in globals::openPrevWins
    bool cropping = false; // crop mode

    // Shows a picture and sets the title (and the Window-menu entry) from the file and zoom.
    void SetImage(const QImage& picture);

    bool handlesMenuItem(const QString& name) const override;
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;
    // The commands that reached this stand-in without work of their own yet.
    QStringList commandsReceived;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Asks before a viewer with unsaved changes (or without a file) closes; true keeps it.
    bool CancelClose();
    void Activate();
    void Close();

    QLabel* PreviewCanvas;
};

} // namespace kelvara
