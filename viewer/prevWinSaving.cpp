// The viewer's saving, export and printing; the window's other work is in prevWin.cpp.
#include "viewer/prevWin.h"

#include "common/PictureScaler.h"
#include "platform/export/PictureExporter.h"
#include "platform/formats/ExportFormats.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/runtime/ModalUi.h"
#include "shell/CustomIcons.h"
#include "shell/ErrorDialogs.h"
#include "shell/ExportDialog.h"
#include "shell/FileTests.h"
#include "viewer/EditReplay.h"
#include "viewer/FormatWindow.h"
#include "viewer/OpenViewers.h"
#include "viewer/ViewerSaving.h"
#include "shell/WorkBehindSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace kelvara {

namespace {

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A chosen file the program may write: its folder takes new files and, when it exists, the
// file itself takes writes.
bool writable(const QString& path)
{
    const QFileInfo info(path);
    if (exists(path) && !info.isWritable())
        return false;
    return QFileInfo(info.absolutePath()).isWritable();
}

// Asked with the effective ids, as the open for writing would be.
bool mayWriteFile(const QString& path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

bool holdsSeveralPictures(const QString& name, const QString& readFrom)
{
    if (readFrom.isEmpty())
        return false;
    PictureImporter importer;
    importer.openFile(name, readFrom);
    const auto description = importer.imageDescription();
    return description && description->frameCount > 1;
}

} // namespace

// A save and the steps it takes (the format window, the write) share one check of the source.
struct prevWin::OneSourceCheck {
    explicit OneSourceCheck(prevWin& viewer) : viewer(viewer) { ++viewer.savesUnderWay_; }
    ~OneSourceCheck()
    {
        if (--viewer.savesUnderWay_ == 0)
            viewer.checked_.reset();
    }
    OneSourceCheck(const OneSourceCheck&) = delete;
    OneSourceCheck& operator=(const OneSourceCheck&) = delete;
    prevWin& viewer;
};

bool prevWin::FileSave2_Action()
{
    return file.isEmpty() ? SaveAs() : Save();
}

void prevWin::FileSaveAs_Action()
{
    SaveAs();
}

bool prevWin::Save()
{
    // A camera-raw original is the photographer's negative: it is never written over. Nor is
    // a file of several pictures (a TIFF's pages, a GIF's frames): only the one shown would
    // be kept. Nor one whose inks, or transparency or deep channels its own format would not
    // get back: the user chooses where that poorer copy goes.
    if (file.isEmpty() || globals::checkIfRaw(file))
        return SaveAs();
    const OneSourceCheck check(*this);
    const std::optional<SaveSource> held = sourceForSave();
    if (!held)
        return false;
    if (holdsSeveralPictures(file, held->readFrom))
        return SaveAs();
    // The type must name a row exactly: a part of another row's code is no format.
    const std::optional<ExportFormat> own = info.type.isEmpty() ? std::nullopt : exportFormatForType(info.type);
    const StoredPixels stored = held->stored;
    // A JPEG's own segments send it nowhere else: their loss is asked as the file is written.
    if ((own ? lostBy(*own, stored) : stored).richerThanDecoded())
        return SaveAs();
    if (own)
        return SaveTheFile(info.type, info.quality, QString());
    return showFormatWindow(false);
}

bool prevWin::SaveAs()
{
    const OneSourceCheck check(*this);
    return showFormatWindow(true);
}

bool prevWin::showFormatWindow(bool saveAs)
{
    // The file may change while the user chooses: the write checks it again afterwards.
    checked_.reset();
    theOneToSave = true;
    SaveItAs = saveAs;
    auto* dialog = new FormatWindow(this);
    modalUi().execDialog(*dialog);
    const bool saved = dialog->saved();
    delete dialog;
    theOneToSave = false;
    SaveItAs = false;
    return saved;
}

std::optional<SaveSource> prevWin::sourceForSave()
{
    if (file.isEmpty() || globals::checkIfRaw(file) || !source)
        return SaveSource();
    if (checked_)
        return checked_;
    std::optional<SaveSource> checked = saveSourceBehindSheet(this, *source, file);
    if (savesUnderWay_ > 0)
        checked_ = checked;
    return checked;
}

bool prevWin::writePicture(const QString& type, int quality, const QString& path, bool replace)
{
    PictureExporter exporter;
    if (!exporter.OpenExporter(type)) {
        globals::showError(14);
        return false;
    }
    // The picture shown is opaque 8-bit colour: what the chosen format holds of the file's
    // transparency and 16-bit samples is had from the file itself, the edits made again on
    // it; what it cannot hold (inks never) is lost only when the user says so, before
    // anything is written.
    const std::optional<SaveSource> held = sourceForSave();
    if (!held)
        return false;
    const StoredPixels stored = held->stored;
    // A JPEG's own segments (a thermal camera's measurements...) and trailer, and image
    // resources (a clipping path...) describe its pixels as the file lays them out: only a
    // copy of the unedited picture on that grid carries them.
    const bool onGrid = (stored.ownSegments || stored.imageResources || stored.trailer || stored.unreadIptc)
        && edits_.isEmpty() && !held->grid.isEmpty() && held->grid == rpict.size();
    // One question says all: what the copy loses, and that it goes over what another program
    // put at the file's name or wrote into it since it was read.
    if (!agreedToLose(*exporter.format(), stored, onGrid, writtenOver(*held, path, file), held->unreadable))
        return false;
    if (onGrid || stored.comment)
        exporter.setSourceParts(held->parts);
    // What the file no longer gives, the picture on show stands in for.
    const bool fromFile = !held->readFrom.isEmpty() && keepsSomeOf(*exporter.format(), stored);
    exporter.setInputPicture(rpict);
    exporter.setOutputFile(path, replace ? ExistingFile::Replace : ExistingFile::Keep);
    if (!info.ColorSyncProfile.isEmpty() && HasProfile)
        exporter.setColorSyncProfileData(info.ColorSyncProfile);
    if (!info.metadata.isEmpty() || !info.iptc.isEmpty() || !info.xmp.isEmpty()) {
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(info.metadata);
        exporter.setTags(info.iptc, info.xmp);
    }
    exporter.SetResolution(info.HorizResolution, info.VertResolution);
    exporter.setDepth(info.depth);
    exporter.setCompressionQuality(quality);
    exporter.setChromaSampling(info.chromaSampling);
    Remake remake;
    if (fromFile) {
        // Runs on the pool: it holds its own copies of what it reads.
        remake = [opened = held->readFrom, edits = edits_, shown = rpict.size(),
                  read = source](const std::atomic<bool>& stop) {
            return storedPictureWithEdits(opened, edits, shown, stop, [read] { return read->readUnchanged(); });
        };
    }
    if (!writeBehindSheet(this, exporter, path, remake,
                          fromFile ? storedPicturePixels(held->readFrom, rpict.size()) : 0, info.depth))
        return false;
    // The file now is of this format: a later Save writes it so, without asking.
    info.type = type;
    info.quality = quality;
    // The viewer's file is now the one written, and what it holds is known here, whatever
    // its name: a Targa under a name of no format's is not recognised when read again, and
    // its alpha would go unasked.
    checked_.reset();
    source = ViewerSource::open(path);
    if (source) {
        source->stored = stored.without(lostBy(*exporter.format(), stored, onGrid) | held->unreadable);
        ViewerSource::keepInBackground(source);
    }
    return true;
}

void prevWin::showNewName()
{
    // Only the title: the Window-menu entry follows when the display is next set.
    setWindowTitle(QFileInfo(file).fileName() + QStringLiteral(" (") + QString::number(ZoomPercent) +
                   QStringLiteral("%)"));
}

bool prevWin::SaveTheFile(const QString& type, int quality, const QString& newName)
{
    const OneSourceCheck check(*this);
    const QString oldPath = file;
    const QString newPath =
        newName.isEmpty() ? oldPath : QDir::cleanPath(QFileInfo(oldPath).dir().filePath(newName));
    const bool renamed = newPath != oldPath;
    // Nothing changed since the file was read or written, and it is still that file: writing
    // it again in its own format would only encode its pixels once more, and lose a little.
    // A file changed or replaced since is written with the picture on show, once the user said
    // so (see writePicture); a name that reaches nothing any more, without a word.
    if (!renamed && !hasChanged && edits_.isEmpty() && type == info.type) {
        const std::optional<SaveSource> held = sourceForSave();
        if (!held)
            return false;
        if (held->unchanged)
            return true;
    }
    // Another file already has the new name: only the user may choose to replace it.
    if (renamed && exists(newPath))
        return SaveTheFileAs(type, quality, newName);
    // A file its owner made read-only is kept as it is, as an editor keeps it: the save
    // would otherwise replace it (or remove it, under a new name) through its folder. The new
    // file is made in the folder, which must take it.
    const QString written = renamed ? newPath : inPlaceTarget(oldPath);
    const QString folder = QFileInfo(written).absolutePath();
    if ((QFileInfo::exists(oldPath) && !mayWriteFile(oldPath)) || !mayWriteFile(folder)) {
        std::fprintf(stderr, "kelvara: %s is read-only\n", qPrintable(oldPath));
        globals::showUnwritableFolder(folder);
        return false;
    }
    // The new file is written first; the old one goes only once the new one is there.
    if (!writePicture(type, quality, written, !renamed))
        return false;
    if (renamed) {
        if (!keepOriginalsNotes(oldPath, written))
            std::fprintf(stderr, "kelvara: the attributes of %s could not be given to %s\n", qPrintable(oldPath),
                         qPrintable(written));
        // The original may be the only copy of what the new format cannot hold (a GIF's
        // frames): it goes to the trash, never away for good.
        if (!trashOriginal(oldPath))
            std::fprintf(stderr, "kelvara: %s could not be moved to the trash\n", qPrintable(oldPath));
        file = newPath;
        showNewName();
    }
    globals::makeCustomIcon(rpict, file, renamed ? oldPath : QString());
    retargetBrowserRows(oldPath, file);
    edits_.clear();
    hasChanged = false;
    return true;
}

bool prevWin::SaveTheFileAs(const QString& type, int quality, const QString& defaultName)
{
    const OneSourceCheck check(*this);
    const QString folder = file.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                                          : QFileInfo(file).absolutePath();
    const QString chosen = modalUi().saveFile(this, QStringLiteral("Save As"), QDir(folder).filePath(defaultName));
    if (chosen.isEmpty())
        return false;
    if (!writable(chosen)) {
        globals::showUnwritableFolder(QFileInfo(chosen).absolutePath());
        return false;
    }
    // A name typed with a format's extension is written in that format, so the file is
    // what its name says.
    QString written = type;
    if (const auto typed = exportFormatForExtension(QFileInfo(chosen).suffix())) {
        written = QLatin1String(exportFormatRow(*typed).type);
        quality = effectiveQuality(*typed, quality);
    }
    // The save dialog asked before the user took an existing name.
    if (!writePicture(written, quality, chosen, true))
        return false;
    globals::makeCustomIcon(rpict, chosen);
    file = QDir::cleanPath(chosen);
    edits_.clear();
    hasChanged = false;
    showNewName();
    return true;
}

void prevWin::FileSave_Action()
{
    const QString proposed = file.isEmpty()
        ? QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(QStringLiteral("Untitled.jpg"))
        : QFileInfo(file).absolutePath() + QLatin1Char('/') + setNameRule(QFileInfo(file).fileName(), QStringLiteral("jpg"));
    StoredSource copied;
    copied.settle = [this](StoredSource& source) {
        const std::optional<SaveSource> held = sourceForSave();
        if (!held)
            return false;
        source.file = held->readFrom;
        source.stored = held->stored;
        source.unreadable = held->unreadable;
        source.parts = held->parts;
        source.onStoredGrid = edits_.isEmpty() && !held->grid.isEmpty() && held->grid == rpict.size();
        source.writtenOver = [held = *held, name = file](const QString& path) { return writtenOver(held, path, name); };
        if (!held->readFrom.isEmpty()) {
            source.remake = [opened = held->readFrom, edits = edits_, shown = rpict.size(),
                             read = this->source](const std::atomic<bool>& stop) {
                return storedPictureWithEdits(opened, edits, shown, stop, [read] { return read->readUnchanged(); });
            };
        }
        return true;
    };
    showExportDialog(this, rpict, proposed, HasProfile ? info.ColorSyncProfile : QByteArray(),
                     {info.metadata, info.iptc, info.xmp}, copied, QPointF(info.HorizResolution, info.VertResolution));
}

void prevWin::FilePageSetup_Action()
{
    QPrinter printer;
    printer.setPageLayout(globals::PageSetup);
    if (modalUi().pageSetup(this, printer))
        globals::PageSetup = printer.pageLayout();
}

void prevWin::FilePrint_Action()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(globals::PageSetup);
    if (!modalUi().printDialog(this, printer))
        return;
    const QSizeF page = printer.pageLayout().paintRect(QPageLayout::Point).size();
    const PrintPlacement place = printPlacement(rpict.size(), info.HorizResolution, page);
    if (place.tooBig && !globals::askToPrint())
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        globals::showError(14);
        return;
    }
    // The painter works in points, as the placement does.
    const double perPoint = printer.resolution() / 72.0;
    painter.scale(perPoint, perPoint);
    // A printer takes the numbers it is given as sRGB, as any file without a profile is read.
    const QImage printed = ColorRule::forFile(rpict, info.ColorSyncProfile, QByteArray(), false).pixels;
    PictureScaler::ScaleInDPI(printed, info.HorizResolution, place.x, place.y, painter);
    painter.end();
}

} // namespace kelvara
