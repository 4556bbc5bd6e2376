#pragma once

#include "shell/Menu.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace kelvara {

// The full-screen window. A stand-in that shows one picture on black; the slide show, the
// walk through the browser's cells and the fades come with the slide-show work.
class slideWin : public QWidget, public MenuHandler {
    Q_OBJECT
public:
    // The open window, or a new one.
    static slideWin* instance();
    // The open window, or none.
    static slideWin* existing();

    // Shows a picture as the window's backdrop; no picture changes nothing.
    void showImage(const QImage& picture);

    // "Close" ends the show.
    bool handlesMenuItem(const QString& name) const override { return name == QLatin1String("FileClose"); }
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;

    bool readFromBrowser = false; // next and previous walk the browser's cells
    int current = 0;              // the browser cell shown, counted from 1

private:
    slideWin();
    QLabel* Canvas1;
};

} // namespace kelvara

namespace kelvara::globals {

// Shows the full-screen window (behind a fade to black once the fades arrive).
void fadeSlideWin();
// Ends the full-screen show.
void unfadeSlideWin();

} // namespace kelvara::globals
