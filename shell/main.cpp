#include "browser/BrowserWin.h"
#include "platform/pictures/PictureLimits.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/KelvaraApplication.h"
#include "platform/runtime/SingleInstance.h"
#include "shell/app.h"

#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a long message when it finds no display; say it in one line instead.
bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void bringToFront()
{
    if (kelvara::BrowserWin* browser = kelvara::BrowserWin::existing()) {
        browser->raise();
        browser->activateWindow();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fputs("kelvara: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
        return 1;
    }
    kelvara::KelvaraApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    kelvara::ensurePictureLimits();

    const QStringList documents = kelvara::documentPaths(application.arguments().mid(1), QDir::currentPath());
    kelvara::SingleInstance single;
    if (single.claim() == kelvara::SingleInstance::Role::Another) {
        if (single.forward(documents))
            return 0;
        std::fputs("kelvara: the running Kelvara did not answer; starting another\n", stderr);
    }

    kelvara::app program;
    QObject::connect(&single, &kelvara::SingleInstance::documentsReceived, &program, [&program](const QStringList& paths) {
        for (const QString& path : paths)
            program.OpenDocument(path);
    });
    QObject::connect(&single, &kelvara::SingleInstance::activateRequested, &program, [] { bringToFront(); });
    for (const QString& path : documents)
        program.OpenDocument(path);
    QTimer::singleShot(0, &program, &kelvara::app::Open);
    const int status = application.exec();
    // A worker blocked in a read that never returns (a stalled mount) must not keep the
    // program from ending; everything worth keeping was written before the loop ended.
    if (!kelvara::DecodePool::shared().shutdown(std::chrono::seconds(2))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
