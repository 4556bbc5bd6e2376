#pragma once

#include <QString>

#include <atomic>
#include <vector>

namespace kelvara {

// One item of a folder as the browser's loads see it.
struct FolderEntry {
    enum class Kind { File, Folder, Other }; // Other: FIFOs, sockets, devices, dangling links
    QString path;
    QString name;
    Kind kind = Kind::Other;
    bool symlink = false;

    // Hidden items (dot names) are the invisible ones of this platform.
    bool visible() const { return !name.startsWith(u'.'); }
    bool isFolder() const { return kind == Kind::Folder; }
    bool isFile() const { return kind == Kind::File; }
};

// The items of a folder sorted by name (ignoring case, then exactly), so every load and run
// sees the same order. A symbolic link counts as what it points to. Names that are not valid
// UTF-8 are left out: no path of ours could name them again.
std::vector<FolderEntry> listFolder(const QString& folder);

// The visible files of a folder and of all its sub-folders, hidden ones included, as the
// recursive load's progress counts them. Links to folders are not followed. When `cancelled`
// becomes true the walk ends at the next folder with what it counted so far.
int countFilesBelow(const QString& folder, const std::atomic<bool>* cancelled = nullptr);

} // namespace kelvara
