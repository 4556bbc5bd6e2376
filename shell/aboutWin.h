#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>

class QLabel;
class QTimer;

namespace kelvara {

// The splash and About window: a borderless picture window. As the splash it closes itself
// after `period` milliseconds; as the About box (`abouting` set) it stays until clicked.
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

    // The program's own picture, drawn on first use and kept for the run.
    static const QImage& splash();
    // The window's picture: "splash.jpg" of `resourceFolder` when it decodes, else splash().
    static QImage pictureIn(const QString& resourceFolder);

    QWidget* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;

    // Escape and the window system's close request: neither ends the splash early nor
    // closes the About box, which only a click does.
    void reject() override {}
    // Ends the window whatever its use; quitting must not wait for a click.
    void closeNow();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    aboutWin();
    void Timer1_Action();

    QTimer* Timer1;
    static QPointer<aboutWin> current;
};

} // namespace kelvara
