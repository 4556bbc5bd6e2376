#pragma once

#include "platform/pictures/ImageDescription.h"
#include "platform/pictures/jpeg/JpegQuarterDecoder.h"
#include "platform/pictures/MetadataItems.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureFormat.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace kelvara {

// The one picture importer: every picture file of the program is read through it. An
// importer is bound to one file by openFile() and then gives the picture's bounds, the
// picture itself (whole, at a size, or reduced for a thumbnail, optionally reporting its
// progress and abortable), its description, its quality, its EXIF metadata and its embedded
// ICC profile.
//
// Pictures come upright (EXIF orientation applied, whatever the format carries it) as
// Format_RGB32: transparent parts are laid on white. An importer told to keep the stored
// pixels (setKeepsStoredPixels) gives alpha and 16-bit samples as the file holds them instead,
// for a writer whose format holds them too. Nothing here throws: a damaged file gives
// no picture. Files read whole into memory are refused by their size and header alone when
// they pass the program-wide limits (PictureLimits.h), before their body is read. A
// TIFF-structured camera-raw (DNG) file is decoded by the camera-raw decoder.
//
// An importer belongs to one thread at a time; separate importers may decode in parallel.
class PictureImporter {
public:
    enum ImportError : int {
        NoError = 0,
        CannotOpenFile = 1,  // missing, unreadable, or not a regular file (folder, FIFO, device)
        NotAPicture = 2,     // none of the formats the program reads
        DamagedHeader = 3,   // a picture format whose header cannot be read
        TooLarge = 4,        // the file or the picture its header states is beyond the limits
    };

    PictureImporter();
    explicit PictureImporter(const QString& path);
    virtual ~PictureImporter();
    PictureImporter(const PictureImporter&) = delete;
    PictureImporter& operator=(const PictureImporter&) = delete;

    // Binds the importer to a file and reads its header; answers error() == NoError. `named`,
    // when given, is the name its format is told by where its bytes cannot tell (a Targa's),
    // for a file that lies under another name meanwhile (a temporary).
    bool openFile(const QString& path, const QString& named = {});
    // NoError when the file could be opened as a picture.
    int error() const { return error_; }
    QString path() const { return path_; }
    PictureFormat format() const { return format_; }
    // The four-character file type ("JPEG", "jp2 ", ... see pictureFileType()).
    QString fileType() const { return pictureFileType(format_); }

    // Width and height of the upright picture; 0 before a successful openFile().
    QSize bounds() const { return bounds_; }
    // Whether the picture comes turned or flipped from the way the file lays out its pixels
    // (its EXIF orientation applied); false before a successful openFile().
    bool turnedUpright() const { return error_ == NoError && (orientation_ != 1 || qtOrientation_ != 1 || magickOriented_); }

    // The whole picture, at `size` when one is given, else at the bounds: always exactly that
    // size (a JPEG made smaller is decoded at a reduced scale on the way). Null when nothing
    // could be made or the decoding was aborted.
    QImage makePicture(QSize size = QSize());
    // The whole picture at the smallest size the codec reduces to (a JPEG by 1/8 to 8/8 of
    // each side) whose sides still reach `minimum` (upright), for a caller that scales it to
    // its final size; other pictures come at their bounds. Null as makePicture() is. With
    // `spread`, a JPEG's decode may be split over the threads it lends.
    QImage makeReducedPicture(QSize minimum, const SpreadWork& spread = {});
    // The picture fitted into `box` (proportions kept, never enlarged), as makePicture() makes
    // it at that size: what thumbnails are made from.
    QImage makeScaledPicture(QSize box);

    // With progress reports on, makePicture() calls progressOpen(), then
    // progressUpdatePercent() repeatedly with the part done (0 to 1), then progressClose().
    void setReportsProgress(bool on) { reportsProgress_ = on; }
    bool reportsProgress() const { return reportsProgress_; }
    // With stored pixels kept, makePicture() keeps transparency (Format_ARGB32, or
    // Format_RGBA64 when deep) and 16-bit samples (Format_RGBX64, Format_RGBA64 or
    // Format_Grayscale16) where the file holds them, colours made sRGB as ColorRule says for
    // inks and grey with a profile; reduced decodes and every other picture are as without it.
    void setKeepsStoredPixels(bool on) { keepsStoredPixels_ = on; }
    bool keepsStoredPixels() const { return keepsStoredPixels_; }
    // True when the last decoding was aborted by progressUpdatePercent().
    bool aborted() const { return aborted_; }

    // Ends the import: the file is let go and the importer is unbound.
    void close();

    // What the file's samples hold, as its header tells: alpha, inks, more than 8 bits a
    // sample. Only the formats Qt does not read (ImageMagick's and the program's own) know it
    // here; none for the others, whose reader tells it (see StoredPixels).
    struct StoredSamples {
        bool alpha = false;
        bool inks = false;
        bool deep = false;
    };
    std::optional<StoredSamples> storedSamples() const { return storedSamples_; }

    // The file's compression quality, 0 to 1024 (1024 lossless); 0 when not open. For JPEG
    // it is estimated from the quantisation tables; lossy JPEG 2000 and WebP, whose encoder
    // setting cannot be recovered, give 768.
    int quality();
    // None when the file is not open.
    std::optional<ImageDescription> imageDescription();
    // The EXIF metadata as one block of bytes (see MetadataReader), empty when none.
    QByteArray metadataBlock();
    // The same as items; empty when none.
    MetadataItems metadataItems();
    // The IPTC datasets and the XMP packet (see MetadataReader), empty when none.
    QByteArray iptcBlock();
    QByteArray xmpPacket();
    // The EXIF, IPTC and XMP a written copy of the picture keeps.
    PictureTags tags();
    // The bytes of the embedded ICC profile, empty when none.
    QByteArray iccProfile();

protected:
    virtual void progressOpen() {}
    // Answers true to abort the decoding.
    virtual bool progressUpdatePercent(double fraction)
    {
        Q_UNUSED(fraction);
        return false;
    }
    virtual void progressClose() {}

private:
    struct Details;

    void reset();
    bool readQtHeader();
    bool readMagickHeader();
    bool readOwnHeader();
    bool readRawHeader();
    bool withinLimits(QSize size);
    bool loadBytes();
    QImage decode(QSize storedScale);
    QImage decodeWithQt(QSize storedScale);
    // A JPEG or TIFF of inks, made sRGB by the colour rule; none for any other file.
    std::optional<QImage> decodeInks(QSize storedScale);
    QImage decodeWithMagick();
    QImage decodeOwn();
    QImage decodeRaw();
    // A JPEG decoded from memory at the smallest reduced size whose sides reach `size`
    // (upright), brought to exactly `size` when `exact`; null when that path does not take
    // the file (grey, CMYK or damaged, or progress reported), and the caller decodes it with Qt.
    QImage reducedJpeg(QSize size, bool exact, const SpreadWork& spread = {});
    bool report(double fraction);
    Details& details();
    const MetadataReader::Result& metadata();
    std::optional<QPointF> tagResolution();
    // The resolution the file states for the upright picture, in pixels per inch to a tenth:
    // EXIF's before JFIF's in a JPEG, pHYs before EXIF in a PNG; none when it states none.
    std::optional<QPointF> fileResolution();

    QString path_;
    int error_ = CannotOpenFile;
    PictureFormat format_ = PictureFormat::Unknown;
    QByteArray head_;
    QByteArray bytes_;  // the whole file, for the formats decoded from memory
    QByteArray qtFormat_;
    QSize bounds_;
    bool swapsSides_ = false;  // the stored picture is turned a quarter
    // The EXIF orientation that the decoder leaves to us (1 when it applies it itself).
    int orientation_ = 1;
    // The EXIF orientation Qt's reader applies itself (1 when none).
    int qtOrientation_ = 1;
    bool magickOriented_ = false;
    bool tooLarge_ = false;
    int depth_ = 0;
    std::optional<StoredSamples> storedSamples_;
    int frameCount_ = 1;
    std::optional<QPointF> magickResolution_;
    bool reportsProgress_ = false;
    bool keepsStoredPixels_ = false;
    bool aborted_ = false;
    double reported_ = 0.0;
    std::unique_ptr<Details> details_;
};

} // namespace kelvara
