#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvara::FolderList {

// One row of the folder list: the name shown and the item's path, which is what every reader
// of the row uses (never a path rebuilt from shown names).
struct Row {
    QString name;
    QString path;
    bool folder = false; // expandable
    bool operator==(const Row&) const = default;
};

// The volumes among the mount points: "/" first, then the mounts under /media/<user>,
// /run/media/<user> and /mnt, sorted.
QStringList volumes(const QStringList& mountPoints, const QString& user);
// The list's top rows: the volumes, the home folder, and the Desktop unless it is missing or
// the home folder itself.
std::vector<Row> topRows(const QStringList& volumes, const QString& home, const QString& desktop);
// The volumes of this machine as its mount table gives them.
QStringList mountedVolumes();

// The rows of a folder's items in listing order. Hidden items and the marks file never show;
// an application bundle is a plain row named without ".app". False when the folder cannot be
// read.
bool childRows(const QString& folder, std::vector<Row>& rows);

// What a contextual click on a row's item offers: the folder form, the picture form, or none.
// Only regular files are opened to be tested, so a FIFO never blocks the click.
enum class Form { None, File, Folder };
Form contextForm(const QString& path);
// Whether a double click shows the item as the folder (else it is handed to the viewer).
bool opensAsFolder(const QString& path);

// The path popup's rows for a folder: "/" and each component down to the folder itself.
QStringList pathRows(const QString& folder);
// The folder that row `index` of pathRows(folder) stands for; empty for no such row.
QString pathOfRow(const QString& folder, int index);

} // namespace kelvara::FolderList
