#pragma once

#include "common/SourceGroup.h"
#include "platform/pictures/ColorProfile.h"
#include "shell/Menu.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMenuBar;
class QTimer;

namespace kelvara {

// The full-screen window: one picture at a time, fitted and centred on the primary screen, on
// the window's back colour, optionally with the file's name under it. The pictures are the
// browser's cells (as they were when the window opened) or a list of files; they are decoded
// off the event loop, so input never waits for a big picture. The cursor and the window's menu
// bar stay hidden but while Ctrl is held; Alt shows the caption.
class slideWin : public QWidget, public MenuHandler {
    Q_OBJECT
public:
    // The open window, or a new one.
    static slideWin* instance();
    // The open window, or none.
    static slideWin* existing();
    ~slideWin() override;

    // Decodes a file for a window of the given size and hands the picture (null when the
    // file gives none) to `done` on the event loop. Tests install one that works inline;
    // none restores the pool.
    using Decoder = std::function<void(const QString& file, QSize window, std::function<void(QImage)> done)>;
    static void setDecoder(Decoder decoder);
    // The picture of a file as the window shows it: decoded as a picture (never as camera
    // raw) at the size it is shown at; null when the file gives none. Safe on any thread.
    static QImage loadPicture(const QString& file, QSize window);
    // The keyboard modifiers held now; tests install their own, none restores the keyboard's.
    static void setModifierSource(std::function<Qt::KeyboardModifiers()> source);
    // The browser's grid, which takes no focus while the window is open; the browser installs it.
    static void setBrowserGrid(std::function<QWidget*()> grid);

    // A step forward or back. False when the walk has ended (past an end without loop, a
    // folder at an end, nothing to show); true when the next picture is on its way: a file
    // that then gives no picture ends the show. `first` marks the setup's first step, whose
    // failure closes the window without the closing fade.
    bool changePic(bool first = false);
    bool changeBackPic();
    // Shows a picture fitted and centred; no picture changes nothing.
    void showImage(const QImage& picture);
    // Shows the caption for the picture at `current`.
    void showText();
    // Each slide stays `period` milliseconds from the moment it is on screen, then the show
    // steps on by itself; a slide still being decoded does not eat into the next one's time.
    void timeSlides(int period);
    // Reads the modifiers: Ctrl brings back the menu bar and the cursor, Alt the caption.
    void ActionTimer_Action();

    void setBackColor(const QColor& color);
    QColor backColor() const { return back_; }
    // The picture shown, as placed; and whether a picture is being decoded.
    QRect pictureRect() const;
    bool isLoading() const { return loading_ != 0; }

    bool handlesMenuItem(const QString& name) const override { return name == QLatin1String("FileClose"); }
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;

    QString source;              // the folder of fileList; none ends every list step
    int current = 0;             // the position shown, counted from 1; 0 before the first
    bool texxt = false;          // a caption with every picture
    bool llop = false;           // wrap around at the ends (set by the open step)
    bool mm = false;             // the menu bar and the cursor are hidden
    bool readFromBrowser = false; // the pictures are the browser's cells, else fileList
    QStringList fileList;        // the files of a slide show from a folder, element 0 first
    std::vector<SourceItem> browserCells; // the browser's cells when the window opened

    QLabel* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QTimer* Timer1 = nullptr; // the slide's time, armed when its picture is on screen
    QTimer* ActionTimer = nullptr;
    QMenuBar* menuBar = nullptr;

    // Ends the show behind the closing fade, once.
    void endShow();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    slideWin();
    void Open();
    void showEvent(QShowEvent* event) override;
    // The position a step would show next, 0 for none.
    int nextPosition(bool forward) const;
    bool step(bool forward, bool first);
    // Starts decoding the slide after the one on screen.
    void decodeAhead();
    void aheadArrived(quint64 load, const QImage& picture);
    void stepByUser(bool forward);
    void pictureArrived(quint64 load, bool first, const QImage& picture);
    void showFitted(const QImage& picture);
    void setCursorHidden(bool hidden);
    QString fileAt(int position) const;

    QColor back_ = Qt::black;
    quint64 loads_ = 0;   // numbers the decodes; only the newest is shown
    quint64 loading_ = 0; // the decode under way, 0 for none
    quint64 ahead_ = 0;   // the decode of the next slide, made while this one shows
    int aheadPosition_ = 0;
    std::optional<QImage> aheadPicture_; // its picture once made
    bool cursorHidden_ = false;
    bool ending_ = false;
    bool opened_ = false;
    bool timed_ = false;
    QPointer<QWidget> grid_;
    Qt::FocusPolicy gridPolicy_ = Qt::StrongFocus;
};

} // namespace kelvara

namespace kelvara::globals {

// Fades the screen to black, opens the full-screen window and lifts the black at once.
void fadeSlideWin();
// Turns the screen black, closes the full-screen window and fades the black away; every end
// of a show goes through here, and a second call for the same window does nothing.
void unfadeSlideWin();

// A viewer's "Full Screen": its working picture, colour-matched from `from` to `to` when
// `matched` (a copy; the viewer's own picture stays as it is), alone on black.
void showPictureFullScreen(const QImage& picture, const ColorProfile& from, const ColorProfile& to, bool matched);
// The browser's "Show Full Screen": the file of cell `cell`, then steps through the cells.
void showCellFullScreen(const QString& file, int cell);

} // namespace kelvara::globals
