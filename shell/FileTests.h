#pragma once

#include "platform/pictures/ColorProfile.h"

#include <QString>

// The file tests every window shares.
namespace kelvara::globals {

// Whether the picture import can open the file as a picture (by its contents, never
// blocking on what is not a regular file).
bool CheckImagefile(const QString& file);
// Whether the name ends in one of the camera-raw extensions (the file need not exist, and no
// point is needed before the three letters), or the file is a DNG by its contents.
bool checkIfRaw(const QString& file);
// What the two tests above answer for one file, learned from one look at its contents.
struct FileType {
    bool picture = false; // CheckImagefile
    bool raw = false;     // checkIfRaw
};
FileType fileType(const QString& file);
// The one text form of a byte count: "999 Bytes", ".98 KB", "1.00 MB", "5.00 GB".
QString CalcSize(qint64 bytes);
// base + tail, the base shortened (between two characters) when the whole would be longer
// than a file system takes a name: a file whose own name is near that limit still gets a
// name built from it.
QString withinNameLimit(QString base, const QString& tail);
// The file itself when nothing is in its place, else the first free name in its folder made
// of its name and " 1", " 2", ... (before an extension of three or four letters, such as ".jpg").
QString getNewFile(const QString& file);
// The installed profile whose file is "Generic RGB Profile.icc" (letter case ignored), or a
// null profile when none is installed or it cannot be read.
ColorProfile getGenericProfile();
// Shows the file or folder selected in the desktop's file manager.
void revealInFinder(const QString& file);

} // namespace kelvara::globals
