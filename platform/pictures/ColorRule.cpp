#include "platform/pictures/ColorRule.h"

#include "platform/pictures/ColorProfiles.h"
#include "platform/pictures/ColorWorld.h"

namespace kelvara::ColorRule {

namespace {

ColorProfile usableRgb(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return ColorProfile();
    const ColorProfile profile = ColorProfile::fromBytes(bytes);
    return !profile.isNull() && profile.isRgb() ? profile : ColorProfile();
}

QImage converted(const QImage& picture, const ColorProfile& from, const ColorProfile& to)
{
    if (from.bytes() == to.bytes())
        return picture;
    QImage pixels = picture;
    ColorWorld(from, to).matchPicture(pixels);
    return pixels;
}

} // namespace

FileColors forFile(const QImage& picture, const QByteArray& source, const QByteArray& chosen, bool canEmbed)
{
    const ColorProfile own = usableRgb(source);
    const ColorProfile picked = usableRgb(chosen);
    const ColorProfile from = own.isNull() ? ColorProfile::builtInSrgb() : own;
    if (!picked.isNull())
        return {converted(picture, from, picked), canEmbed ? picked.bytes() : QByteArray()};
    if (own.isNull())
        return {picture, QByteArray()};
    if (canEmbed)
        return {picture, own.bytes()};
    return {converted(picture, own, ColorProfile::builtInSrgb()), QByteArray()};
}

QByteArray profileForCameraColors(const MetadataItems& exif)
{
    const QByteArray space = exif.data(QByteArray("ex\xa0\x01", 4), 1);
    const int value = space.size() >= 2 ? (quint8(space[0]) << 8) | quint8(space[1]) : 1;
    if (value == 1)
        return ColorProfile::builtInSrgb().bytes();
    if (value == 0xffff && exif.text(QByteArray("io\x00\x01", 4), 1).trimmed() == QLatin1String("R03"))
        return ColorProfile::builtInAdobeRgb().bytes();
    return QByteArray();
}

ColorProfile displayProfile()
{
    const auto entry = ColorProfiles::findByFileName(QStringLiteral("Generic RGB Profile.icc"));
    const ColorProfile generic = entry ? ColorProfile::fromFile(entry->path) : ColorProfile();
    return generic.isNull() || !generic.isRgb() ? ColorProfile::builtInSrgb() : generic;
}

void matchForDisplay(QImage& picture, const QByteArray& source)
{
    const ColorProfile own = usableRgb(source);
    if (own.isNull())
        return;
    ColorWorld(own, displayProfile()).matchPicture(picture);
}

} // namespace kelvara::ColorRule
