#include "shell/ExportDialog.h"

#include "common/FolderItemExtras.h"
#include "platform/export/PictureExporter.h"
#include "platform/formats/ExportFormats.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/WorkBehindSheet.h"

#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace kelvara {

namespace {

QString filterEntry(const ExportFormatRow& row)
{
    return QStringLiteral("%1 (*.%2)").arg(QLatin1String(row.menuText), QLatin1String(row.extension));
}

// The question the save dialog asks itself when the user types an existing name; here it
// is asked for a name the program completed with the chosen type's extension.
bool replaceConfirmed(QWidget* parent, const QString& path)
{
    MessageRequest request;
    request.icon = MessageIcon::Caution;
    request.message = QFileInfo(path).fileName() + QStringLiteral(" already exists.");
    request.explanation = QStringLiteral("Do you want to replace it?");
    request.actionCaption = QStringLiteral("Yes");
    request.cancelCaption = QStringLiteral("No");
    return modalUi().message(parent, request) == MessageButton::Action;
}

struct ChosenFile {
    QString path;
    ExportFormat format;
    ExistingFile existing;
};

// Asks for the file and its type until the user has a name to write or cancels.
std::optional<ChosenFile> chooseFile(QWidget* parent, QString proposedPath)
{
    const std::optional<ExportFormat> proposed = exportFormatForExtension(QFileInfo(proposedPath).suffix());
    QString chosenEntry = exportDialogFilterEntry(proposed.value_or(ExportFormat::Jpeg));
    for (;;) {
        QString path =
            modalUi().saveFile(parent, QStringLiteral("Export Picture"), proposedPath, exportDialogFilter(), &chosenEntry);
        if (path.isEmpty())
            return std::nullopt;
        // A name with a format's extension is taken as typed: the dialog itself asked before
        // the user took an existing one.
        if (const auto typed = exportFormatForExtension(QFileInfo(path).suffix()))
            return ChosenFile{path, *typed, ExistingFile::Replace};
        const ExportFormat format = exportFormatForFilterEntry(chosenEntry).value_or(ExportFormat::Jpeg);
        path += QLatin1Char('.') + QLatin1String(exportFormatRow(format).extension);
        const QFileInfo completed(path);
        if (!completed.exists() && !completed.isSymLink())
            return ChosenFile{path, format, ExistingFile::Keep};
        if (replaceConfirmed(parent, path))
            return ChosenFile{path, format, ExistingFile::Replace};
        // "No" goes back to the dialog, as the dialog's own question does.
        proposedPath = path;
    }
}

} // namespace

QString exportDialogFilter()
{
    QStringList entries;
    for (const ExportFormatRow& row : exportFormatRows())
        entries << filterEntry(row);
    return entries.join(QStringLiteral(";;"));
}

QString exportDialogFilterEntry(ExportFormat format)
{
    return filterEntry(exportFormatRow(format));
}

std::optional<ExportFormat> exportFormatForFilterEntry(const QString& entry)
{
    for (const ExportFormatRow& row : exportFormatRows()) {
        if (filterEntry(row) == entry)
            return row.format;
    }
    return std::nullopt;
}

bool showExportDialog(QWidget* parent, const QImage& picture, const QString& proposedPath,
                      const QByteArray& iccProfile, const PictureTags& tags, const QString& sourceFile)
{
    const std::optional<ChosenFile> chosen = chooseFile(parent, proposedPath);
    if (!chosen)
        return false;
    // A folder that takes no new file is locked, not full: said before anything is encoded.
    if (!FolderItemExtras::writableFolder(QFileInfo(chosen->path).absolutePath())) {
        std::fprintf(stderr, "kelvara: %s was not written: its folder is read-only\n", qPrintable(chosen->path));
        globals::showError(13);
        return false;
    }
    if (!sourceFile.isEmpty()) {
        const StoredPixels stored = storedPixelsOf(sourceFile);
        if ((stored.transparency || stored.deepChannels)
            && !globals::askToSaveWithout(stored.transparency, stored.deepChannels))
            return false;
    }
    PictureExporter exporter;
    exporter.OpenExporter(chosen->format);
    exporter.setInputPicture(picture);
    exporter.setOutputFile(chosen->path, chosen->existing);
    exporter.setColorSyncProfileData(iccProfile);
    exporter.setExifEnabled(!tags.isEmpty());
    exporter.setMetaDataString(tags.exif);
    exporter.setTags(tags.iptc, tags.xmp);
    exporter.setCompressionQuality(1024);
    // Encoding and writing a big picture take long: they run while the window answers, and
    // a Stop before the writing leaves no file.
    bool written = false;
    const bool stopped = !workBehindSheet(parent, QStringLiteral("Saving"), [&](const std::atomic<bool>& stop) {
        exporter.setStopFlag(&stop);
        written = exporter.encode() && !stop && exporter.commit();
    });
    if (written)
        return true;
    if (stopped)
        return false;
    std::fprintf(stderr, "kelvara: %s was not written: %s\n", qPrintable(chosen->path),
                 qPrintable(exporter.errorString()));
    globals::showError(14);
    return false;
}

} // namespace kelvara
