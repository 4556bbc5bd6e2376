#pragma once

#include "platform/export/FileCommit.h"
#include "platform/export/SourceParts.h"
#include "platform/formats/ExportFormats.h"
#include "platform/pictures/StoredPixels.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace kelvara {

// What a written file of a row can carry besides its pixels.
struct ExportCapabilities {
    bool resolution; // a resolution field that readers take back
    bool iccProfile;
    bool exif; // EXIF, IPTC and XMP
};
ExportCapabilities exportCapabilities(ExportFormat format);

// What a file of a row would not keep of what a picture file holds beyond opaque 8-bit
// colour: transparency where the format has no alpha channel, 16-bit depth where it has no
// 16-bit samples, and inks in every format (pictures are written as RGB). A JPEG's own
// segments and trailer are kept by a JPEG only, Photoshop image resources (and the IPTC only
// they hold) by a JPEG, TIFF or Photoshop file; segments or a trailer that cannot be carried,
// by none.
StoredPixels lostBy(ExportFormat format, const StoredPixels& stored);
// The same for a picture that is (`onStoredGrid`) or is not the source's pixels as they lie in
// its file (unturned, uncut, at their size): a JPEG's own segments and image resources
// describe those pixels, so any other picture loses them in every format.
StoredPixels lostBy(ExportFormat format, const StoredPixels& stored, bool onStoredGrid);

// The look every picture file written takes before it gets its name (see commitFile): the
// program's own importer reads its header as it does when it opens a file (ImageMagick's
// ping for the formats it reads, Qt's reader's size for the others, the program's own
// readers' headers) and must find a picture of the format, `size` (or turned a quarter;
// a MacPaint file's own size). The pixels are not decoded again.
WrittenCheck readBackCheck(ExportFormat format, QSize size);

// Everything a picture is written with besides its pixels.
struct ExportOptions {
    double horizontalResolution = 0; // pixels per inch; 0 keeps the picture's own
    double verticalResolution = 0;
    // The picture's own format says what the file keeps: its alpha channel (Format_ARGB32,
    // Format_RGBA64) and its 16-bit samples (Format_RGBX64, Format_RGBA64, Format_Grayscale16)
    // where the row's format holds them (see lostBy), else alpha laid on white and samples
    // rounded to 8 bits; a Format_Grayscale16 picture is written grey where the format stores
    // grey. `depth`, the source's bits per pixel (0: not given), only narrows that: 24 or 48
    // names an opaque colour source, whose alpha is laid on white; 8 or less with an all-grey
    // opaque picture writes grey where the format can.
    int depth = 0;
    int quality = 1024;    // 0 to 1024 (1024 lossless); used by JPEG and JPEG 2000 only
    // A JPEG's chroma subsampling (see JpegWriter::encode); empty: by the quality.
    QSize chromaSampling;
    // The profile the picture's colours are in (empty: sRGB). The file gets its colours by
    // ColorRule::forFile: this profile embedded where the format holds one (or `chosenProfile`,
    // the colours converted to it), else the colours converted to sRGB (`chosenProfile` too).
    QByteArray iccProfile;
    QByteArray chosenProfile;
    bool embedProfile = true; // false: no profile in the file, its colours sRGB
    QByteArray exif; // EXIF block (TIFF structure); empty writes none
    QByteArray iptc; // IPTC datasets; empty writes none
    QByteArray xmp;  // XMP packet; empty writes none
    // A JPEG source's own segments (PictureHeaders::jpegOwnSegments), carried by a JPEG file
    // after the segments it writes itself; only for a picture on the source's pixel grid.
    QByteArray jpegSegments;
    // A source's Photoshop image resources (PictureHeaders::imageResourcesOf), carried by a
    // JPEG, TIFF or Photoshop file; only for a picture on the source's pixel grid.
    QByteArray imageResources;
    // What a JPEG source keeps behind its picture (PictureHeaders::jpegTrailer), carried byte
    // for byte behind a JPEG file's; only for a picture on the source's pixel grid.
    QByteArray jpegTrailer;
    // The index of the pictures among that trailer (SourceParts), carried with it.
    QByteArray jpegMultiPicture;
    qint64 multiPictureHeaderToEnd = 0;
};

// The whole file of a picture in a row's format, in memory, colours and metadata as the
// options say. Empty when the picture is null or the encoder fails.
QByteArray encodePicture(ExportFormat format, const QImage& picture, const ExportOptions& options);

// Writes one picture file: open a format by its row or type code, give it the picture, the
// file and the settings, then Export. A new exporter is made for every file.
class PictureExporter {
public:
    enum class Error {
        None,
        NoFormat,   // OpenExporter was not called, or with a code no row has
        NoPicture,  // no picture, or an empty one
        NoFile,     // no output file
        Encoding,   // the encoder gave nothing
        Writing,    // the file could not be written, or exists and may not be replaced
        Stopped,    // the stop flag was set while the file was written
    };

    // The type codes of every format this exporter writes, one after another.
    static QString CodecList();

    // Selects the row whose type code is `type`; false (and nothing selected) when none is.
    bool OpenExporter(const QString& type);
    void OpenExporter(ExportFormat format);
    std::optional<ExportFormat> format() const { return format_; }

    void setInputPicture(const QImage& picture) { picture_ = picture; }
    // `existing` says whether a file already there may be replaced: only when the user chose
    // that file (a save dialog's answer, or the viewer's own file).
    void setOutputFile(const QString& path, ExistingFile existing = ExistingFile::Keep);
    // The profile of the picture's colours; see ExportOptions for what the file gets.
    void setColorSyncProfileData(const QByteArray& profile) { options_.iccProfile = profile; }
    void setExifEnabled(bool enabled) { exifEnabled_ = enabled; }
    void setMetaDataString(const QByteArray& exif) { exif_ = exif; }
    // The IPTC and XMP metadata written with the EXIF, when that is enabled.
    void setTags(const QByteArray& iptc, const QByteArray& xmp)
    {
        iptc_ = iptc;
        xmp_ = xmp;
    }
    void SetResolution(double horizontal, double vertical);
    // A source whose own segments and trailer a JPEG file carries, and its image resources a
    // JPEG, TIFF or Photoshop file (see ExportOptions), read when the file is encoded; only for
    // a picture on that source's pixel grid.
    void setSegmentsFrom(const QString& source) { segmentsFrom_ = source; }
    // The same, as kept from the source when it was read: the file is not read again.
    void setSourceParts(const SourceParts& parts) { sourceParts_ = parts; }
    void setDepth(int depth) { options_.depth = depth; }
    void setCompressionQuality(int quality) { options_.quality = quality; }
    void setChromaSampling(QSize sampling) { options_.chromaSampling = sampling; }
    // A flag another thread may set to end a long encode() early; nothing is written then.
    void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }


    // Encodes, embeds the metadata and commits the file. True only when the file was written.
    bool Export();
    // The same in two steps, the long one first: encode() makes the file, commit() gives it
    // its name. Each answers false on a failure. A TIFF is written by encode() straight into a
    // temporary file beside the output, so a big picture is never held as a file in memory
    // too; other formats make their bytes in memory and commit() writes them. Either way the
    // output is untouched until commit(), and an exporter that goes without one leaves nothing.
    bool encode();
    bool commit();
    Error error() const { return error_; }
    QString errorString() const { return errorString_; }

    // Nothing to release; kept so callers read as the exporter's users expect.
    void Close() {}

private:
    bool failWith(Error error, const QString& reason);
    bool writeTiff(const ExportOptions& options);

    std::optional<ExportFormat> format_;
    QImage picture_;
    QString path_;
    ExistingFile existing_ = ExistingFile::Keep;
    ExportOptions options_;
    const std::atomic<bool>* stop_ = nullptr;
    bool exifEnabled_ = false;
    QByteArray exif_;
    QByteArray encoded_;
    std::unique_ptr<PendingFile> pending_;
    QByteArray iptc_;
    QByteArray xmp_;
    QString segmentsFrom_;
    std::optional<SourceParts> sourceParts_;
    Error error_ = Error::None;
    QString errorString_;
};

// Puts an installed ICC profile into a picture file already written, replacing any profile it
// has: JPEG, TIFF, PNG, Photoshop and JPEG 2000 without decoding their pixels, Apple PICT by a
// lossless rewrite. Answers false, and leaves the file as it was, for a file that cannot hold
// a profile or cannot be rewritten.
bool embedProfileInFile(const QString& path, const QByteArray& profile);

} // namespace kelvara
