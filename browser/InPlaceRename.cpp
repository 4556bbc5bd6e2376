/*
 * Renames a file within its own folder to a name the user typed. check() sorts the typed name into
 * an Outcome by looking at the text and at the folder. rename() runs that check, then the optional
 * afterCheck hook, then a move that refuses to overwrite. On success it moves the file's thumbnail
 * cache entry to the new path. repointViewers separately retargets open viewer windows that still
 * show the old path.
 */
#include "browser/InPlaceRename.h"

#include "browser/MarksFile.h"
#include "platform/runtime/AtomicFile.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "viewer/OpenViewers.h"
#include "viewer/prevWin.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace kelvara::InPlaceRename {

namespace {

bool nameOfNoItem(const QString& typed)
{
    return typed.isEmpty() || typed == QLatin1String(".") || typed == QLatin1String("..") || typed.contains(u'/') ||
        typed.contains(u'\n') || typed.contains(u'\r') || typed.contains(QChar(0));
}

// Links count as items of their own, even when they lead nowhere.
bool itemExists(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString sibling(const QString& file, const QString& name)
{
    const QString folder = QFileInfo(file).path();
    // For a file directly in "/", the name "b.jpg" gives "/b.jpg" rather than "//b.jpg".
    return folder == QLatin1String("/") ? u'/' + name : folder + u'/' + name;
}

} // namespace

Outcome check(const QString& file, const QString& typed)
{
    if (nameOfNoItem(typed))
        return Outcome::NoItem;
    // Retyping the current name is Unchanged rather than Exists, even though the item is there.
    if (typed == QFileInfo(file).fileName())
        return Outcome::Unchanged;
    // The marks writer replaces whatever has its file's name.
    if (typed == MarksFile::kName || itemExists(sibling(file, typed)))
        return Outcome::Exists;
    return Outcome::Renamed;
}

Result rename(const QString& file, const QString& typed, const std::function<void()>& afterCheck)
{
    const Outcome verdict = check(file, typed);
    if (verdict != Outcome::Renamed)
        return {verdict, {}};
    if (afterCheck)
        afterCheck();
    const QString target = sibling(file, typed);
    const int error = moveNoReplace(file, target);
    // An item that took the name after the check, for instance while afterCheck ran, still ends as
    // Exists.
    if (error == EEXIST)
        return {Outcome::Exists, {}};
    if (error != 0)
        return {Outcome::Refused, {}};
    // Runs only after the move succeeded, so the cache entry follows the file.
    ThumbnailCache::rekey(file, target);
    return {Outcome::Renamed, target};
}

int moveNoReplace(const QString& from, const QString& to)
{
    return renameNoReplace(from, to);
}

void repointViewers(const QString& oldPath, const QString& newPath)
{
    const QString name = QFileInfo(newPath).fileName();
    // A copy of guarded pointers: a viewer closed meanwhile is passed over.
    const QList<QPointer<prevWin>> viewers = globals::openPrevWins;
    for (const QPointer<prevWin>& viewer : viewers) {
        if (!viewer || viewer->file.isEmpty() || viewer->file != oldPath)
            continue;
        viewer->file = newPath;
        // Gives titles such as "b.jpg (100%)".
        viewer->setWindowTitle(name + QStringLiteral(" (") + QString::number(viewer->ZoomPercent) + QStringLiteral("%)"));
    }
}

} // namespace kelvara::InPlaceRename
