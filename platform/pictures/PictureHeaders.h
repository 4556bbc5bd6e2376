#pragma once

#include "platform/pictures/PictureFormat.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QSize>

#include <optional>
#include <vector>

class QIODevice;

namespace kelvara {

// Facts read straight from a file's own header fields, where the decoding libraries do not
// give them exactly: resolutions (in pixels per inch, to a tenth) and compression quality.
class PictureHeaders {
public:
    // A JPEG's JFIF density; none without JFIF or when its density has no unit.
    static std::optional<QPointF> jpegResolution(QIODevice& device);
    // The IJG quality (1 to 100) that the file's luminance quantisation table matches best;
    // none when the file has no table.
    static std::optional<int> jpegQuality(QIODevice& device);
    // A PNG's pHYs chunk when it is in metres; none otherwise.
    static std::optional<QPointF> pngResolution(QIODevice& device);
    // A BMP's pixels per metre; none when both are 0.
    static std::optional<QPointF> bmpResolution(const QByteArray& head);
    // A JP2 file's resolution box: its default display resolution, else its capture one.
    // None for a bare codestream, or a header box without one.
    static std::optional<QPointF> jpeg2000Resolution(QIODevice& device);
    // A JP2 box of `bytes` starting at `at` and ending by `to`: its type, where it starts, where
    // its content starts and where it ends. None when its length runs past `to`.
    struct Jp2Box {
        QByteArray type;
        qint64 start = 0;
        qint64 content = 0;
        qint64 end = 0;
    };
    static std::optional<Jp2Box> jp2Box(const QByteArray& bytes, qint64 at, qint64 to);
    // True when a JPEG 2000 file codes its pictures with the reversible (lossless) wavelet.
    static bool jpeg2000Reversible(QIODevice& device);
    // The texts of a GIF's comment extensions, in the file's order, as far as its blocks can
    // be walked; those past kGifCommentsBound bytes in all are left out.
    static constexpr qint64 kGifCommentsBound = 1024 * 1024;
    static QList<QByteArray> gifComments(QIODevice& device);
    // True when a WebP file is coded losslessly.
    static bool webpLossless(const QByteArray& head);

    // What a TIFF file's directories state: its number of pages, the bits of a pixel of its
    // first page, and whether it is a camera-raw file (a DNGVersion tag). None when the
    // structure cannot be read. Reads only the directories, never the pixel data.
    struct TiffFacts {
        int pages = 0;
        int bitsPerPixel = 0;
        bool dng = false;
        bool cmyk = false; // its first page's colours are inks (PhotometricInterpretation 5)
        bool grey = false; // its first page's samples are grey (PhotometricInterpretation 0 or 1)
    };
    static std::optional<TiffFacts> tiffFacts(QIODevice& device);
    // The APPn and comment segments of a JPEG that the program's JPEG writer does not write
    // itself (everything but JFIF, EXIF, XMP, the ICC profile, the Photoshop/IPTC resources,
    // Adobe's colour transform and a multi-picture index): a camera's own measurements and
    // notes, such as a thermal camera's in APP1 "FLIR" or FlashPix in APP2. With `bytes`, the
    // whole segments, markers included, in the file's order; without, only how many there are.
    // Stray bytes between segments, which libjpeg reads past, are stepped over. Segments past
    // kJpegOwnSegmentsBound in all, or behind a damaged one, are not read: `fits` is then false
    // and no bytes are given.
    static constexpr qint64 kJpegOwnSegmentsBound = 32 * 1024 * 1024;
    struct JpegSegments {
        QByteArray bytes;
        int count = 0;
        qint64 size = 0;
        bool fits = true;
    };
    static JpegSegments jpegOwnSegments(QIODevice& device, bool bytes);
    // A JPEG's Photoshop image resources: what its APP13 "Photoshop 3.0" segments hold after
    // that name, joined in the file's order (a block too long for one segment goes on in the
    // next). Empty when it has none; what lies behind a damaged segment is not read.
    static QByteArray jpegImageResources(QIODevice& device);
    // The Photoshop image resources of any file that keeps them, by its content: a JPEG's (as
    // above), a TIFF's Photoshop tag (34377) in its first directory, a Photoshop file's own
    // resource section. Empty for other files, and for a block past kImageResourcesBound.
    static constexpr qint64 kImageResourcesBound = 32 * 1024 * 1024;
    static QByteArray imageResourcesOf(QIODevice& device);
    // What another program keeps behind a JPEG's first picture (past its end-of-image marker):
    // a catalogue's record, a stereo camera's second picture, a multi-picture file's others.
    // With `bytes`, those bytes as they lie; `pictures` tells whether a further JPEG lies among
    // them. Padding alone (zeros, fill bytes) is none. A trailer past kJpegTrailerBound is not
    // read: `fits` is then false and no bytes are given.
    static constexpr qint64 kJpegTrailerBound = 32 * 1024 * 1024;
    struct JpegTrailer {
        QByteArray bytes;
        qint64 size = 0;
        bool fits = true;
        bool pictures = false;
    };
    static JpegTrailer jpegTrailer(QIODevice& device, bool bytes);
    // A JPEG's multi-picture index: its APP2 "MPF" segment whole, marker included, and how far
    // the end of the first picture lies behind the index's own header, from which the index
    // counts where the further pictures start. An empty segment when it has none.
    struct JpegMultiPicture {
        QByteArray segment;
        qint64 headerToEnd = 0;
    };
    static JpegMultiPicture jpegMultiPicture(QIODevice& device);
    // One image resource of such a block, as it lies there: `whole` from its signature to the
    // end of its data padded to even, `data` its data alone.
    struct ImageResource {
        quint16 id = 0;
        QByteArray whole;
        QByteArray data;
    };
    // The resources of a block in their order, up to the first that is damaged.
    static std::vector<ImageResource> imageResources(const QByteArray& block);
    static constexpr quint16 kIptcResource = 0x0404;
    static constexpr quint16 kIptcDigestResource = 0x0425;
    static constexpr quint16 kResolutionResource = 0x03ed;
    static constexpr quint16 kProfileResource = 0x040f;
    // Whether a block holds a resource beside its IPTC datasets and their digest, which a
    // writer writes of the picture's own IPTC, and beside its resolution and colour profile,
    // which every copy states in its own place.
    static bool holdsOwnImageResources(const QByteArray& block);
    // Whether a block holds IPTC datasets the metadata library cannot find there (a resource of
    // another signature, or a long name, ahead of them): only the block itself keeps them.
    static bool holdsUnreadIptc(const QByteArray& block);
    // Whether every resource of a block can be read: false when one is damaged (its size runs
    // past the block, its signature is unknown), so that it and those behind it cannot be carried.
    static bool imageResourcesWhole(const QByteArray& block);
    // The resolution a ResolutionInfo resource states, in pixels per inch; none without one.
    static std::optional<QPointF> resourceResolution(const QByteArray& block);
    // True when a JPEG's frame holds four colour components (CMYK or YCCK).
    static bool jpegFourComponents(QIODevice& device);
    // The number of colour components a JPEG's frame holds (1 grey, 3 colour, 4 inks); none
    // when no frame header is found before the scan.
    static std::optional<int> jpegComponents(QIODevice& device);
    // How many luma samples a colour JPEG's chroma sample covers across and down: 2 x 2 for
    // 4:2:0, 2 x 1 for 4:2:2, 1 x 1 for 4:4:4. None for grey or ink JPEGs, and for factors
    // that do not divide so (the two chroma components sampled unlike).
    static std::optional<QSize> jpegChromaSampling(QIODevice& device);
    // A PNG's stored bits per pixel from its header chunk: 16 for 16-bit grey, 48 for 16-bit
    // RGB, 8 for a palette of 256 colours.
    static std::optional<int> pngBitsPerPixel(const QByteArray& head);
    // True when a PNG's header chunk states grey samples (with or without alpha).
    static bool pngGrey(const QByteArray& head);
    // The size and bits per pixel that the header of a Photoshop, Targa, SGI, PICT or JPEG
    // 2000 file states, from the file's first bytes; none when they do not hold it.
    struct Dimensions {
        QSize size;
        int depth = 0;
    };
    static std::optional<Dimensions> magickDimensions(PictureFormat format, const QByteArray& head);

    // Dots per metre to pixels per inch, rounded to a tenth, so 11811 dpm reads 300.
    static double dpmToPpi(double dotsPerMetre);
};

} // namespace kelvara
