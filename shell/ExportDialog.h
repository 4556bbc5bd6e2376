#pragma once

#include "platform/pictures/MetadataReader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

class QWidget;

namespace kelvara {

enum class ExportFormat;

// The picture export dialog: a save dialog over the formats the exporter writes. A name
// with one of the formats' extensions is written in that format; any other name gets the
// format of the file type chosen in the dialog and its extension, and when that completed
// name exists it is written only when the user answers the replace question with yes ("No"
// shows the dialog again). The picture is written at its own resolution and the best
// quality the format has, with the source's EXIF, IPTC and XMP where the format carries
// them, its colours as ColorRule::forFile gives them. A folder that cannot be written is reported
// before anything is written (error 13), a write that fails (error 14). Answers whether a file
// was written; false also when the user cancelled. When the picture's `sourceFile` has
// transparency or 16-bit channels, which the opaque 8-bit picture lost, the user is asked
// before the write.
bool showExportDialog(QWidget* parent, const QImage& picture, const QString& proposedPath,
                      const QByteArray& iccProfile = {}, const PictureTags& tags = {},
                      const QString& sourceFile = {});

// The save dialog's filter: one entry per format, in the format table's order.
QString exportDialogFilter();
// The filter entry of a format, and the format of an entry (none for an unknown entry).
QString exportDialogFilterEntry(ExportFormat format);
std::optional<ExportFormat> exportFormatForFilterEntry(const QString& entry);

} // namespace kelvara
