#pragma once

#include "platform/export/SourceParts.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/StoredPixels.h"
#include "shell/ErrorDialogs.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class QWidget;

namespace kelvara {

enum class ExportFormat;
class PictureExporter;

// A picture made again from its file; `changed` when the file no longer held what was read.
struct RemadePicture {
    QImage picture;
    bool changed = false;
};
using Remake = std::function<RemadePicture(const std::atomic<bool>& stop)>;

// The picture export dialog: a save dialog over the formats the exporter writes. A name
// with one of the formats' extensions is written in that format; any other name gets the
// format of the file type chosen in the dialog and its extension, and when that completed
// name exists it is written only when the user answers the replace question with yes ("No"
// shows the dialog again). The picture is written at its own resolution and the best
// quality the format has, with the source's EXIF, IPTC and XMP where the format carries
// them, its colours as ColorRule::forFile gives them. A folder that cannot be written is reported
// before anything is written (error 13), a write that fails (error 14). Answers whether a file
// was written; false also when the user cancelled. When the picture's source file has
// transparency, 16-bit samples or inks, the file written keeps what its format holds of them
// (see StoredSource), and the user is asked before the write about what it cannot hold.
struct StoredSource {
    QString file; // the picture's file; empty: none
    // `picture` was decoded from the file with its transparency and 16-bit samples kept.
    bool pictureKeepsThem = false;
    // Else, where it can be done: the picture made again from the file with them kept, behind
    // the sheet; null when it cannot be had or `stop` was set.
    Remake remake;
    // `picture` lies on the file's own pixel grid (see onStoredGrid): a JPEG written of it
    // carries the file's own JPEG segments, which any other copy loses.
    bool onStoredGrid = false;
    // What the source holds beyond the picture, when its reader knows it already: the file
    // is not asked. `unreadable`: what of it can no longer be read from `file` (another
    // program changed it since it was opened), which the copy lacks.
    std::optional<StoredPixels> stored;
    StoredPixels unreadable;
    // The source's segments and resources as they were read: the file is not read for them.
    std::optional<SourceParts> parts;
    // What writing `path` does to the file as it was read (see OriginalFile); without it, told
    // by the names alone.
    std::function<OriginalFile(const QString& path)> writtenOver;
    // Called once the file to write is chosen, before anything is asked: sets the above as
    // the source is then (a file may have changed while the dialog was open). False after a
    // Stop, and nothing is written.
    std::function<bool(StoredSource& source)> settle;
};
// `resolution` (pixels per inch) is the one the file gets; none: the picture's own.
bool showExportDialog(QWidget* parent, const QImage& picture, const QString& proposedPath,
                      const QByteArray& iccProfile = {}, const PictureTags& tags = {},
                      const StoredSource& source = {}, std::optional<QPointF> resolution = std::nullopt);

// Whether a file in `format` keeps some of what a source holds beyond opaque 8-bit colour.
bool keepsSomeOf(ExportFormat format, const StoredPixels& stored);
// What `file` holds beyond opaque 8-bit colour (see storedPixelsOf), learnt behind the sheet
// on `parent`: a large picture that may hold alpha is decoded to tell. None after a Stop.
std::optional<StoredPixels> storedPixelsBehindSheet(QWidget* parent, const QString& file);
// Asks, before a copy in `format` of a source holding `stored` is written, about what the
// format cannot hold of it, and about the source's own JPEG segments when the copy's picture
// is not on the source's pixel grid (see onStoredGrid). True when nothing is lost or the user
// said to go on. `original`: what the copy does to the source file; one that goes over what
// another program put at its name or wrote into it is asked about, in the same question.
// `unreadable`: what the source held that can no longer be read from it, asked about where
// `format` would have kept it.
bool agreedToLose(ExportFormat format, const StoredPixels& stored, bool onStoredGrid, OriginalFile original,
                  const StoredPixels& unreadable = {});
// Whether two names reach one file (the same name, or through links).
bool sameFile(const QString& path, const QString& other);
// What making a picture of `edited` size again from `file` holds at most, in the decoding
// pool's pixels: what SheetWork asks of the budget.
qint64 storedPicturePixels(const QString& file, QSize edited);
// The bits per pixel an exporter is told for a picture: 32 keeps its alpha, else `depth`.
int exportDepth(const QImage& picture, int depth);
// Encodes and writes what `exporter` was given to `path`, behind the sheet on `parent`. With
// `remake`, the picture is first made again from its file (see StoredSource), `pixels` asked of
// the decoding budget, and given to the exporter with exportDepth(picture, depth). True when
// the file was written; false after a Stop (nothing written, nothing said) or a failure, which
// is reported (error 14; 23 when the file was found changed).
bool writeBehindSheet(QWidget* parent, PictureExporter& exporter, const QString& path, const Remake& remake,
                      qint64 pixels, int depth);

// The save dialog's filter: one entry per format, in the format table's order.
QString exportDialogFilter();
// The filter entry of a format, and the format of an entry (none for an unknown entry).
QString exportDialogFilterEntry(ExportFormat format);
std::optional<ExportFormat> exportFormatForFilterEntry(const QString& entry);

} // namespace kelvara
