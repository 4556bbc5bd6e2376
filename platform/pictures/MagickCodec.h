#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

namespace kelvara {

// The one way into ImageMagick. Pictures always travel as memory blobs with the coder named
// ("JP2", "J2K", "PSD", "SGI", "TGA", "PICT"): a file name never reaches ImageMagick, which
// would interpret it. The library is initialised on first use with our own policy (resource
// limits and the allowed coders) in place.
class MagickCodec {
public:
    // What a blob holds, upright (its orientation applied).
    struct Header {
        QSize size;
        int depth = 0;              // bits per pixel, as ImageDescription counts them
        double xResolution = 72.0;  // pixels per inch; 72 when the file gives none
        double yResolution = 72.0;
        QByteArray iccProfile;      // embedded profile bytes; only a decode gives them
        // The orientation ImageMagick itself found and applies (EXIF numbering), 1 when none.
        int orientation = 1;
    };
    struct Picture {
        Header header;
        // Upright; Format_RGBA8888 with alpha, Format_RGB888 without; with 16-bit samples
        // asked for and held, Format_RGBA64 and Format_RGBX64.
        QImage image;
    };

    // Answers true to abort; fraction runs from 0 to 1.
    using Monitor = std::function<bool(double fraction)>;

    // Initialises ImageMagick once per process with our policy; cheap after the first call.
    // Anything that calls Magick++ must call this first.
    static void initialize();

    // The header of a blob, none when the coder cannot read it.
    static std::optional<Header> ping(const QByteArray& blob, const QByteArray& coder);
    // The first picture of a blob (the composite of a layered Photoshop file), none when the
    // coder cannot read it or the monitor aborted. Never throws. `deep` keeps the samples of
    // a file of more than 8 bits a channel at 16 bits.
    static std::optional<Picture> decode(const QByteArray& blob, const QByteArray& coder,
                                         const Monitor& monitor = {}, bool deep = false);
};

} // namespace kelvara
