#include "platform/export/MagickEncoder.h"

#include "platform/pictures/MagickCodec.h"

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

// The picture's rows as an ImageMagick image; none when ImageMagick cannot hold one of that
// size (its limits, or memory other encodings hold at the moment). Magick++'s own read of raw
// pixels aborts the whole program in that case instead of failing.
MagickCore::Image* constitute(const QImage& pixels, bool alpha)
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
        MagickCore::ImportImagePixels(image, 0, 0, width, height, alpha ? "BGRA" : "BGRP", MagickCore::CharPixel,
                                      pixels.constBits()) == MagickCore::MagickFalse) {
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
    // ImageMagick takes unpremultiplied rows; on a little-endian machine Qt's 32-bit pixels
    // lie in memory as B, G, R, A.
    QImage pixels = picture.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (pixels.bytesPerLine() != pixels.width() * 4)
        pixels = pixels.copy();
    try {
        MagickCore::Image* constituted = constitute(pixels, alpha);
        if (!constituted)
            return {};
        Magick::Image image(constituted);
        image.depth(8);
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
