#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>

namespace kelvara::test {

namespace {

const char* const kVariables[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_CACHE_HOME",  "XDG_DATA_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_DESKTOP_DIR", "XDG_PICTURES_DIR",
                                  "XDG_DATA_DIRS",  "XDG_CONFIG_DIRS"};

void pointAt(const QString& root)
{
    const QDir dir(root);
    for (const char* name : {"config", "cache", "data", "state", "runtime", "Desktop", "Pictures", "share",
                             "etc"})
        dir.mkpath(QString::fromLatin1(name));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("XDG_DESKTOP_DIR", dir.filePath(QStringLiteral("Desktop")).toUtf8());
    qputenv("XDG_PICTURES_DIR", dir.filePath(QStringLiteral("Pictures")).toUtf8());
    // System-wide data (installed colour profiles and the like) stays visible.
    qputenv("XDG_DATA_DIRS", QByteArrayLiteral("/usr/local/share:/usr/share"));
    qputenv("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("etc")).toUtf8());
}

} // namespace

TempHome::TempHome()
{
    for (const char* name : kVariables)
        saved_.append({QByteArray(name), qgetenv(name)});
    pointAt(dir_.path());
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : saved_)
        qputenv(name.constData(), value);
}

void isolateProcessHome()
{
    static QTemporaryDir processHome;
    pointAt(processHome.path());
}

} // namespace kelvara::test
