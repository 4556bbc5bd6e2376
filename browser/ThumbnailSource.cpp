#include "browser/ThumbnailSource.h"

#include "browser/GridGeometry.h"
#include "common/PictureScaler.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/runtime/DecodePool.h"
#include "platform/thumbnails/ThumbnailCache.h"

#include <atomic>

namespace kelvara {

namespace {
std::atomic<int> g_decodes{0};
}

qint64 decodePixels(PictureFormat format, QSize bounds, QSize box)
{
    const qint64 whole = qint64(bounds.width()) * bounds.height();
    if (bounds.isEmpty() || box.isEmpty())
        return whole;
    const QSize fitted = bounds.scaled(box, Qt::KeepAspectRatio).boundedTo(bounds);
    switch (format) {
    case PictureFormat::Jpeg:
        // The JPEG decoder scales by 1/2, 1/4 or 1/8 on the way and keeps at least the size
        // asked for.
        for (int denominator : {8, 4, 2}) {
            const QSize reduced((bounds.width() + denominator - 1) / denominator,
                                (bounds.height() + denominator - 1) / denominator);
            if (reduced.width() >= fitted.width() && reduced.height() >= fitted.height())
                return qint64(reduced.width()) * reduced.height();
        }
        return whole;
    case PictureFormat::WebP:
        // WebP decodes straight to the size asked for.
        return qint64(fitted.width()) * fitted.height();
    default:
        return whole;
    }
}

QImage decodeForThumbnail(const QString& file)
{
    ++g_decodes;
    PictureImporter importer;
    if (!importer.openFile(file))
        return QImage();
    // Twice the thumbnail's size, so the final smooth scaling has detail to work with.
    const QSize box(2 * GridGeometry::kThumbnail, 2 * GridGeometry::kThumbnail);
    // Big pictures wait their turn rather than all being held in memory at once.
    const DecodePool::Admission admitted = DecodePool::admit(decodePixels(importer.format(), importer.bounds(), box));
    if (!admitted)
        return QImage();
    QImage picture = importer.makeScaledPicture(box);
    // Matched for the screen as the viewer matches the picture it shows.
    if (!picture.isNull())
        ColorRule::matchForDisplay(picture, importer.iccProfile());
    return picture;
}

int thumbnailDecodeCount()
{
    return g_decodes.load();
}

Thumbnail thumbnailFor(const ThumbnailRequest& request)
{
    Thumbnail result;
    const QImage cached = ThumbnailCache::read(request.file);
    if (!cached.isNull()) {
        result.picture = cached;
        return result;
    }
    if (request.useRawIcon) {
        result.picture = request.rawIcon;
        return result;
    }
    const QImage decoded = decodeForThumbnail(request.file);
    if (decoded.isNull())
        return result;
    result.picture = PictureScaler::RatioScaleInPixels(decoded, GridGeometry::kThumbnail);
    result.decoded = !result.picture.isNull();
    if (result.decoded)
        ThumbnailCache::write(request.file, result.picture);
    return result;
}

} // namespace kelvara
