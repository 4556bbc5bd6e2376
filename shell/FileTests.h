#pragma once

#include <QString>

// The file tests every window shares.
namespace kelvara::globals {

// Whether the picture import can open the file as a picture.
bool CheckImagefile(const QString& file);
// Whether the name ends in one of the camera-raw extensions (by name alone; the file need
// not exist, and no point is needed before the three letters).
bool checkIfRaw(const QString& file);

} // namespace kelvara::globals
