#pragma once

#include "app/app.h"

#include "browser/BrowserWin.h"
#include "platform/cameras/CameraDetector.h"
#include "shell/PrefsClass.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "viewer/OpenViewers.h"
#include "viewer/prevWin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include "platform/runtime/DecodePool.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvara::test {

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline QString makePicture(const QString& path)
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    EXPECT_TRUE(picture.save(path, "PNG"));
    return path;
}

inline QString makeTextFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture\n");
    return path;
}

inline QStringList viewerFiles()
{
    QStringList files;
    for (const auto& viewer : globals::openPrevWins)
        files << (viewer ? QFileInfo(viewer->file).fileName() : QStringLiteral("<none>"));
    return files;
}

inline void closeEveryWindow()
{
    // Viewers close the proper way, so the Window menu is back to "None Open".
    for (const auto& viewer : QList<QPointer<prevWin>>(globals::openPrevWins)) {
        if (!viewer)
            continue;
        viewer->hasChanged = false;
        viewer->file = QStringLiteral("/closing");
        viewer->close();
    }
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMenu*>(window)) // the shared menus live as long as the program
            windows << window;
    }
    for (const auto& window : windows)
        delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    globals::openPrevWins.clear();
}

// No camera: the browser's start-up check answers at once.
class NoCamera : public CameraDetector {
public:
    bool cameraConnected() override { return false; }
};

class AppTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        setCameraDetector(&noCamera);
        start();
    }

    void TearDown() override
    {
        program.reset();
        closeEveryWindow();
        PrefsClass::reset();
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        setCameraDetector(nullptr);
    }

    // A new application object, as at a program start.
    void start()
    {
        program.reset();
        closeEveryWindow();
        program = std::make_unique<app>();
        program->setExitHandler([this] { ++exits; });
    }

    // Runs the open step; `whileSplash` runs while the splash holds it.
    void open(std::function<void()> whileSplash = {})
    {
        ui.dialogScripts.push_back([this, whileSplash](QDialog& dialog) {
            splashName = dialog.objectName();
            if (whileSplash)
                whileSplash();
            return int(QDialog::Rejected);
        });
        program->Open();
    }

    QString prefsPath() const { return home.file(QStringLiteral("config/Kelvara Prefs")); }
    QString folder(const QString& name) const
    {
        QDir().mkpath(home.file(name));
        return home.file(name);
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    NoCamera noCamera;
    ScriptedModalUi ui;
    std::unique_ptr<app> program;
    QString splashName;
    int exits = 0;
};

} // namespace kelvara::test
