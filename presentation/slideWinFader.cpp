/*
 * Fades the primary screen to and from black with one shared frameless, top-most black window
 * whose opacity is stepped in a blocking loop. fadeOut and fadeIn create or reuse that window
 * through showOverlay and then animate it over the configured duration; fadeIn deletes it when
 * done, as clearNow does, so fadeOverlay answers null between fades. A fader installed with
 * setScreenFader replaces the built-in one for every caller of screenFader until null is installed
 * again.
 */
#include "presentation/slideWinFader.h"

#include "common/Injected.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace kelvara {

namespace {

// The fade length in milliseconds, 500 unless setFadeDuration changes it.
Injected<int> g_duration(500);
// A QPointer turns null once the overlay is deleted, so the next showOverlay builds a fresh one.
QPointer<QWidget> g_overlay;

class OverlayFader : public ScreenFader {
public:
    void fadeOut() override
    {
        QWidget* overlay = showOverlay(0.0);
        animate(overlay, 0.0, 1.0);
    }
    void blackNow() override { showOverlay(1.0); }
    void fadeIn() override
    {
        QWidget* overlay = showOverlay(1.0);
        animate(overlay, 1.0, 0.0);
        // The black is gone after the animation, so the overlay window is removed rather than left
        // transparent.
        clearNow();
    }
    void clearNow() override { delete g_overlay.data(); }

private:
    static QWidget* showOverlay(double opacity)
    {
        if (!g_overlay) {
            // Frameless, above other windows and outside the X11 window manager, so the overlay
            // covers the whole screen, panels included.
            g_overlay = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                 Qt::X11BypassWindowManagerHint);
            g_overlay->setObjectName(QStringLiteral("fadeOverlay"));
            // The overlay takes neither focus nor clicks, so the window underneath keeps them.
            g_overlay->setAttribute(Qt::WA_ShowWithoutActivating);
            g_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
            QPalette black = g_overlay->palette();
            black.setColor(QPalette::Window, Qt::black);
            g_overlay->setPalette(black);
            g_overlay->setAutoFillBackground(true);
        }
        if (QScreen* screen = QGuiApplication::primaryScreen())
            g_overlay->setGeometry(screen->geometry());
        g_overlay->setWindowOpacity(opacity);
        g_overlay->show();
        g_overlay->raise();
        // Lets the overlay paint before returning while keeping keys and clicks queued for later.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return g_overlay;
    }

    // Steps the opacity until the duration has passed; input stays queued meanwhile.
    static void animate(const QPointer<QWidget>& overlay, double from, double to)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        const int duration = g_duration.get();
        // Opacity is linear in elapsed time: with 500 ms from 0 to 1, at 250 ms it is 0.5. A
        // duration of 0 skips the loop and sets the end value at once.
        while (overlay && elapsed.elapsed() < duration) {
            overlay->setWindowOpacity(from + (to - from) * double(elapsed.elapsed()) / duration);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(10);
        }
        if (overlay)
            overlay->setWindowOpacity(to);
    }
};

OverlayFader g_overlayFader;
ScreenFader* g_fader = nullptr;

} // namespace

ScreenFader& screenFader()
{
    return g_fader ? *g_fader : g_overlayFader;
}

void setScreenFader(ScreenFader* fader)
{
    g_fader = fader;
}

void setFadeDuration(int ms)
{
    // Negative lengths are stored as 0, which makes every fade immediate.
    g_duration.set(std::max(0, ms));
}

int fadeDuration()
{
    return g_duration.get();
}

QWidget* fadeOverlay()
{
    return g_overlay;
}

} // namespace kelvara
