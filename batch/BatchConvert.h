#pragma once

#include "batch/batchSetting.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/runtime/DecodePool.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace kelvara {

// A source picture as the run opened it.
struct OpenedPicture {
    QImage picture;
    int resolution = 72;  // whole pixels per inch; 72 where the file names none
    QByteArray profile;   // the file's embedded ICC profile, empty when it has none
    QSize fullSize;       // the whole picture's size, when `picture` was decoded reduced
    PictureTags tags;     // the file's EXIF, IPTC and XMP
    // The JPEG source's own segments, when the setting writes a JPEG on its pixel grid (see
    // carriesOwnSegments); empty otherwise.
    QByteArray jpegSegments;
    // Its Photoshop image resources (a JPEG's, a TIFF's or a Photoshop file's), when the
    // setting writes a format that holds them on its pixel grid; empty otherwise.
    QByteArray imageResources;
    // What the JPEG source keeps behind its picture, when its own segments are carried, and
    // the index of the pictures among it.
    QByteArray jpegTrailer;
    PictureHeaders::JpegMultiPicture multiPicture;
    // On the decoding pool: the pixels the picture holds there, given back when it goes.
    DecodePool::Admission admission;
};

// What the setting's format cannot hold of transparency, 16-bit samples, inks and a JPEG's
// own segments (nothing when it names no format).
StoredPixels losableBy(const batchSetting& s);
// Whether the setting's format holds transparency or 16-bit samples, which its pictures are
// then decoded with and keep through the conversion.
bool keepsStoredPixels(const batchSetting& s);

// Whether the setting writes a source of `resolution` pixels per inch on its own pixel grid:
// neither scaled (Keep Scale at the source's own resolution changes nothing), flipped nor turned.
bool keepsPixelGrid(const batchSetting& s, int resolution);
// How a run with the setting treats what `file` keeps beside its pixels, item by item (see
// StoredPixels): `Carried` by a file of a format that holds it, on its pixel grid, of a source
// the file does not turn upright (a JPEG's own segments and trailer by a JPEG, Photoshop
// resources by a JPEG, TIFF or Photoshop file); else lost, by the setting's format or by the
// changed grid; `Uncarried` by every copy (damaged segments, a trailer past the bound). `None`
// when the file holds none.
enum class OwnSegments { None, Carried, LostByFormat, LostByChange, Uncarried };
struct BesidePixels {
    OwnSegments ownSegments = OwnSegments::None;
    OwnSegments imageResources = OwnSegments::None;
    OwnSegments trailer = OwnSegments::None;
    OwnSegments furtherPictures = OwnSegments::None;
    OwnSegments unreadIptc = OwnSegments::None;
};
BesidePixels besidePixelsIn(const QString& file, const batchSetting& s);

// Opens one source file: camera-raw files through the raw decoder with the setting's white
// balance and factors, every other file through the picture importer. None when no picture
// can be made of it. On the decoding pool, the decode waits until its pixels fit in the pool's
// budget (none when the run was dropped meanwhile).
std::optional<OpenedPicture> openPicture(const QString& file, const batchSetting& s);

// The picture scaled as the setting asks; the picture itself when nothing applies. Keep Scale
// enlarges by resolution / source resolution, a source resolution of 0 counting as 72.
QImage scale(const QImage& picture, int res, const batchSetting& s);
// Flipped, then rotated, as the setting asks.
QImage flipRotate(const QImage& picture, const batchSetting& s);

// The whole converted file of one opened picture: scaled, flipped then rotated, stamped, and
// encoded in the setting's format with its resolution, quality, the source's metadata and the
// colours ColorRule::forFile gives for the setting's profile choice (the source's own profile,
// or the installed one chosen, the colours converted to it). `written` gets the picture as
// written. Empty when it cannot be encoded.
QByteArray convertPicture(const OpenedPicture& opened, const batchSetting& s, QImage* written);

// The installed profile of a popup row, as bytes; empty when that row has none.
QByteArray installedProfile(int row);
// The installed profile the setting's colours are asked in ("Other:"), as bytes; empty when it
// asks for none or its row has none.
QByteArray chosenProfile(const batchSetting& s);
// The name of that profile when the setting's format cannot carry it (its files then get sRGB
// colours); empty otherwise.
QString profileLostBy(const batchSetting& s);

// The installed RGB profiles (the only ones that can describe the RGB pictures written) as the
// popup lists them: "name (path)", in the popup's order.
QStringList installedProfileRows();

} // namespace kelvara
