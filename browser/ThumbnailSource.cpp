#include "browser/ThumbnailSource.h"

#include "browser/GridGeometry.h"
#include "common/PictureScaler.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/thumbnails/ThumbnailCache.h"


#include <atomic>

namespace kelvara {

namespace {
std::atomic<int> g_decodes{0};
}

QImage decodeForThumbnail(const QString& file)
{
    ++g_decodes;
    PictureImporter importer;
    if (!importer.openFile(file))
        return QImage();
    // Twice the thumbnail's size, so the final smooth scaling has detail to work with.
    return importer.makeScaledPicture(QSize(2 * GridGeometry::kThumbnail, 2 * GridGeometry::kThumbnail));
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
