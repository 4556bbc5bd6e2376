/*
 * Turns a path into the sixteen display strings and the camera data of a FileDescription. The name
 * and size come from the file system, and rows 2 onward from the picture importer's description.
 * The profile name comes from the importer, or from MetadataReader when the importer cannot open
 * the file.
 */
#include "viewer/DescriptionWinRows.h"

#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"
#include "shell/FileTests.h"

#include <QFileInfo>

namespace kelvara {

namespace {

const QString kNone = QStringLiteral("-");

QString displayName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A path ending in a separator has no file name, so the whole path is shown.
    return name.isEmpty() ? path : name;
}

} // namespace

const QStringList& descriptionLabels()
{
    // The order must match FileDescription's rows: sixteen entries, one for each of kRows.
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

FileDescription describeFile(const QString& path)
{
    FileDescription result;
    // Every row starts as "-", so whatever a later step cannot read stays "-".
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
    // Row 15 changes only when profileName finds a name in the profile bytes.
    if (const auto name = profileName(icc))
        result.values[15] = *name;
    return result;
}

} // namespace kelvara
