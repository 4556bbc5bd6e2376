#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvara {

// Every temporary file or folder the program makes beside other files is named ".kelvara-",
// a word for what it is ("write", "move"), "-" and a random token of letters and digits, and
// is held locked (flock) for as long as its maker works on it. So what a killed process left
// is known as the program's own and free: the next write into that folder removes it.
bool isTemporaryName(const QByteArray& name);

// Removes from `folder` the temporary files and folders of the program that no live process
// holds: named as above, a regular file or a real folder of this user, not locked. Nothing
// else is touched. A folder is looked through once in the life of a process (the process's
// own temporaries never outlive its writes); every writer below calls it before its first write.
void removeStaleTemporaries(const QString& folder);

// A locked temporary file or folder of the program's own in `folder`; removed (a folder with
// everything in it) when this goes, unless it was `placed()` under its final name meanwhile.
class OwnTemporary {
public:
    enum class Kind { File, Folder };
    // `word` says what it is for (lower-case letters); valid() tells whether it was made,
    // else errno tells why.
    OwnTemporary(const QString& folder, Kind kind, const char* word);
    ~OwnTemporary();
    OwnTemporary(const OwnTemporary&) = delete;
    OwnTemporary& operator=(const OwnTemporary&) = delete;

    bool valid() const { return fd_ >= 0; }
    // The open file (read-write) or folder; it holds the lock.
    int fd() const { return fd_; }
    const QByteArray& path() const { return path_; }
    // It has its final name now: nothing is left to remove.
    void placed() { path_.clear(); }

private:
    int fd_ = -1;
    QByteArray path_;
};

// Where a write stands, for a watcher that acts between its steps (tests stop a writer there
// to see what a kill at that moment leaves).
enum class WriteStep {
    TemporaryMade, // a temporary exists, nothing of the bytes is in it yet
    HalfWritten,   // a part of the bytes is in the temporary
    Synced,        // a durable write's bytes reached the disk (a cache write never waits for it)
    Written,       // all the bytes are in the temporary, the file has not its name yet
};
using WriteStepWatcher = void (*)(WriteStep);
void setWriteStepWatcher(WriteStepWatcher watcher);
// Tells the watcher where a writer that fills a temporary itself stands.
void reachWriteStep(WriteStep step);

// How long a write waits for the disk. A user's file is on the disk, and its name with it,
// before the write answers, so that a power cut keeps it too. A cache entry, which can be
// made again, is as safe against a kill without that wait (the rename is one step), and the
// kernel writes it back in its own time: after a power cut it may be missing or unreadable,
// which its readers take as no entry.
enum class Durability { OnDisk, CacheEntry };

// Gives a filled temporary its final name `path`: over any file there when `replace`, else in
// one step that fails with EEXIST (in `code`) when the name is taken. For a durable write the
// temporary's contents reach the disk first and the folder after the rename. Answers false,
// the temporary left as it was, when a step fails; `error` then gets a short reason.
bool placeTemporary(OwnTemporary& temporary, const QString& path, bool replace, QString* error = nullptr,
                    int* code = nullptr, Durability durability = Durability::OnDisk);

// Writes bytes to path through a temporary file in the same folder that is then renamed
// over path, so that path holds either the old or the new contents, never a part of them.
// A symbolic link at path is replaced by the new file, not written through. The file gets
// exactly `permissions`. Answers false and leaves an existing file untouched when any step
// fails; `error` then gets a short reason.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                         QString* error = nullptr, Durability durability = Durability::OnDisk);

// Writes a new file: the bytes go to a temporary file in the folder, which takes `path` in
// one step that never replaces anything (a kill leaves the whole file or none under that
// name). Answers false with EEXIST in `code` when the name was taken meanwhile.
bool writeNewFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                            QString* error = nullptr, int* code = nullptr);

// The same for a user's file: it keeps the permissions of the file it replaces; a new file
// gets rw-r--r--.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Moves `from` to `to` in one step that fails with EEXIST instead of replacing an item at `to`;
// where the file system cannot do that, a hard link and an unlink (files only). Answers 0 or
// the errno.
int renameNoReplace(const QString& from, const QString& to);

// Copies the regular file `source` into `folder` without ever replacing anything there: the
// bytes go to a temporary file in the folder (see OwnTemporary), which then takes
// the path that `freeName` answers for the file's own name in the folder, in one step that never
// replaces; when that name is taken meanwhile, `freeName` is asked again. The copy keeps the
// file's modification time, permissions and extended attributes. `betweenPieces` runs between the pieces of a big
// file. Answers the path taken, or an empty text when any step failed (`error` then says why);
// no temporary file is left behind, also when `betweenPieces` throws.
QString copyFileInto(const QString& source, const QString& folder,
                     const std::function<QString(const QString& wanted)>& freeName,
                     const std::function<void()>& betweenPieces = {}, QString* error = nullptr);

// Writes all the bytes to `fd`, again after an interrupted or short write. Answers false on
// the first failure (errno tells which).
bool writeAll(int fd, const QByteArray& bytes);

// The names of the extended attributes of the item at `path` (a link itself, not followed).
std::vector<QByteArray> extendedAttributeNames(const QByteArray& path);
// The value of one of them; none when it cannot be read.
std::optional<QByteArray> extendedAttributeValue(const QByteArray& path, const QByteArray& name);
// Gives the file open as `toFd` the extended attributes of the item at `from` (a file manager's
// comment and tags, the comment the camera import writes). Those the file system of `toFd`
// does not take are passed over and named in `refused`; any other failure answers false.
bool copyExtendedAttributes(const QByteArray& from, int toFd, std::set<QByteArray>* refused = nullptr);

// Makes a folder with its missing parents; the folders made here get mode 0700 (existing
// ones are left as they are). Answers false when the folder is not there afterwards.
bool makePrivateFolder(const QString& path, QString* error = nullptr);

} // namespace kelvara
