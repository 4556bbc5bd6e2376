#include "platform/pictures/ColorRule.h"

#include "platform/pictures/ColorProfiles.h"
#include "platform/pictures/ColorWorld.h"
#include "platform/pictures/StoredPixels.h"

#include <vector>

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

// Whether two profiles give the same colours to a spread of RGB numbers, within rounding.
// Numbers near 0 are left out: there the steep tone curves make a difference of white
// points too small to see count several steps.
bool sameColours(const ColorProfile& one, const ColorProfile& other)
{
    QImage probe(5, 5 * 5, QImage::Format_RGB32);
    for (int i = 0; i < probe.width() * probe.height(); ++i)
        probe.setPixel(i % 5, i / 5, qRgb(40 + i % 5 * 50, 40 + i / 5 % 5 * 50, 40 + i / 25 * 50));
    QImage matched = probe;
    if (!ColorWorld(one, other).matchPicture(matched))
        return false;
    for (int y = 0; y < probe.height(); ++y) {
        for (int x = 0; x < probe.width(); ++x) {
            const QRgb a = probe.pixel(x, y);
            const QRgb b = matched.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2)
                return false;
        }
    }
    return true;
}

} // namespace

ExifSpace exifSpaceOf(const QByteArray& profile)
{
    if (profile.isEmpty())
        return ExifSpace::Srgb;
    const ColorProfile own = usableRgb(profile);
    if (own.isNull())
        return ExifSpace::Other;
    if (sameColours(own, ColorProfile::builtInSrgb()))
        return ExifSpace::Srgb;
    return sameColours(own, ColorProfile::builtInAdobeRgb()) ? ExifSpace::AdobeRgb : ExifSpace::Other;
}

std::unique_ptr<ColorWorld> samplesToSrgb(ColorWorld::Samples samples, const QByteArray& embedded,
                                          ColorWorld::Pixels pixels)
{
    const bool inks = ColorWorld::holdsInks(samples);
    const ColorProfile own = ColorProfile::fromBytes(embedded);
    const bool ownFits = inks ? own.isCmyk() : own.isGrey();
    if (!ownFits && !inks)
        return nullptr;
    auto world = std::make_unique<ColorWorld>(samples, ownFits ? own : ColorProfile::builtInPress(),
                                              ColorProfile::builtInSrgb(), pixels);
    if (!world->isValid() && ownFits && inks) // a damaged ink profile: the press profile stands in
        world = std::make_unique<ColorWorld>(samples, ColorProfile::builtInPress(), ColorProfile::builtInSrgb(), pixels);
    return world->isValid() ? std::move(world) : nullptr;
}

QImage greyToSrgb(const QImage& picture, const QByteArray& embedded)
{
    const bool deep = picture.format() == QImage::Format_Grayscale16;
    if (embedded.isEmpty() || (picture.format() != QImage::Format_Grayscale8 && !deep))
        return picture;
    const auto world = samplesToSrgb(deep ? ColorWorld::Samples::Grey16 : ColorWorld::Samples::Grey, embedded);
    if (!world)
        return picture;
    QImage pixels(picture.size(), QImage::Format_RGB32);
    if (pixels.isNull())
        return picture;
    pixels.setDotsPerMeterX(picture.dotsPerMeterX());
    pixels.setDotsPerMeterY(picture.dotsPerMeterY());
    for (int y = 0; y < picture.height(); ++y)
        world->matchSamples(picture.constScanLine(y), reinterpret_cast<QRgb*>(pixels.scanLine(y)), picture.width());
    return pixels;
}

QImage deepGreyToSrgb(const QImage& picture, const QByteArray& embedded)
{
    if (embedded.isEmpty() || picture.format() != QImage::Format_Grayscale16)
        return picture;
    const auto world = samplesToSrgb(ColorWorld::Samples::Grey16, embedded, ColorWorld::Pixels::Rgbx64);
    if (!world)
        return picture;
    QImage pixels(picture.size(), QImage::Format_RGBX64);
    if (pixels.isNull())
        return QImage();
    pixels.setDotsPerMeterX(picture.dotsPerMeterX());
    pixels.setDotsPerMeterY(picture.dotsPerMeterY());
    for (int y = 0; y < picture.height(); ++y)
        world->matchSamples(picture.constScanLine(y), reinterpret_cast<QRgba64*>(pixels.scanLine(y)), picture.width());
    return pixels;
}

QImage seeThroughGreyToSrgb(const QImage& picture, const QByteArray& embedded)
{
    if (embedded.isEmpty() || !picture.hasAlphaChannel() || !ColorProfile::fromBytes(embedded).isGrey())
        return picture;
    const bool deep = holdsDeepSamples(picture.format());
    const auto world = samplesToSrgb(deep ? ColorWorld::Samples::Grey16 : ColorWorld::Samples::Grey, embedded,
                                     deep ? ColorWorld::Pixels::Rgbx64 : ColorWorld::Pixels::Rgb32);
    if (!world)
        return picture;
    QImage pixels = picture.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    if (pixels.isNull())
        return QImage();
    const int width = pixels.width();
    if (deep) {
        std::vector<quint16> greys(static_cast<std::size_t>(width));
        std::vector<QRgba64> made(static_cast<std::size_t>(width));
        for (int y = 0; y < pixels.height(); ++y) {
            auto* line = reinterpret_cast<QRgba64*>(pixels.scanLine(y));
            for (int x = 0; x < width; ++x)
                greys[std::size_t(x)] = line[x].red();
            world->matchSamples(greys.data(), made.data(), width);
            for (int x = 0; x < width; ++x) {
                made[std::size_t(x)].setAlpha(line[x].alpha());
                line[x] = made[std::size_t(x)];
            }
        }
        return pixels;
    }
    std::vector<uchar> greys(static_cast<std::size_t>(width));
    std::vector<QRgb> made(static_cast<std::size_t>(width));
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < width; ++x)
            greys[std::size_t(x)] = uchar(qRed(line[x]));
        world->matchSamples(greys.data(), made.data(), width);
        for (int x = 0; x < width; ++x)
            line[x] = (made[std::size_t(x)] & 0x00FFFFFFu) | (line[x] & 0xFF000000u);
    }
    return pixels;
}

FileColors forFile(const QImage& picture, const QByteArray& source, const QByteArray& chosen, bool canEmbed)
{
    const ColorProfile own = usableRgb(source);
    const ColorProfile picked = usableRgb(chosen);
    const ColorProfile from = own.isNull() ? ColorProfile::builtInSrgb() : own;
    // Numbers in a chosen profile are only right where the file says so: a file that cannot
    // carry it is read as sRGB, and gets sRGB.
    if (!picked.isNull() && canEmbed)
        return {converted(picture, from, picked), picked.bytes()};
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
