#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The freedesktop thumbnail cache, shared with the desktop's file managers: one PNG per file in
// $XDG_CACHE_HOME/thumbnails/normal, named by the MD5 of the file's URI. An entry is valid while
// its Thumb::MTime equals the file's modification time. The picture file itself is never touched.
//
// Paths are clean absolute paths. Every function is safe to call from any thread: none keeps
// state between calls.
namespace kelvara::ThumbnailCache {

// Longest side of a picture in the "normal" size.
constexpr int kNormalSize = 128;

// "file://" and the path with every byte escaped that GLib escapes in a path, so that our
// entries and theirs have the same names. Bytes that are not UTF-8 are escaped as they are.
QByteArray fileUri(const QByteArray& localPath);
QByteArray fileUri(const QString& path);

// The cache folder ($XDG_CACHE_HOME, else ~/.cache, then thumbnails/normal).
QString folder();
// Where the entry of a file lives, whether or not it exists.
QString entryPath(const QString& path);

// The entry's picture when the file has a valid entry (ARGB32: transparent where the entry
// is), else a null picture. The entry of a picture of inks or of grey with a grey profile is
// valid only when this program made it under the colour rule's current revision: one made
// before the rule converted such colours (or by another program) shows them wrong.
QImage read(const QString& path);
bool has(const QString& path);

// Stores a picture already fitted in kNormalSize x kNormalSize as the file's entry, replacing
// any earlier one, marked as ours ("Software") and with the colour rule's revision. Answers false, quietly, when the file is not a readable regular file, the
// picture is null or too big, or the entry cannot be written.
bool write(const QString& path, const QImage& fitted);

// After a file or folder moved from `from` to `to` (which exists now): the entries of the
// moved files follow them. Entries no longer valid are dropped.
void rekey(const QString& from, const QString& to);

// Before a file or folder goes to the trash: drops its entries (a folder's, for every file
// below it).
void forget(const QString& path);

// Removes the temporary files that writers of ours killed before their rename left in the
// cache folder; run at start-up, since the cache is written often but never by the user.
void removeStaleTemporaries();

} // namespace kelvara::ThumbnailCache
