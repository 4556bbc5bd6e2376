/*
 * Turns a gallery or index-sheet source file into a picture, full size or fitted to a longer side,
 * and reports its size without decoding it. Camera-raw files go through the raw decoder and every
 * other file through the picture importer, whose output is converted to sRGB. Each decode first
 * asks the decoding pool to admit its pixel count and gives a null picture when refused. The
 * admission is kept in scope until the function returns, so it covers the whole decode.
 */
#include "presentation/SourcePicture.h"

#include "common/PictureScaler.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/RawDecoder.h"
#include "platform/runtime/DecodePool.h"
#include "shell/FileTests.h"

namespace kelvara {

namespace {

DecodePool::Admission admitted(QSize size)
{
    // Multiplied as 64-bit so a large picture cannot overflow int; 50000 x 50000 would be 2.5
    // billion.
    return DecodePool::admit(qint64(size.width()) * size.height());
}

} // namespace

QImage openSourcePicture(const QString& file)
{
    if (globals::checkIfRaw(file)) {
        const auto admission = admitted(rawPictureSize(file));
        if (!admission)
            return QImage();
        int width = 0;
        int height = 0;
        QImage picture = OpenRawImage(file, width, height, 0, 1.0, 1.0, 1.0);
        // The decoder may give a picture of another size than it reports in width and height; it
        // is then scaled to the reported size.
        if (!picture.isNull() && width > 0 && height > 0 && picture.size() != QSize(width, height))
            picture = PictureScaler::ScaleInPixels(picture, width, height);
        return picture;
    }
    PictureImporter importer;
    if (!importer.openFile(file))
        return QImage();
    const auto admission = admitted(importer.bounds());
    if (!admission)
        return QImage();
    const QImage picture = importer.makePicture();
    if (picture.isNull())
        return picture;
    // Gallery pages and index sheets are sRGB, as every browser and screen takes pictures
    // without a profile.
    return ColorRule::forFile(picture, importer.iccProfile(), QByteArray(), false).pixels;
}

QImage openSourcePictureFitted(const QString& file, int longer)
{
    PictureImporter importer;
    // Raw files, unreadable files and non-JPEG formats are decoded whole and then ratio-scaled.
    if (globals::checkIfRaw(file) || !importer.openFile(file) || importer.format() != PictureFormat::Jpeg)
        return PictureScaler::RatioScaleInPixels(openSourcePicture(file), longer);
    const QSize full = importer.bounds();
    const QSize target = PictureScaler::SizeInPixels(full, longer);
    if (target.isEmpty())
        return QImage();
    // Decoded reduced to twice the final size at least (the codec skips the fine detail at
    // little cost), which the scaler then brings down.
    const QSize twice = PictureScaler::SizeInPixels(full, 2 * std::max(target.width(), target.height()));
    // For a 6000 x 4000 JPEG fitted in 200, twice is about 400 x 267, so that is decoded. When
    // twice would not be narrower than the full picture, the full size is decoded.
    const QSize decodeAt = twice.isValid() && twice.width() < full.width() ? twice : full;
    const auto admission = admitted(decodeAt);
    if (!admission)
        return QImage();
    // An empty size asks the importer for its full-size picture.
    const QImage picture = importer.makePicture(decodeAt == full ? QSize() : decodeAt);
    if (picture.isNull())
        return QImage();
    const QImage srgb = ColorRule::forFile(picture, importer.iccProfile(), QByteArray(), false).pixels;
    return PictureScaler::ScaleInPixels(srgb, target.width(), target.height());
}

QSize sourcePictureSize(const QString& file)
{
    if (globals::checkIfRaw(file))
        return rawPictureSize(file);
    PictureImporter importer;
    return importer.openFile(file) ? importer.bounds() : QSize();
}

} // namespace kelvara
