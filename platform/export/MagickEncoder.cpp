#include "platform/export/MagickEncoder.h"

#include "platform/pictures/MagickCodec.h"
#include "platform/pictures/StoredPixels.h"

#include <Magick++.h>

namespace kelvara::MagickEncoder {

namespace {

// Stores the profile bytes as they are. Magick++'s profile() would convert the pixels from a
// profile the picture already has into the new one.
void setIccBytes(Magick::Image& image, const QByteArray& profile)
{
    image.modifyImage();
    MagickCore::StringInfo* info = MagickCore::BlobToStringInfo(profile.constData(), size_t(profile.size()));
    if (!info)
        throw std::bad_alloc();
    MagickCore::SetImageProfile(image.image(), "icc", info);
    MagickCore::DestroyStringInfo(info);
}

// Qt's 32-bit pixels lie in memory as B, G, R, A on a little-endian machine; its 64-bit ones
// as 16-bit words R, G, B, A on any machine.
bool importRows(MagickCore::Image* image, const QImage& pixels, bool alpha, bool deep)
{
    const auto width = size_t(pixels.width());
    if (!deep) {
        return MagickCore::ImportImagePixels(image, 0, 0, width, size_t(pixels.height()), alpha ? "BGRA" : "BGRP",
                                             MagickCore::CharPixel, pixels.constBits()) != MagickCore::MagickFalse;
    }
    // Row by row: a 64-bit picture's lines may be padded.
    for (int y = 0; y < pixels.height(); ++y) {
        if (MagickCore::ImportImagePixels(image, 0, y, width, 1, alpha ? "RGBA" : "RGBP", MagickCore::ShortPixel,
                                          pixels.constScanLine(y)) == MagickCore::MagickFalse)
            return false;
    }
    return true;
}

// The picture's rows as an ImageMagick image; none when ImageMagick cannot hold one of that
// size (its limits, or memory other encodings hold at the moment). Magick++'s own read of raw
// pixels aborts the whole program in that case instead of failing.
MagickCore::Image* constitute(const QImage& pixels, bool alpha, bool deep)
{
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    MagickCore::Image* image = MagickCore::AcquireImage(info);
    MagickCore::DestroyImageInfo(info);
    if (!image)
        return nullptr;
    image->matte = alpha ? MagickCore::MagickTrue : MagickCore::MagickFalse;
    const auto width = size_t(pixels.width());
    const auto height = size_t(pixels.height());
    if (MagickCore::SetImageExtent(image, width, height) == MagickCore::MagickFalse ||
        !importRows(image, pixels, alpha, deep)) {
        MagickCore::DestroyImage(image);
        return nullptr;
    }
    return image;
}

} // namespace

QByteArray encode(const QImage& picture, const char* coder, int quality, double horizontalDpi,
                  double verticalDpi, const QByteArray& iccProfile)
{
    if (picture.isNull())
        return {};
    MagickCodec::initialize();
    const bool alpha = picture.hasAlphaChannel();
    const bool deep = holdsDeepSamples(picture.format());
    // ImageMagick takes unpremultiplied rows.
    const QImage::Format format = deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                       : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage pixels = picture.convertToFormat(format);
    if (!deep && pixels.bytesPerLine() != pixels.width() * 4)
        pixels = pixels.copy();
    try {
        MagickCore::Image* constituted = constitute(pixels, alpha, deep);
        if (!constituted)
            return {};
        Magick::Image image(constituted);
        image.depth(deep ? 16 : 8);
        // Without it the Targa coder stores the top row first but marks the file as
        // starting at the bottom, and other readers show it upside down.
        image.orientation(Magick::TopLeftOrientation);
        if (!alpha)
            image.matte(false);
        if (horizontalDpi > 0 && verticalDpi > 0) {
            image.resolutionUnits(Magick::PixelsPerInchResolution);
            image.modifyImage();
            image.image()->x_resolution = horizontalDpi;
            image.image()->y_resolution = verticalDpi;
        }
        if (!iccProfile.isEmpty())
            setIccBytes(image, iccProfile);
        if (quality >= 0)
            image.quality(size_t(quality));
        image.magick(coder);
        Magick::Blob blob;
        image.write(&blob, coder);
        return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    } catch (const Magick::Exception&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray withIccProfile(const QByteArray& encoded, const char* coder, const QByteArray& profile)
{
    MagickCodec::initialize();
    try {
        Magick::Image image;
        image.magick(coder);
        image.read(Magick::Blob(encoded.constData(), size_t(encoded.size())));
        setIccBytes(image, profile);
        Magick::Blob blob;
        image.write(&blob, coder);
        return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kelvara::MagickEncoder
