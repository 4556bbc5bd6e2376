#include "shell/ExportDialog.h"

#include "common/FolderItemExtras.h"
#include "platform/export/PictureExporter.h"
#include "platform/formats/ExportFormats.h"
#include "platform/pictures/PictureImporter.h"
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

// The file's picture and the edited one, of up to 8 bytes a pixel, in the pool's 4-byte pixels.
qint64 storedPicturePixels(const QString& file, QSize edited)
{
    const PictureImporter header(file);
    const QSize bounds = header.bounds();
    return 2 * (qint64(bounds.width()) * bounds.height() + qint64(edited.width()) * edited.height());
}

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

bool keepsSomeOf(ExportFormat format, const StoredPixels& stored)
{
    // The segments are not in the pixels: a picture made again keeps nothing more of them.
    return stored.without(lostBy(format, stored)).richerThanDecoded();
}

std::optional<StoredPixels> storedPixelsBehindSheet(QWidget* parent, const QString& file)
{
    if (file.isEmpty())
        return StoredPixels();
    StoredPixels stored;
    SheetWork sheet;
    sheet.pixels = storedPicturePixels(file, QSize()) / 2;
    if (!workBehindSheet(parent, sheet, [&](const std::atomic<bool>&) { stored = storedPixelsOf(file); }))
        return std::nullopt;
    return stored;
}

bool agreedToLose(ExportFormat format, const StoredPixels& stored, bool onStoredGrid, OriginalFile original,
                  const StoredPixels& unreadable)
{
    const StoredPixels byFormat = lostBy(format, stored);
    const StoredPixels byChange = lostBy(format, stored, onStoredGrid).without(byFormat);
    const StoredPixels bySourceChange = (unreadable & stored).without(byFormat);
    if ((byFormat | byChange | bySourceChange).any())
        return globals::askToSaveWithout(byFormat, byChange, original, bySourceChange);
    return original != OriginalFile::Changed || globals::askToReplaceChanged();
}

bool sameFile(const QString& path, const QString& other)
{
    if (path.isEmpty() || other.isEmpty())
        return false;
    const QFileInfo a(path);
    const QFileInfo b(other);
    if (a.absoluteFilePath() == b.absoluteFilePath())
        return true;
    // Through links, or a folder named two ways: the file each name reaches.
    const QString reached = a.canonicalFilePath();
    return !reached.isEmpty() && reached == b.canonicalFilePath();
}

int exportDepth(const QImage& picture, int depth)
{
    return picture.hasAlphaChannel() ? 32 : depth;
}

bool writeBehindSheet(QWidget* parent, PictureExporter& exporter, const QString& path,
                      const Remake& remake, qint64 pixels, int depth)
{
    // Decoding, encoding and writing a big picture take long: they run while the window
    // answers, and a Stop before the writing leaves the file as it was.
    SheetWork sheet;
    sheet.text = QStringLiteral("Saving");
    sheet.pixels = pixels;
    bool written = false;
    bool unmade = false;
    bool changed = false;
    const bool stopped = !workBehindSheet(parent, sheet, [&](const std::atomic<bool>& stop) {
        if (remake) {
            const RemadePicture kept = remake(stop);
            if (stop)
                return;
            unmade = kept.picture.isNull();
            changed = kept.changed;
            if (unmade)
                return;
            exporter.setInputPicture(kept.picture);
            exporter.setDepth(exportDepth(kept.picture, depth));
        }
        exporter.setStopFlag(&stop);
        written = exporter.encode() && !stop && exporter.commit();
    });
    if (written)
        return true;
    if (stopped)
        return false;
    std::fprintf(stderr, "kelvara: %s was not written: %s\n", qPrintable(path),
                 changed ? "its file no longer holds what was read"
                 : unmade ? "its picture could not be read again from its file"
                          : qPrintable(exporter.errorString()));
    // A folder in the file's place is no full disk either.
    globals::showError(changed ? 23 : QFileInfo(path).isDir() ? 24 : 14);
    return false;
}

bool showExportDialog(QWidget* parent, const QImage& picture, const QString& proposedPath,
                      const QByteArray& iccProfile, const PictureTags& tags, const StoredSource& offered,
                      std::optional<QPointF> resolution)
{
    const std::optional<ChosenFile> chosen = chooseFile(parent, proposedPath);
    if (!chosen)
        return false;
    StoredSource source = offered;
    if (source.settle && !source.settle(source))
        return false;
    // A folder that takes no new file is locked, not full: said before anything is encoded.
    if (!FolderItemExtras::writableFolder(QFileInfo(chosen->path).absolutePath())) {
        std::fprintf(stderr, "kelvara: %s was not written: its folder is read-only\n", qPrintable(chosen->path));
        globals::showUnwritableFolder(QFileInfo(chosen->path).absolutePath());
        return false;
    }
    // What the format cannot hold of the source's transparency, 16-bit samples, inks and own
    // JPEG segments is lost only when the user says so, before anything is written.
    const std::optional<StoredPixels> held = source.stored ? source.stored : storedPixelsBehindSheet(parent, source.file);
    if (!held)
        return false;
    const StoredPixels stored = *held;
    const OriginalFile original = source.writtenOver ? source.writtenOver(chosen->path)
        : sameFile(chosen->path, source.file)        ? OriginalFile::Replaced
                                                     : OriginalFile::Kept;
    if (!agreedToLose(chosen->format, stored, source.onStoredGrid, original, source.unreadable))
        return false;
    // The picture shown is opaque 8-bit colour: what the format holds is had from the file.
    const bool remade = !source.pictureKeepsThem && source.remake && !source.file.isEmpty()
        && keepsSomeOf(chosen->format, stored.without(source.unreadable));
    PictureExporter exporter;
    exporter.OpenExporter(chosen->format);
    exporter.setDepth(exportDepth(picture, 0));
    exporter.setInputPicture(picture);
    exporter.setOutputFile(chosen->path, chosen->existing);
    exporter.setColorSyncProfileData(iccProfile);
    exporter.setExifEnabled(!tags.isEmpty());
    exporter.setMetaDataString(tags.exif);
    exporter.setTags(tags.iptc, tags.xmp);
    exporter.setCompressionQuality(1024);
    // Set here, so a picture made again from its file is written at the resolution of the one shown.
    if (!resolution)
        resolution = QPointF(picture.dotsPerMeterX() * 0.0254, picture.dotsPerMeterY() * 0.0254);
    exporter.SetResolution(resolution->x(), resolution->y());
    if ((source.onStoredGrid || stored.comment) && source.parts)
        exporter.setSourceParts(*source.parts);
    else if ((source.onStoredGrid || stored.comment) && !source.file.isEmpty())
        exporter.setSegmentsFrom(source.file);
    auto remake = source.remake;
    if (!remade)
        remake = nullptr;
    return writeBehindSheet(parent, exporter, chosen->path, remake,
                            remade ? storedPicturePixels(source.file, picture.size()) : 0, 0);
}

} // namespace kelvara
