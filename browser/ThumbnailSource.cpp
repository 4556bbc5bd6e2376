#include "browser/ThumbnailSource.h"

#include "browser/GridGeometry.h"
#include "common/PictureScaler.h"
#include "platform/thumbnails/ThumbnailCache.h"

#include <QImageReader>

#include <atomic>

namespace kelvara {

namespace {
std::atomic<int> g_decodes{0};
}

QImage decodeForThumbnail(const QString& file)
{
    ++g_decodes;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 256 || size.height() > 256))
        reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio));
    return reader.read();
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
