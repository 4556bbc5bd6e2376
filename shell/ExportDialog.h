#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace kelvara {

// The picture export dialog: a save dialog over the formats the exporter writes. The chosen
// name's extension picks the format; a name without one of the formats' extensions gets the
// first format's (JPEG). The picture is written at its own resolution and the best quality
// the format has. A write that fails is reported (error 14). Answers whether a file was
// written; false also when the user cancelled.
bool showExportDialog(QWidget* parent, const QImage& picture, const QString& proposedPath);

// The save dialog's filter: one entry per format, in the format table's order.
QString exportDialogFilter();

} // namespace kelvara
