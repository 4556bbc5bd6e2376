#include "shell/ExportDialog.h"

#include "platform/export/PictureExporter.h"
#include "platform/formats/ExportFormats.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"

#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace kelvara {

QString exportDialogFilter()
{
    QStringList entries;
    for (const ExportFormatRow& row : exportFormatRows())
        entries << QStringLiteral("%1 (*.%2)").arg(QLatin1String(row.menuText), QLatin1String(row.extension));
    return entries.join(QStringLiteral(";;"));
}

bool showExportDialog(QWidget* parent, const QImage& picture, const QString& proposedPath)
{
    QString path = modalUi().saveFile(parent, QStringLiteral("Export Picture"), proposedPath, exportDialogFilter());
    if (path.isEmpty())
        return false;
    std::optional<ExportFormat> format = exportFormatForExtension(QFileInfo(path).suffix());
    // The user chose this very name (the dialog asked before replacing a file), so only then
    // may an existing file be replaced; a name we completed must be free.
    ExistingFile existing = ExistingFile::Replace;
    if (!format) {
        format = ExportFormat::Jpeg;
        path += QLatin1Char('.') + QLatin1String(exportFormatRow(*format).extension);
        existing = ExistingFile::Keep;
    }
    PictureExporter exporter;
    exporter.OpenExporter(*format);
    exporter.setInputPicture(picture);
    exporter.setOutputFile(path, existing);
    exporter.setCompressionQuality(1024);
    if (exporter.Export())
        return true;
    std::fprintf(stderr, "kelvara: %s was not written: %s\n", qPrintable(path), qPrintable(exporter.errorString()));
    globals::showError(14);
    return false;
}

} // namespace kelvara
