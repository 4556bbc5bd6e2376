#include "viewer/ViewerSource.h"

#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/runtime/DecodePool.h"
#include "shell/ExportDialog.h"
#include "shell/WorkBehindSheet.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

#include <chrono>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

// The coarsest step of the file systems' times the program meets (FAT's two seconds).
constexpr qint64 kTimeStepNs = 2'000'000'000;

// Read through the descriptor itself, at its own offsets: the decode may be seeking it, and
// it reads when the file's mode no longer lets its name be opened. Empty once `stop` is set.
QByteArray hashOf(int fd, const std::atomic<bool>* stop = nullptr)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (off_t at = 0;;) {
        if (stop && *stop)
            return {};
        const ssize_t got = ::pread(fd, chunk.data(), size_t(chunk.size()), at);
        if (got < 0)
            return {};
        if (got == 0)
            return hash.result();
        hash.addData(QByteArrayView(chunk.constData(), got));
        at += got;
    }
}

// Asked with the effective ids, as an open would be.
bool mayRead(const QString& path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) == 0;
}

// The held descriptor's own name, when it reads the file and tells its format as the name does.
QString descriptorPath(const QFile& file, const QString& name)
{
    const QString path = QStringLiteral("/proc/self/fd/") + QString::number(file.handle());
    QByteArray head(PictureSniffer::kHeadSize, '\0');
    const ssize_t got = ::pread(file.handle(), head.data(), size_t(head.size()), 0);
    if (got <= 0 || !mayRead(path))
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
    return *keptOrStopped(nullptr);
}

const ViewerSource::Kept* ViewerSource::kept(const std::atomic<bool>& stop)
{
    return keptOrStopped(&stop);
}

const ViewerSource::Kept* ViewerSource::keptOrStopped(const std::atomic<bool>* stop)
{
    std::unique_lock lock(keepingMutex_);
    for (;;) {
        if (keeping_ == Keeping::Done)
            return &kept_;
        if (stop && *stop)
            return nullptr;
        if (keeping_ == Keeping::Unbegun) {
            keeping_ = Keeping::Begun;
            lock.unlock();
            bool done = true;
            try {
                done = keep(stop);
            } catch (...) {
                // Nothing of it is known (see Kept::whole).
            }
            lock.lock();
            keeping_ = done ? Keeping::Done : Keeping::Unbegun;
            keepingEnded_.notify_all();
            continue;
        }
        // Another thread keeps it: a Stop is looked at now and then meanwhile.
        keepingEnded_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

bool ViewerSource::keep(const std::atomic<bool>* stop)
{
    try {
        Kept kept;
        const QString readFrom = readablePath();
        const std::optional<FileStamp> begun = fileStamp(file_->handle());
        if (readFrom.isEmpty() || !begun)
            return true;
        kept.promised = storedPixelsByHeader(readFrom);
        kept.parts = readSourceParts(readFrom);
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
        // Every file's bytes, however big: only a hash taken before anything could be written
        // to it tells a later rewrite whose times were set back from a new mode. Read back
        // from the page cache just after the decode, mostly.
        kept.hash = hashOf(file_->handle(), stop);
        if (stop && *stop)
            return false;
        // Read of the file as the decode found it: nothing was written to it before, and all of
        // it read at once. A rewrite may set its times back, never its change time: when that
        // moved while it was read (its name removed, its mode, or a rewrite), it is read again,
        // and only the same bytes twice tell it was not rewritten. Else only what its header
        // promised is known of it.
        std::optional<FileStamp> ended = fileStamp(file_->handle());
        if (ended != begun && sameByTimes(ended, stamp_)) {
            const std::optional<FileStamp> again = ended;
            if (hashOf(file_->handle(), stop) != kept.hash)
                kept.hash.clear();
            if (stop && *stop)
                return false;
            ended = fileStamp(file_->handle());
            if (ended != again)
                kept.hash.clear();
        }
        kept.whole = sameByTimes(begun, stamp_) && sameByTimes(ended, stamp_) && !kept.hash.isEmpty();
        if (kept.whole)
            kept_ = std::move(kept);
        else
            kept_.promised = kept.promised;
    } catch (const std::bad_alloc&) {
        kept_ = Kept();
    }
    return true;
}

bool ViewerSource::intact(const std::atomic<bool>& stop)
{
    const Kept* known = kept(stop);
    const std::optional<FileStamp> now = fileStamp(file_->handle());
    if (!known || !known->whole || !sameByTimes(now, stamp_))
        return false;
    if (now->changedNs == stamp_.changedNs && !fresh_)
        return true;
    return hashOf(file_->handle(), &stop) == known->hash && !stop;
}

bool ViewerSource::intact()
{
    const std::atomic<bool> never{false};
    return intact(never);
}

bool ViewerSource::readUnchanged()
{
    if (!fresh_ && fileStamp(file_->handle()) == stamp_)
        return true;
    return intact();
}

QString ViewerSource::readablePath() const
{
    // A process whose ids changed since it started may be refused its own descriptors' names;
    // a file whose mode another program took away is refused both names.
    if (mayRead(readPath_))
        return readPath_;
    return mayRead(name_) && reachedBy(name_) ? name_ : QString();
}

bool ViewerSource::reachedBy(const QString& path) const
{
    const std::optional<FileStamp> reached = fileStamp(path);
    return reached && reached->device == stamp_.device && reached->inode == stamp_.inode;
}

bool ViewerSource::named() const
{
    struct stat info {};
    return ::fstat(file_->handle(), &info) == 0 && info.st_nlink > 0;
}

std::optional<SaveSource> saveSourceBehindSheet(QWidget* parent, ViewerSource& source, const QString& name)
{
    bool intact = false;
    std::optional<StoredPixels> learnt = source.stored;
    SheetWork sheet;
    const QString readFrom = source.readablePath();
    if (!learnt)
        sheet.pixels = storedPicturePixels(readFrom, QSize()) / 2;
    if (!workBehindSheet(parent, sheet, [&](const std::atomic<bool>& stop) {
            intact = source.intact(stop);
            if (intact && !readFrom.isEmpty() && !learnt && !stop)
                learnt = storedPixelsOf(readFrom);
        }))
        return std::nullopt;
    const ViewerSource::Kept& kept = source.kept();
    SaveSource save;
    save.held = true;
    save.read = source.stamp();
    save.intact = intact;
    save.named = source.named();
    save.parts = kept.parts;
    save.grid = kept.grid;
    save.unchanged = intact && source.reachedBy(name);
    if (intact && !readFrom.isEmpty()) {
        source.stored = learnt;
        save.readFrom = readFrom;
        save.stored = *learnt;
        return save;
    }
    // Learnt before it changed, else what its header promised when it was opened: what can no
    // longer be read from it (another program changed the file, or its mode) is asked about.
    save.stored = source.stored.value_or(kept.promised);
    save.unreadable.transparency = save.stored.transparency;
    save.unreadable.deepChannels = save.stored.deepChannels;
    return save;
}

OriginalFile writtenOver(const SaveSource& source, const QString& path, const QString& name)
{
    if (!source.held)
        return sameFile(path, name) ? OriginalFile::Replaced : OriginalFile::Kept;
    // A folder another program put at the name is never written over: the write says so.
    if (QFileInfo(path).isDir())
        return OriginalFile::Gone;
    const std::optional<FileStamp> there = fileStamp(path);
    const bool overRead = there && there->device == source.read.device && there->inode == source.read.inode;
    if (overRead && source.intact)
        return OriginalFile::Replaced;
    // A name that reaches nothing any more replaces nothing.
    if (there && (overRead || sameFile(path, name)))
        return OriginalFile::Changed;
    return source.intact && source.named ? OriginalFile::Kept : OriginalFile::Gone;
}

} // namespace kelvara
