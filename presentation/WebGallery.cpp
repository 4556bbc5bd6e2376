#include "presentation/WebGallery.h"

#include "common/ItemPipeline.h"
#include "common/PictureScaler.h"
#include "platform/export/FileCommit.h"
#include "platform/export/PictureExporter.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "presentation/SourcePicture.h"
#include "presentation/WebPage.h"
#include "shell/CustomIcons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kelvara {

namespace {

constexpr int kThumbnailQuality = 512;
constexpr int kImageQuality = 786;
// Another program may take the page's name between the look and the write: then the next.
constexpr int kPageAttempts = 100;

// Anything at the path counts, a dangling symbolic link included.
bool occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool writeJpeg(const QImage& picture, const QString& path, int quality)
{
    PictureExporter exporter;
    if (!exporter.OpenExporter(QStringLiteral("JPEG")))
        return false;
    exporter.setCompressionQuality(quality);
    exporter.setInputPicture(picture);
    exporter.setOutputFile(path, ExistingFile::Keep);
    return exporter.Export();
}

// One picture into the gallery; its entry, or empty when a file could not be written (then
// nothing of it stays).
QString addPicture(const QImage& thumbnail, const QImage& picture, const QString& name, const QString& thumbnails,
                   const QString& images)
{
    if (thumbnail.isNull() || picture.isNull())
        return QString();
    const QString thumbPath = QDir(thumbnails).filePath(name);
    const QString imagePath = QDir(images).filePath(name);
    if (!writeJpeg(thumbnail, thumbPath, kThumbnailQuality))
        return QString();
    if (!writeJpeg(picture, imagePath, kImageQuality)) {
        // Our own file, written a moment ago under a free name: a thumbnail without its
        // image would only be a dead link.
        QFile::remove(thumbPath);
        return QString();
    }
    globals::putIcon(thumbnail, thumbPath);
    globals::putIcon(picture, imagePath);
    return name + u' ' + QString::number(picture.width()) + u' ' + QString::number(picture.height());
}

// A source's thumbnail and image, made on the decoding pool: from one reduced decode where the
// image is smaller than the picture, at the sizes the whole picture would give.
struct GalleryPictures {
    bool opened = false;
    QImage thumbnail;
    QImage image;
};

GalleryPictures makePictures(const QString& file, int thumbSize, int imageSize)
{
    GalleryPictures made;
    const QSize full = sourcePictureSize(file);
    if (full.isEmpty())
        return made;
    if (full.width() <= imageSize && full.height() <= imageSize) {
        made.image = openSourcePicture(file);
        made.thumbnail = PictureScaler::RatioScaleInPixels(made.image, thumbSize);
    } else {
        made.image = openSourcePictureFitted(file, imageSize);
        const QSize thumb = PictureScaler::SizeInPixels(full, thumbSize);
        made.thumbnail = thumbSize <= imageSize
                             ? PictureScaler::ScaleInPixels(made.image, thumb.width(), thumb.height())
                             : openSourcePictureFitted(file, thumbSize);
    }
    made.opened = !made.image.isNull();
    return made;
}

QString pageName(int n)
{
    return n == 0 ? QStringLiteral("index.html") : QStringLiteral("index ") + QString::number(n) + QStringLiteral(".html");
}

bool replaceable(const QString& path)
{
    const QFileInfo info(path);
    if (!occupied(path))
        return true;
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return WebPage::isOwnPage(file.read(64));
}

} // namespace

GalleryNames::GalleryNames(const QString& thumbnails, const QString& images) : thumbnails_(thumbnails), images_(images)
{
}

bool GalleryNames::taken(const QString& name) const
{
    return occupied(QDir(thumbnails_).filePath(name)) || occupied(QDir(images_).filePath(name));
}

QString GalleryNames::take(const QString& cleaned)
{
    if (!taken(cleaned))
        return cleaned;
    if (cleaned != lastClash_)
        counter_ = 0;
    lastClash_ = cleaned;
    const QString stem = cleaned.left(cleaned.indexOf(u'.'));
    QString name;
    do {
        ++counter_;
        name = stem + u'(' + QString::number(counter_) + QStringLiteral(").jpg");
    } while (taken(name));
    return name;
}

WebGalleryResult runWebGallery(const WebGalleryJob& job, const WebGalleryHooks& hooks)
{
    WebGalleryResult result;
    const int n = int(job.items.size());
    if (hooks.started)
        hooks.started(n);
    const QDir destination(job.destination);
    const QString thumbnails = destination.filePath(QStringLiteral("thumbnails"));
    const QString images = destination.filePath(QStringLiteral("images"));
    destination.mkdir(QStringLiteral("thumbnails"));
    destination.mkdir(QStringLiteral("images"));
    const bool foldersReady = galleryFolderLeadingOut(job.destination).isEmpty() && QFileInfo(thumbnails).isDir()
                           && QFileInfo(images).isDir();
    GalleryNames names(thumbnails, images);
    const auto isPicture = [](const SourceItem& item) {
        return !item.file.isEmpty() && !item.folder && !QFileInfo(item.file).isDir();
    };
    // Decoded and scaled a few ahead on the decoding pool; names and Stop stay here, in order.
    DecodePool& pool = DecodePool::shared();
    ItemPipeline<GalleryPictures> made(
        n,
        [items = job.items, thumbSize = job.thumbSize, imageSize = job.imageSize, isPicture](int k) {
            const SourceItem& item = items[std::size_t(k)];
            return isPicture(item) ? makePictures(item.file, thumbSize, imageSize) : GalleryPictures();
        },
        pool.threadCount() + 1, pool);
    for (int i = 1; i <= n; ++i) {
        const SourceItem& item = job.items[std::size_t(i - 1)];
        const GalleryPictures pictures = made.take(i - 1);
        if (isPicture(item)) {
            const QString name = names.take(WebPage::cleanedName(QFileInfo(item.file).fileName()));
            if (pictures.opened) {
                // Encoded and written off the window's thread, which a file synced to a busy disk
                // would hold; one picture at a time, so the next name is looked for after these.
                const QString entry = foldersReady ? awaitOnPool<QString>([pictures, name, thumbnails, images] {
                    return addPicture(pictures.thumbnail, pictures.image, name, thumbnails, images);
                })
                                                   : QString();
                if (entry.isEmpty())
                    ++result.failedWrites;
                else
                    result.imageArray.append(entry);
            }
            if (hooks.stopRequested && hooks.stopRequested()) {
                modalUi().beep();
                result.stopped = true;
                return result;
            }
        }
        if (hooks.itemDone)
            hooks.itemDone(i, n);
        turn();
    }
    return result;
}

QString galleryFolderLeadingOut(const QString& destination)
{
    for (const QString name : {QStringLiteral("thumbnails"), QStringLiteral("images")}) {
        const QFileInfo info(QDir(destination).filePath(name));
        if (info.isSymLink())
            return name;
    }
    return QString();
}

QString writeGalleryPage(const QString& destination, const QByteArray& page)
{
    const QDir folder(destination);
    int n = 0;
    for (int attempt = 0; attempt < kPageAttempts; ++attempt) {
        while (!replaceable(folder.filePath(pageName(n))))
            ++n;
        const QString path = folder.filePath(pageName(n));
        const bool ours = occupied(path);
        if (commitFile(path, page, ours ? ExistingFile::Replace : ExistingFile::Keep))
            return path;
        if (!occupied(path))
            return QString(); // not a taken name: the folder cannot be written
    }
    return QString();
}

} // namespace kelvara
