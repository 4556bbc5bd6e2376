#pragma once

#include "platform/pictures/MetadataItems.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

// One line of the EXIF drawer: the label and the decoded value (empty when the value is too
// short or names no known choice).
struct EXIFRow {
    QString label;
    QString value;
    bool operator==(const EXIFRow&) const = default;
};

// The row of one camera-data item, or none when its type is not one the drawer lists. Text
// items show their text; EXIF tags are recognised by the last two bytes of their type and
// decoded from their value bytes, most significant byte first.
std::optional<EXIFRow> exifRow(const MetadataItem& item);

// The rows of a picture's camera data in the order of its types, and within a type in the
// order of its items.
QList<EXIFRow> exifRows(const MetadataItems& items);

} // namespace kelvara
