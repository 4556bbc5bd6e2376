#include "platform/pictures/ColorWorld.h"

#include "platform/pictures/StoredPixels.h"

#include <lcms2.h>

namespace kelvara {

namespace {

// Format_RGB32 and Format_ARGB32 keep a pixel as one 32-bit 0xAARRGGBB word.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kPixelType = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kPixelType = TYPE_ARGB_8;
#endif

cmsHPROFILE openRgb(const ColorProfile& profile)
{
    if (!profile.isRgb())
        return nullptr;
    const QByteArray bytes = profile.bytes();
    return cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
}

cmsUInt32Number sampleType(ColorWorld::Samples samples)
{
    switch (samples) {
    case ColorWorld::Samples::Inks: return TYPE_CMYK_8;
    case ColorWorld::Samples::InvertedInks: return TYPE_CMYK_8_REV;
    case ColorWorld::Samples::Grey: return TYPE_GRAY_8;
    case ColorWorld::Samples::Grey16: return TYPE_GRAY_16;
    }
    return TYPE_GRAY_8;
}

bool ofModel(ColorWorld::Samples samples, const ColorProfile& profile)
{
    const bool inks = samples == ColorWorld::Samples::Inks || samples == ColorWorld::Samples::InvertedInks;
    return inks ? profile.isCmyk() : profile.isGrey();
}

// Format_RGBX64 and Format_RGBA64 keep a pixel as four 16-bit words R, G, B, A in memory,
// each in the machine's order, on either kind of machine.
constexpr cmsUInt32Number kDeepPixelType = TYPE_RGBA_16;

// A transform between two RGB profiles for pixels of `type`; null when either is unusable.
cmsHTRANSFORM rgbTransform(const ColorProfile& source, const ColorProfile& destination, cmsUInt32Number type)
{
    cmsHPROFILE from = openRgb(source);
    cmsHPROFILE to = openRgb(destination);
    cmsHTRANSFORM transform = nullptr;
    if (from && to)
        transform = cmsCreateTransform(from, type, to, type, INTENT_PERCEPTUAL, 0);
    if (from)
        cmsCloseProfile(from);
    if (to)
        cmsCloseProfile(to);
    return transform;
}

} // namespace

ColorWorld::ColorWorld(Samples samples, const ColorProfile& source, const ColorProfile& destination, Pixels pixels)
{
    if (!ofModel(samples, source))
        return;
    const QByteArray bytes = source.bytes();
    cmsHPROFILE from = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    cmsHPROFILE to = openRgb(destination);
    const cmsUInt32Number out = pixels == Pixels::Rgbx64 ? kDeepPixelType : kPixelType;
    if (from && to)
        transform_ = cmsCreateTransform(from, sampleType(samples), to, out, INTENT_PERCEPTUAL, 0);
    if (from)
        cmsCloseProfile(from);
    if (to)
        cmsCloseProfile(to);
}

void ColorWorld::matchSamples(const void* in, QRgb* out, int count) const
{
    if (!transform_ || count <= 0)
        return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, cmsUInt32Number(count));
    // The samples have no alpha of their own: LittleCMS leaves that byte as it found it.
    for (int i = 0; i < count; ++i)
        out[i] |= 0xFF000000u;
}

void ColorWorld::matchSamples(const void* in, QRgba64* out, int count) const
{
    if (!transform_ || count <= 0)
        return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, cmsUInt32Number(count));
    for (int i = 0; i < count; ++i)
        out[i].setAlpha(0xFFFF);
}

ColorWorld::ColorWorld(const ColorProfile& source, const ColorProfile& destination)
    : source_(source.bytes()), destination_(destination.bytes())
{
    transform_ = rgbTransform(source, destination, kPixelType);
}

ColorWorld::~ColorWorld()
{
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

bool ColorWorld::matchPicture(QImage& picture) const
{
    if (!transform_ || picture.isNull())
        return false;
    if (holdsDeepSamples(picture.format()) && !source_.isEmpty())
        return matchDeepPicture(picture);
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The alpha byte is not touched: a transform in place leaves extra channels as they are.
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), line, line, cmsUInt32Number(picture.width()));
    }
    return true;
}

bool ColorWorld::matchDeepPicture(QImage& picture) const
{
    const auto transform = rgbTransform(ColorProfile::fromBytes(source_), ColorProfile::fromBytes(destination_),
                                        kDeepPixelType);
    if (!transform)
        return false;
    const bool alpha = picture.hasAlphaChannel();
    if (picture.format() != QImage::Format_RGBX64 && picture.format() != QImage::Format_RGBA64)
        picture = picture.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    // As above, the alpha word of each pixel stays as it was.
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        cmsDoTransform(transform, line, line, cmsUInt32Number(picture.width()));
    }
    cmsDeleteTransform(transform);
    return true;
}

} // namespace kelvara
