/*
 * Claims the session's single instance first: when another Kelvara holds it, this launch hands its
 * command-line documents over and returns that exit status; otherwise it builds the program, wires
 * later hand-overs to it, queues its own documents, and runs the event loop, where the open step
 * starts.
 */
#include "app/Launch.h"

#include "app/HandOver.h"
#include "browser/BrowserWin.h"
#include "platform/pictures/PictureLimits.h"
#include "platform/runtime/SingleInstance.h"
#include "app/app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace kelvara {

namespace {

// Raises only a browser that already exists; none is made here.
void bringToFront()
{
    if (BrowserWin* browser = BrowserWin::existing()) {
        browser->raise();
        browser->activateWindow();
    }
}

} // namespace

int launch(QApplication& application)
{
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    ensurePictureLimits();

    const QStringList documents = documentPaths(application.arguments().mid(1), QDir::currentPath());
    SingleInstance single;
    if (single.claim() == SingleInstance::Role::Another) {
        std::vector<std::string> paths;
        for (const QString& path : documents)
            paths.push_back(QFile::encodeName(path).toStdString());
        // encodeName turns each path back into the file system's own bytes.
        return statusOf(handOverTo(kServiceName, paths));
    }

    app program;
    QObject::connect(&single, &SingleInstance::documentsReceived, &program, &app::queueDocuments);
    QObject::connect(&single, &SingleInstance::activateRequested, &program, [] { bringToFront(); });
    // The open step has not run, so these only join the queue.
    for (const QString& path : documents)
        program.OpenDocument(path);
    // Open runs once the event loop has started.
    QTimer::singleShot(0, &program, &app::Open);
    return application.exec();
}

} // namespace kelvara
