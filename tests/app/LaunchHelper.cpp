// A Kelvara launch for the tests that need two processes on one session bus. It runs the
// program's own launch with scripted dialogs: each message is printed on stdout as
// "message: <text>" and stays up until a line (or the end) arrives on stdin. "ready" is
// printed once the open step has finished.
//
// With KELVARA_HELPER_HOLDS_CTRL_W set, Ctrl+W goes down in the first viewer to take the
// keyboard and never comes up, as when the tool that typed it ended between the press and
// the release: X then repeats W into every window that takes the keyboard after it. The press
// goes through the platform's key path; each repeat reaches the window as X sends it, shortcut
// check and all. "pressed: <file>" is printed once the press has reached that viewer; for each
// later viewer, "kept: <file>" or "closed: <file>" once repeats have reached it.
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/KelvaraApplication.h"
#include "app/HandOver.h"
#include "app/Launch.h"
#include "app/app.h"
#include "tests/support/ScriptedModalUi.h"
#include "viewer/OpenViewers.h"
#include "viewer/prevWin.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

class NoCamera : public kelvara::CameraDetector {
public:
    bool cameraConnected() override { return false; }
};

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Runs the event loop, as a modal dialog does, until stdin gives a line or ends.
void waitForALine()
{
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0 || c == '\n')
            loop.quit();
    });
    loop.exec();
}

kelvara::prevWin* viewerOf(const QWindow* window)
{
    for (const QPointer<kelvara::prevWin>& viewer : kelvara::globals::openPrevWins) {
        if (viewer && viewer->windowHandle() == window)
            return viewer;
    }
    return nullptr;
}

class HeldCtrlW : public QObject {
public:
    HeldCtrlW()
    {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // From the event loop, as the window system's next key event comes.
            QTimer::singleShot(0, this, [this, window = QPointer<QWindow>(window)] { reach(window); });
        });
    }

private:
    void reach(const QPointer<QWindow>& window)
    {
        if (!window || window != QGuiApplication::focusWindow())
            return;
        const QPointer<kelvara::prevWin> viewer = viewerOf(window);
        if (!down_) {
            if (!viewer)
                return;
            down_ = true;
            const QString name = QFileInfo(viewer->file).fileName();
            qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
            say(QStringLiteral("pressed: ") + name);
            return;
        }
        const QString name = viewer ? QFileInfo(viewer->file).fileName() : QString();
        repeatInto(window, true);
        if (window)
            repeatInto(window, false);
        if (!name.isEmpty())
            say((viewer && viewer->isVisible() ? QStringLiteral("kept: ") : QStringLiteral("closed: ")) + name);
    }

    // One repeat as X sends it: a release and a press of the same time. The toolkit marks the
    // two a repeat when it reads them together; a busy program reads the release alone first,
    // and they come unmarked.
    void repeatInto(QWindow* window, bool marked)
    {
        const ulong at = time_ += 40;
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier, QString(), marked);
        release.setTimestamp(at);
        QCoreApplication::sendEvent(window, &release);
        if (qt_sendShortcutOverrideEvent(window, at, Qt::Key_W, Qt::ControlModifier, QString(), marked))
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, QString(), marked);
        press.setTimestamp(at);
        QCoreApplication::sendEvent(window, &press);
    }

    bool down_ = false;
    ulong time_ = 1000000;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const auto status = kelvara::handOver(argc, argv))
        return *status;
    kelvara::KelvaraApplication application(argc, argv);
    NoCamera noCamera;
    kelvara::setCameraDetector(&noCamera);
    kelvara::test::ScriptedModalUi ui;
    ui.whileMessageShown = [](const kelvara::MessageRequest& request) {
        say(QStringLiteral("message: ") + request.message);
        waitForALine();
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&watch] {
        if (kelvara::app::instance() && kelvara::app::instance()->appInited) {
            watch.stop();
            say(QStringLiteral("ready"));
        }
    });
    watch.start(0);
    std::unique_ptr<HeldCtrlW> held;
    if (qEnvironmentVariableIsSet("KELVARA_HELPER_HOLDS_CTRL_W"))
        held = std::make_unique<HeldCtrlW>();
    const int status = kelvara::launch(application);
    kelvara::setCameraDetector(nullptr);
    return status;
}
