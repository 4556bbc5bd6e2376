#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The desktop's trash, as file managers read and restore it: an item goes to the trash of its
// own device, its information file beside it says where it came from and when.
namespace kelvara::Trash {

// How the information file names the original place: the path's bytes with everything but
// letters, digits, "-", ".", "_", "~" and "/" percent-escaped, as in a URI.
QByteArray escapedPath(const QByteArray& path);

// The whole information file of an item that was at `path` (absolute, or relative to the top
// folder of its device for a trash there) and went at `deleted` (local time).
QByteArray infoText(const QByteArray& path, const QDateTime& deleted);

// Moves a file, folder or link (the link itself) to the trash: the home trash under the data
// folder for an item on that device; else the trash at the top of the item's own device
// ($topdir/.Trash/$uid when an administrator made a sticky .Trash there, else
// $topdir/.Trash-$uid). Its information file is made first, under a name no other entry has,
// and the item then takes the same name under files/ in one step that replaces nothing.
// Answers the item's path in the trash, or an empty text when it stayed where it was (then
// nothing of it is left in the trash); never copies, never deletes.
QString moveToTrash(const QString& item);

} // namespace kelvara::Trash
