#include "viewer/DescriptionWinRows.h"

#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"
#include "shell/FileTests.h"

#include <QFileInfo>

#include <cmath>

namespace kelvara {

namespace {

const QString kNone = QStringLiteral("-");

QString textOrNone(const QString& text)
{
    return text.trimmed().isEmpty() ? kNone : text;
}

QString displayName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

const QStringList& descriptionLabels()
{
    static const QStringList labels = {
        QStringLiteral("File Name:"),
        QStringLiteral("Size:"),
        QStringLiteral("Codec Name:"),
        QStringLiteral("Codec Type:"),
        QStringLiteral("Depth:"),
        QStringLiteral("Width:"),
        QStringLiteral("Height:"),
        QStringLiteral("Horizontal Resolution:"),
        QStringLiteral("Vertical Resolution:"),
        QStringLiteral("Spatial Quality:"),
        QStringLiteral("Temporal Quality:"),
        QStringLiteral("Vendor:"),
        QStringLiteral("Version:"),
        QStringLiteral("Revision Level:"),
        QStringLiteral("Frame Count:"),
        QStringLiteral("ColorSync Profile:"),
    };
    return labels;
}

QString resolutionText(double pixelsPerInch)
{
    if (!std::isfinite(pixelsPerInch))
        return kNone;
    QString text = QString::number(std::round(pixelsPerInch * 10.0) / 10.0, 'f', 1);
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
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
    if (profile.isNull() || profile.name().trimmed().isEmpty())
        return std::nullopt;
    return cutShort(profile.name());
}

FileDescription describeFile(const QString& path)
{
    FileDescription result;
    result.values.fill(kNone);
    if (path.isEmpty())
        return result;
    result.values[0] = displayName(path);
    const QFileInfo info(path);
    // Only a regular file has a length worth showing (a folder's is its directory block).
    if (info.isFile())
        result.values[1] = globals::CalcSize(info.size());

    PictureImporter importer;
    QByteArray icc;
    if (importer.openFile(path)) {
        if (const auto description = importer.imageDescription()) {
            const auto values = descriptionValues(*description);
            std::copy(values.begin(), values.end(), result.values.begin() + 2);
        }
        result.metadata = importer.metadataItems();
        icc = importer.iccProfile();
    } else {
        // A picture whose header is damaged may still carry its profile.
        icc = MetadataReader::read(path).iccProfile;
    }
    if (const auto name = profileName(icc))
        result.values[15] = *name;
    return result;
}

} // namespace kelvara
