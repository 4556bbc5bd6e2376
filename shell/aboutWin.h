#pragma once

#include <QDialog>
#include <QPointer>

class QTimer;

namespace kelvara {

// The splash and About window: a borderless picture window. As the splash it closes itself
// after `period` milliseconds; as the About box (`abouting` set) it stays until clicked.
// A plain stand-in for now: it shows the program's name on a plain ground.
class aboutWin : public QDialog {
    Q_OBJECT
public:
    // The open window, or a new one.
    static aboutWin* instance();
    // The open window, or none.
    static aboutWin* existing() { return current; }
    // How long the splash stays, in milliseconds; tests shorten it.
    static int period;

    bool abouting = false;

    // Escape and the window system's close request: neither ends the splash early nor
    // closes the About box, which only a click does.
    void reject() override {}

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    aboutWin();
    void Timer1_Action();
    void closeNow();

    QTimer* Timer1;
    static QPointer<aboutWin> current;
};

} // namespace kelvara
