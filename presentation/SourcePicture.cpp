#include "presentation/SourcePicture.h"

#include "common/PictureScaler.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/RawDecoder.h"
#include "shell/FileTests.h"

namespace kelvara {

QImage openSourcePicture(const QString& file)
{
    if (globals::checkIfRaw(file)) {
        int width = 0;
        int height = 0;
        QImage picture = OpenRawImage(file, width, height, 0, 1.0, 1.0, 1.0);
        if (!picture.isNull() && width > 0 && height > 0 && picture.size() != QSize(width, height))
            picture = PictureScaler::ScaleInPixels(picture, width, height);
        return picture;
    }
    PictureImporter importer;
    if (!importer.openFile(file))
        return QImage();
    const QImage picture = importer.makePicture();
    if (picture.isNull())
        return picture;
    // Gallery pages and index sheets are sRGB, as every browser and screen takes pictures
    // without a profile.
    return ColorRule::forFile(picture, importer.iccProfile(), QByteArray(), false).pixels;
}

} // namespace kelvara
