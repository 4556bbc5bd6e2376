#include "platform/pictures/ColorProfiles.h"

#include "platform/pictures/ColorProfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace kelvara {

namespace {

QStringList profilePaths()
{
    QSet<QString> seen;
    QStringList paths;
    for (const QString& folder : ColorProfiles::folders()) {
        // Name filters ignore letter case; symbolic links to folders are not followed.
        QDirIterator it(folder, {QStringLiteral("*.icc"), QStringLiteral("*.icm")},
                        QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir::cleanPath(it.next());
            if (!seen.contains(path)) {
                seen.insert(path);
                paths.append(path);
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::optional<ColorProfiles::Entry> entryOf(const QString& path)
{
    const ColorProfile profile = ColorProfile::fromFile(path);
    if (profile.isNull())
        return std::nullopt;
    const QString name = profile.name().isEmpty() ? QFileInfo(path).completeBaseName() : profile.name();
    return ColorProfiles::Entry{path, name, profile.isRgb()};
}

} // namespace

QStringList ColorProfiles::folders()
{
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = home + QStringLiteral("/.local/share");
    return {dataHome + QStringLiteral("/icc"), home + QStringLiteral("/.color/icc"), QStringLiteral("/usr/share/color/icc")};
}

QList<ColorProfiles::Entry> ColorProfiles::installed()
{
    QList<Entry> entries;
    for (const QString& path : profilePaths()) {
        if (auto entry = entryOf(path))
            entries.append(std::move(*entry));
    }
    return entries;
}

std::optional<ColorProfiles::Entry> ColorProfiles::findByFileName(const QString& fileName)
{
    // Only the file of that name is read: thumbnails ask for the display's profile each time.
    for (const QString& path : profilePaths()) {
        if (QFileInfo(path).fileName().compare(fileName, Qt::CaseInsensitive) != 0)
            continue;
        if (auto entry = entryOf(path))
            return entry;
    }
    return std::nullopt;
}

} // namespace kelvara
