#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

// Pictures the tests write themselves, in every format the program reads.
namespace kelvara::test {

// A small opaque picture whose every pixel differs, so that turns and mirrors show.
QImage patternPicture(int width = 7, int height = 5);
// Four solid quadrants (red, green, blue, yellow from the top left, clockwise), large enough
// to survive JPEG.
QImage quadrantPicture(int width = 64, int height = 32);

bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Through ImageMagick in memory ("JP2", "PSD", "SGI", "TGA", "PICT"); resolution in pixels
// per inch when above 0.
QByteArray magickBytes(const QImage& picture, const char* coder, double resolution = 0,
                       const QByteArray& iccProfile = QByteArray());
// Our own byte layouts, written by hand.
QByteArray mayaIffBytes(const QImage& picture, bool runLength, int tileRows = 2);
QByteArray macPaintBytes(const QImage& picture, bool macBinary = false);
// A TIFF written by libtiff with a resolution in pixels per inch that need not be whole, and
// the Photoshop resources given in its Photoshop tag (none when empty).
QByteArray tiffBytes(const QImage& picture, float resolution, const QByteArray& imageResources = {});
// A 4 x 3 TIFF of `pages` pages of grey or RGB samples (1 or 3) of the given bits.
QByteArray tiffPagesBytes(int pages, int samples, int bitsPerSample);
// A small camera-raw file (DNG 1.4, 16-bit RGGB mosaic) of a scene of one colour growing
// brighter from left to right: at the right edge every red, green and blue photosite holds
// the given value. The camera's white balance
// (AsShotNeutral) is 0.5 : 1 : 0.8, so the camera multiplies red by 2 and blue by 1.25.
QByteArray dngBytes(int width, int height, quint16 red, quint16 green, quint16 blue, int orientation = 1);
// The DNG of dngBytes with its picture data cut off: its header and tags are whole, but the
// data they point at lies past the end of the file, as in a copy that stopped early.
QByteArray dngWithDataCut(const QByteArray& dng);
// A DNG laid out by hand, its tags first and its picture data last (a 16-bit RGGB mosaic of
// one value, or of dngBytes' ramp when `value` is below 0), so that what the tags say of the
// data and what the file holds can be made to differ.
struct DngLayout {
    int width = 256;
    int height = 256;
    int value = -1;
    int compression = 1;   // 7: lossless JPEG, as cameras write it
    int tiles = 0;         // tiles across, of the whole height; 0: one strip
    qint64 dataAt = -1;    // where the tags say the data starts; below 0: after the tags
    qint64 dataBytes = -1; // how long the tags say each strip or tile is; below 0: its length
    bool withData = true;  // the data written after the tags
    int piecesWritten = -1; // of the strips or tiles, only so many written; below 0: all
    qint64 keep = -1;      // the file cut after so many bytes; below 0: whole
    int padding = 0;       // bytes of a blank XMP packet after the offsets, as previews and
                           // maker notes fill a camera's file
};
QByteArray handLaidDng(const DngLayout& layout);
// A 400 x 400 IIQ of tags alone, as test suites keep camera files: its compressed data is said
// to start at its strip table (all zeros), the file's last bytes.
QByteArray iiqTagsOnly();
// Camera-raw files with and without their picture data: tags alone pointing at the header,
// among the tags or past the end, data cut short, a header alone; and whole ones, plain and
// lossless, of a single value too. `picture` tells whether the file holds one.
struct RawFileCase {
    const char* what;
    QByteArray bytes;
    bool picture;
};
std::vector<RawFileCase> wholeAndDamagedRawFiles();
// A baseline JPEG written by libjpeg with luma sampled `lumaH` x `lumaV` against chroma's
// 1 x 1 (2 x 2 is 4:2:0), a restart marker every `restartInterval` MCUs (0: none), Huffman
// tables made for the picture when `optimized` (else the standard ones), progressive when asked.
struct JpegLayout {
    int quality = 90;
    int lumaH = 2;
    int lumaV = 2;
    int restartInterval = 0;
    bool optimized = false;
    bool progressive = false;
};
QByteArray libjpegBytes(const QImage& picture, const JpegLayout& layout);
// A 4:2:0 baseline JPEG at quality 1 (every quantizer 255) whose coefficients are chosen, not
// computed from a picture: wild values up to the baseline limits, seeded, so that dequantized
// chroma runs far out of 16 bits. With `flatChroma` the chroma blocks keep AC values in
// their first row only (the reduced inverse DCTs' short way for blocks without AC rows).
QByteArray wildCoefficientJpeg(int width, int height, quint32 seed, bool flatChroma = false);
// libjpeg-turbo's own decode of a JPEG at 1/8 of each side (JDCT_ISLOW, Format_RGB32); null
// when it fails. `warned` tells whether it met damaged data on the way.
QImage libjpegEighth(const QByteArray& bytes, bool* warned = nullptr);
// The same at `numerator` / 8 of each side.
QImage libjpegReduced(const QByteArray& bytes, int numerator, bool* warned = nullptr);
// Smooth ramps of red across, green down and blue along the diagonal.
QImage gradientPicture(int width, int height);

// A GIF of a picture of at most 256 colours (Qt writes none): codes stored uncompressed.
QByteArray gifBytes(const QImage& picture);

// Adds EXIF tags (Exiv2 keys and values as Exiv2 reads them from text) and, when given, an
// ICC profile to a file written before.
bool addMetadata(const QString& path, const QList<QPair<QString, QString>>& tags,
                 const QByteArray& iccProfile = QByteArray());

// A minimal EXIF block (big-endian TIFF structure) holding only an Orientation tag.
QByteArray exifBlock(int orientation);
// The PNG with `exif` as an eXIf chunk right after its header chunk.
QByteArray pngWithExifChunk(const QByteArray& png, const QByteArray& exif);

// The bytes of LittleCMS's built-in sRGB profile.
QByteArray srgbProfileBytes();

// Adobe RGB (1998) made by LittleCMS from its primaries, and a CMYK printer profile whose
// inks mix as plain complements of red, green and blue.
QByteArray adobeRgbProfileBytes();
QByteArray cmykProfileBytes();

// Pictures of inks or grey in four flat quadrants (sides multiples of 16, so JPEG keeps each
// flat), and their colours as LittleCMS makes them from the file itself.
// Inks C, M, Y, K (0: no ink) of the quadrants, top left, top right, bottom left, bottom right.
extern const unsigned char kQuadrantInks[4][4];
extern const unsigned char kQuadrantGreys[4];
// A JPEG of those inks with `profile` (empty: none): stored inverted behind Adobe's segment,
// as Adobe's programs write them, when `adobe`; else plain, without that segment.
QByteArray inkJpegBytes(int width, int height, const QByteArray& profile, bool adobe);
// A TIFF of those inks (uncompressed, or LZW) with `profile`.
QByteArray inkTiffBytes(int width, int height, const QByteArray& profile, bool lzw = false);
// How a TIFF of those inks lays out its samples; by default 8-bit, interleaved, in strips.
struct InkTiffLayout {
    bool tiled = false;   // in 32 x 32 tiles, those at the right and bottom part empty
    bool planar = false;  // each sample in a plane of its own
    bool deep = false;    // 16 bits a sample, big-endian: each ink is ink * 256 + 128
    bool alpha = false;   // unassociated alpha after the inks: opaque, the last quadrant at kQuadrantAlpha
    bool lzw = false;
};
extern const unsigned char kQuadrantAlpha;
QByteArray inkTiffBytes(int width, int height, const QByteArray& profile, const InkTiffLayout& layout);
// Those inks, or those greys, written by ImageMagick ("PSD", "JP2") with `profile` (empty: none),
// at `depth` bits a sample.
QByteArray inkMagickBytes(int width, int height, const char* coder, const QByteArray& profile, int depth = 8);
QByteArray greyMagickBytes(int width, int height, const char* coder, const QByteArray& profile, int depth = 8);
// A JPEG or an uncompressed TIFF of those greys with `profile` (empty: none).
QByteArray greyJpegBytes(int width, int height, const QByteArray& profile);
QByteArray greyTiffBytes(int width, int height, const QByteArray& profile);
// An ink profile far from the press profile: each ink takes away its complement of sRGB's
// light, black all three. A file that names it shows whether its own profile is used.
QByteArray plainInkProfileBytes();
// A grey profile of gamma 1.0 (linear light).
QByteArray linearGreyProfileBytes();
// The file's samples, read with libjpeg or libtiff, made sRGB by LittleCMS from the file's own
// profile (perceptual); a file without one from the usual default of its model (for inks the
// press profile the program carries, for grey sRGB's own grey). Null for any other file.
QImage littleCmsColours(const QString& path);

// The pictures every writer is tried with, each holding something a careless writer loses.
struct SourcePicture {
    const char* name;    // file name; its extension names the format
    QByteArray bytes;
    QByteArray profile;  // embedded in the file; empty when none
    bool rgbProfile;     // that profile describes RGB colours
    bool tags;           // carries IPTC keywords "kelvara-keyword", a caption, an XMP title and rating
    bool richerThanDecoded; // transparency, 16-bit channels or inks: more than opaque 8-bit RGB
};
// An Adobe RGB JPEG (EXIF Orientation 6 with a thumbnail, IPTC, XMP), a palette PNG with
// transparent pixels, a 16-bit PNG, a CMYK TIFF and an Adobe CMYK JPEG with their press
// profile, and a grey JPEG with an L* profile.
QList<SourcePicture> sourcePictures();
// The picture's colours converted from `profile` (none: sRGB) to sRGB by LittleCMS directly.
QImage srgbReference(const QImage& picture, const QByteArray& profile);

// What Exiv2 reads back of a written file's IPTC and XMP.
struct TagFacts {
    QString keyword;      // Iptc.Application2.Keywords
    QString caption;      // Iptc.Application2.Caption
    QString title;        // Xmp.dc.title
    QString rating;       // Xmp.xmp.Rating
    long xmpOrientation = -1; // Xmp.tiff.Orientation, -1 when absent
    long exifOrientation = -1;
};
TagFacts tagFactsOf(const QString& path);

// Mean absolute difference of two pictures' colour channels (0 to 255); -1 when their
// sizes differ.
double meanDifference(const QImage& a, const QImage& b);

// Every task on a thread of its own, all at once: the threads a decoder's spread is lent.
void spreadOnThreads(int count, const std::function<void(int)>& task);

} // namespace kelvara::test
