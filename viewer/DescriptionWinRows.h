#pragma once

#include "platform/pictures/ImageDescription.h"
#include "platform/pictures/MetadataItems.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kelvara {

// What the information window shows of one file: its sixteen values, in the order of the
// window's rows, and the camera data its EXIF drawer lists.
struct FileDescription {
    static constexpr int kRows = 16;
    // Rows 0-1 the file, 2-14 the picture's description, 15 the embedded profile's name;
    // "-" for whatever cannot be read.
    std::array<QString, kRows> values;
    // Empty when the file is no picture the importer can open, or carries no camera data.
    MetadataItems metadata;
};

// The row labels, in row order.
const QStringList& descriptionLabels();

// Reads one file or folder; an empty path gives "-" throughout. Never blocks on what is not
// a regular file and never throws.
FileDescription describeFile(const QString& path);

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
