/*
 * Picks the folder of bundle files: share/kelvara beside the program's parent folder when it
 * exists, otherwise the source resources path set by KELVARA_SOURCE_RESOURCES.
 */
#include "shell/BundleResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kelvara::globals {

QString bundleResourceFolder()
{
    const QString installed = QDir::cleanPath(applicationFolder() + QStringLiteral("/../share/kelvara"));
    if (QFileInfo(installed).isDir())
        return installed;
    return QStringLiteral(KELVARA_SOURCE_RESOURCES);
}

QString applicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace kelvara::globals
