/*
 * Formats a picture's description fields as display texts, where "-" stands for a missing text or
 * a resolution that is not a number.
 */
#include "common/DescriptionText.h"

#include "platform/pictures/ColorProfile.h"

#include <cmath>

namespace kelvara {

namespace {

const QString kNone = QStringLiteral("-");

QString textOrNone(const QString& text)
{
    // A whitespace-only text counts as missing; any other text is kept untrimmed.
    return text.trimmed().isEmpty() ? kNone : text;
}

} // namespace

QString resolutionText(double pixelsPerInch)
{
    if (!std::isfinite(pixelsPerInch))
        return kNone;
    // 299.66 gives 2996.6, which rounds to 2997, so "299.7"; 72 gives "72.0", chopped to "72".
    QString text = QString::number(std::round(pixelsPerInch * 10.0) / 10.0, 'f', 1);
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
    // -0.04 rounds to "-0.0", which is chopped to "-0" and shown as "0".
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

std::array<QString, 13> descriptionValues(const ImageDescription& d)
{
    return {
        textOrNone(d.codecName),
        textOrNone(d.codecType),
        QString::number(d.depth),
        QString::number(d.width),
        QString::number(d.height),
        resolutionText(d.horizontalResolution),
        resolutionText(d.verticalResolution),
        QString::number(d.spatialQuality),
        QString::number(d.temporalQuality),
        textOrNone(d.vendor),
        QString::number(d.version),
        QString::number(d.revisionLevel),
        QString::number(d.frameCount),
    };
}

QString cutShort(const QString& text)
{
    constexpr qsizetype kLongest = 256;
    if (text.size() <= kLongest)
        return text;
    // Never half of a character that takes two code units.
    return text.left(text.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest);
}

std::optional<QString> profileName(const QByteArray& iccProfile)
{
    if (iccProfile.isEmpty())
        return std::nullopt;
    const ColorProfile profile = ColorProfile::fromBytes(iccProfile);
    // A profile that parses but has a blank name answers none, just like bytes that are no
    // profile.
    if (profile.isNull() || profile.name().trimmed().isEmpty())
        return std::nullopt;
    return cutShort(profile.name());
}

} // namespace kelvara
