#include "platform/pictures/ColorWorld.h"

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
    case ColorWorld::Samples::Inks16: return TYPE_CMYK_16;
    case ColorWorld::Samples::Grey: return TYPE_GRAY_8;
    case ColorWorld::Samples::Grey16: return TYPE_GRAY_16;
    }
    return TYPE_GRAY_8;
}

bool ofModel(ColorWorld::Samples samples, const ColorProfile& profile)
{
    return ColorWorld::holdsInks(samples) ? profile.isCmyk() : profile.isGrey();
}

} // namespace

ColorWorld::ColorWorld(Samples samples, const ColorProfile& source, const ColorProfile& destination)
{
    if (!ofModel(samples, source))
        return;
    const QByteArray bytes = source.bytes();
    cmsHPROFILE from = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    cmsHPROFILE to = openRgb(destination);
    if (from && to)
        transform_ = cmsCreateTransform(from, sampleType(samples), to, kPixelType, INTENT_PERCEPTUAL, 0);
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

ColorWorld::ColorWorld(const ColorProfile& source, const ColorProfile& destination)
{
    cmsHPROFILE from = openRgb(source);
    cmsHPROFILE to = openRgb(destination);
    if (from && to)
        transform_ = cmsCreateTransform(from, kPixelType, to, kPixelType, INTENT_PERCEPTUAL, 0);
    if (from)
        cmsCloseProfile(from);
    if (to)
        cmsCloseProfile(to);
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
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The alpha byte is not touched: a transform in place leaves extra channels as they are.
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), line, line, cmsUInt32Number(picture.width()));
    }
    return true;
}

} // namespace kelvara
