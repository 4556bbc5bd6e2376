#include "viewer/ViewerSource.h"

#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/runtime/DecodePool.h"
#include "shell/ExportDialog.h"
#include "shell/WorkBehindSheet.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <new>

#include <unistd.h>

namespace kelvara {

namespace {

// The coarsest step of the file systems' times the program meets (FAT's two seconds).
constexpr qint64 kTimeStepNs = 2'000'000'000;
// Files up to this size have their bytes' hash kept, read back from the page cache just after
// the decode: a change of their mode or attributes alone (a new change time, the same bytes)
// is then told from a rewrite. A bigger file's hash is taken only when its times cannot tell.
constexpr qint64 kHashedBytes = 256LL * 1024 * 1024;

// Read through the descriptor itself, at its own offsets: the decode may be seeking it.
QByteArray hashOf(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, chunk.data(), size_t(chunk.size()), at);
        if (got < 0)
            return {};
        if (got == 0)
            return hash.result();
        hash.addData(QByteArrayView(chunk.constData(), got));
        at += got;
    }
}

// The held descriptor's own name, when it reads the file and tells its format as the name does.
QString descriptorPath(const QFile& file, const QString& name)
{
    const QString path = QStringLiteral("/proc/self/fd/") + QString::number(file.handle());
    QByteArray head(PictureSniffer::kHeadSize, '\0');
    const ssize_t got = ::pread(file.handle(), head.data(), size_t(head.size()), 0);
    if (got <= 0 || ::access(QFile::encodeName(path).constData(), R_OK) != 0)
        return name;
    head.truncate(got);
    return PictureSniffer::format(head, path) == PictureSniffer::format(head, name) ? path : name;
}

// Any write sets the modification time, unless a program sets it back; the change time also
// moves with a new mode, attributes or link (the name removed or replaced), which leave the
// bytes as they were.
bool sameByTimes(const std::optional<FileStamp>& now, const FileStamp& then)
{
    return now && now->size == then.size && now->modifiedNs == then.modifiedNs;
}

} // namespace

ViewerSource::ViewerSource(const QString& name, std::shared_ptr<QFile> file)
    : name_(name), file_(std::move(file)), readPath_(descriptorPath(*file_, name))
{
    stamp_ = fileStamp(file_->handle()).value_or(FileStamp{});
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    fresh_ = now - stamp_.modifiedNs < kTimeStepNs;
}

std::shared_ptr<ViewerSource> ViewerSource::open(const QString& name)
{
    auto file = std::make_shared<QFile>();
    if (name.isEmpty() || !PictureSniffer::openRegularFile(*file, name))
        return nullptr;
    return held(name, std::move(file));
}

std::shared_ptr<ViewerSource> ViewerSource::held(const QString& name, std::shared_ptr<QFile> file)
{
    if (!file || !file->isOpen())
        return nullptr;
    return std::shared_ptr<ViewerSource>(new ViewerSource(name, std::move(file)));
}

void ViewerSource::keepInBackground(const std::shared_ptr<ViewerSource>& source)
{
    if (!source)
        return;
    DecodePool& pool = DecodePool::shared();
    // For a viewer: ahead of a folder's thumbnails, so that little time passes for the file to change.
    pool.start(pool.newBatch(DecodePool::Precedence::User), [source] { source->kept(); });
}

const ViewerSource::Kept& ViewerSource::kept()
{
    std::call_once(keeping_, [this] { keep(); });
    return kept_;
}

void ViewerSource::keep()
{
    try {
        Kept kept;
        const QString readFrom = readablePath();
        if (readFrom.isEmpty())
            return;
        kept.parts = readSourceParts(readFrom);
        kept.promised = storedPixelsByHeader(readFrom);
        // Only what a file keeps beside its pixels asks (a JPEG's own segments, a TIFF's or
        // Photoshop file's resources): any other file's header is not read for nothing.
        if (QFile head; PictureSniffer::openRegularFile(head, readFrom)) {
            const PictureFormat format = PictureSniffer::format(head, name_);
            head.close();
            if (keepsBesidePixels(format) && (format == PictureFormat::Jpeg || !kept.parts.imageResources.isEmpty())) {
                PictureImporter importer;
                if (importer.openFile(name_, readFrom) && !importer.turnedUpright())
                    kept.grid = importer.bounds();
            }
        }
        const bool hashed = fresh_ || stamp_.size <= kHashedBytes;
        if (hashed)
            kept.hash = hashOf(file_->handle());
        // Read of the file as the decode found it, or of nothing known.
        kept.whole = sameByTimes(fileStamp(file_->handle()), stamp_) && (!hashed || !kept.hash.isEmpty());
        if (kept.whole)
            kept_ = std::move(kept);
    } catch (const std::bad_alloc&) {
        kept_ = Kept();
    }
}

bool ViewerSource::intact()
{
    const Kept& known = kept();
    const std::optional<FileStamp> now = fileStamp(file_->handle());
    if (!known.whole || !sameByTimes(now, stamp_))
        return false;
    if (now->changedNs == stamp_.changedNs && !fresh_)
        return true;
    return known.hash.isEmpty() || hashOf(file_->handle()) == known.hash;
}

QString ViewerSource::readablePath() const
{
    // A process whose ids changed since it started may be refused its own descriptors' names.
    if (::access(QFile::encodeName(readPath_).constData(), R_OK) == 0)
        return readPath_;
    return reachedBy(name_) ? name_ : QString();
}

bool ViewerSource::reachedBy(const QString& path) const
{
    const std::optional<FileStamp> reached = fileStamp(path);
    return reached && reached->device == stamp_.device && reached->inode == stamp_.inode;
}

std::optional<SaveSource> saveSourceBehindSheet(QWidget* parent, ViewerSource& source, const QString& name)
{
    bool intact = false;
    std::optional<StoredPixels> learnt = source.stored;
    SheetWork sheet;
    const QString readFrom = source.readablePath();
    if (!learnt)
        sheet.pixels = storedPicturePixels(readFrom, QSize()) / 2;
    if (!workBehindSheet(parent, sheet, [&](const std::atomic<bool>&) {
            intact = source.intact() && !readFrom.isEmpty();
            if (intact && !learnt)
                learnt = storedPixelsOf(readFrom);
        }))
        return std::nullopt;
    const ViewerSource::Kept& kept = source.kept();
    SaveSource save;
    save.parts = kept.parts;
    save.grid = kept.grid;
    if (intact) {
        source.stored = learnt;
        save.readFrom = readFrom;
        save.stored = *learnt;
        save.unchanged = source.reachedBy(name);
        return save;
    }
    // Learnt before it changed, else what its header promised when it was opened.
    save.stored = source.stored.value_or(kept.promised);
    save.unreadable.transparency = save.stored.transparency;
    save.unreadable.deepChannels = save.stored.deepChannels;
    return save;
}

} // namespace kelvara
