// A Kelvara launch for the tests that need two processes on one session bus. It runs the
// program's own launch with scripted dialogs: each message is printed on stdout as
// "message: <text>" and stays up until a line (or the end) arrives on stdin. "ready" is
// printed once the open step has finished.
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/KelvaraApplication.h"
#include "app/HandOver.h"
#include "app/Launch.h"
#include "app/app.h"
#include "tests/support/ScriptedModalUi.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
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
    const int status = kelvara::launch(application);
    kelvara::setCameraDetector(nullptr);
    return status;
}
