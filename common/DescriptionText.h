#pragma once

#include "platform/pictures/ImageDescription.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// The texts a picture's description is shown in, by the information window and the browser's
// information tags alike.
namespace kelvara {

// The rows 2 to 14 of a picture's description.
std::array<QString, 13> descriptionValues(const ImageDescription& description);

// A resolution to a tenth, without a trailing ".0": "72", "299.7"; "-" when not a number.
QString resolutionText(double pixelsPerInch);

// The name of an embedded ICC profile, or none when the bytes are no usable profile or it
// has no name.
std::optional<QString> profileName(const QByteArray& iccProfile);

// A text from a file as one line of a window shows it: the first 256 characters at most. A
// file may hold a text of megabytes, whose layout on every paint would freeze the window.
QString cutShort(const QString& text);

} // namespace kelvara
