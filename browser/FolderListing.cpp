/*
 * Reads a folder with opendir and readdir, decodes each name as UTF-8, classifies the entry with
 * lstat (and stat for links), and sorts the result with byName. countFilesBelow walks a tree using
 * a stack of pending folders, calling listFolder on each, queuing real sub-folders and counting
 * the visible entries that are not folders. A folder that cannot be opened yields an empty list,
 * so the walk simply skips it.
 */
#include "browser/FolderListing.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace kelvara {

namespace {

bool decodeName(const char* raw, QString& name)
{
    // A fresh stateless decoder for each name, so an error in one name cannot carry into the next.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = utf8(QByteArrayView(raw));
    return !utf8.hasError();
}

FolderEntry::Kind kindOf(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return FolderEntry::Kind::File;
    if (S_ISDIR(info.st_mode))
        return FolderEntry::Kind::Folder;
    return FolderEntry::Kind::Other;
}

bool byName(const FolderEntry& a, const FolderEntry& b)
{
    const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
    // Names equal but for case fall back to exact UTF-16 order, so "A" sorts before "a" every
    // time.
    return folded != 0 ? folded < 0 : a.name < b.name;
}

} // namespace

std::vector<FolderEntry> listFolder(const QString& folder)
{
    std::vector<FolderEntry> entries;
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = opendir(encoded.constData());
    if (!dir)
        return entries;
    // Avoids a doubled slash for a root such as "/", whose entries become "/name".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    while (dirent* d = readdir(dir)) {
        if (qstrcmp(d->d_name, ".") == 0 || qstrcmp(d->d_name, "..") == 0)
            continue;
        FolderEntry entry;
        if (!decodeName(d->d_name, entry.name))
            continue;
        entry.path = prefix + entry.name;
        const QByteArray full = encoded + '/' + d->d_name;
        struct stat info {};
        // An entry removed between readdir and lstat is skipped.
        if (lstat(full.constData(), &info) != 0)
            continue;
        entry.symlink = S_ISLNK(info.st_mode);
        if (entry.symlink) {
            struct stat target {};
            // A dangling link fails stat and becomes Other.
            entry.kind = stat(full.constData(), &target) == 0 ? kindOf(target) : FolderEntry::Kind::Other;
        } else {
            entry.kind = kindOf(info);
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), byName);
    return entries;
}

int countFilesBelow(const QString& folder, const std::atomic<bool>* cancelled)
{
    // Iterative, so a deep tree cannot exhaust the stack of the thread that counts.
    int count = 0;
    std::vector<QString> pending{folder};
    // Cancellation is checked only between folders, never inside one listing.
    while (!pending.empty() && !(cancelled && *cancelled)) {
        const QString current = pending.back();
        pending.pop_back();
        for (const FolderEntry& entry : listFolder(current)) {
            if (entry.isFolder()) {
                // A link to a folder is never queued, so a link cycle cannot make the walk loop.
                if (!entry.symlink)
                    pending.push_back(entry.path);
            } else if (entry.visible()) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace kelvara
