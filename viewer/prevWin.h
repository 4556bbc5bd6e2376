#pragma once

#include <QImage>
#include <QMainWindow>
#include <QString>

class QLabel;

namespace kelvara {

// The viewer window: one per open picture, made only by globals::showPicture.
// A stand-in that shows its picture unscaled; zoom, edits, saving and printing come with
// the viewer's own work.
class prevWin : public QMainWindow {
    Q_OBJECT
public:
    prevWin();

    QImage rpict;          // the working picture
    QString file;          // the picture's file; empty for a picture without one
    bool hasChanged = false;
    int ZoomPercent = 100;
    int myIndex = -1;      // position in globals::openPrevWins
    bool cropping = false; // crop mode

    // Shows a picture and sets the title from the file's name and the zoom.
    void SetImage(const QImage& picture);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Asks before a viewer with unsaved changes (or without a file) closes; true keeps it.
    bool CancelClose();
    void Close();

    QLabel* PreviewCanvas;
};

} // namespace kelvara
