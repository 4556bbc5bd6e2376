#pragma once

#include "common/DescriptionText.h"
#include "platform/pictures/MetadataItems.h"

#include <QString>
#include <QStringList>

#include <array>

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

} // namespace kelvara
