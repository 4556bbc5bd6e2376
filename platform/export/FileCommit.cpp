#include "platform/export/FileCommit.h"

#include "platform/runtime/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace kelvara {

namespace {

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// A link's target may live anywhere: a file the caller asked for is never one.
bool mayWriteAt(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return fail(error, QStringLiteral("%1 is a symbolic link").arg(path));
    if (info.isDir())
        return fail(error, QStringLiteral("%1 is a folder").arg(path));
    return true;
}

// A replaced file keeps its permissions; a new one gets rw-r--r--.
mode_t modeFor(const QString& path, ExistingFile existing)
{
    struct stat info {};
    if (existing == ExistingFile::Replace && ::lstat(QFile::encodeName(path).constData(), &info) == 0
        && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
}

} // namespace

bool commitFile(const QString& path, const QByteArray& bytes, ExistingFile existing, QString* error,
                const WrittenCheck& check)
{
    if (!mayWriteAt(path, error))
        return false;
    if (existing == ExistingFile::Replace || check) {
        // Through the same temporary as a file written in pieces, so the replaced file's mode
        // and attributes are carried, and a written file looked at, in one place.
        PendingFile pending(path, existing);
        if (!pending.valid())
            return fail(error, pending.error());
        auto cannotWrite = [&] {
            return fail(error, QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        };
        const qsizetype half = bytes.size() / 2;
        if (!writeAll(pending.fd(), QByteArray::fromRawData(bytes.constData(), half)))
            return cannotWrite();
        reachWriteStep(WriteStep::HalfWritten);
        if (!writeAll(pending.fd(), QByteArray::fromRawData(bytes.constData() + half, bytes.size() - half)))
            return cannotWrite();
        return pending.commit(check) || fail(error, pending.error());
    }

    // The finished file takes the free name in one step that fails when the name is taken,
    // so a kill leaves the whole file or nothing under it.
    return writeNewFileAtomically(path, bytes,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther,
                                  error);
}

PendingFile::PendingFile(const QString& path, ExistingFile existing)
    : path_(path)
    , existing_(existing)
{
    if (!mayWriteAt(path, &error_))
        return;
    auto temporary = std::make_unique<OwnTemporary>(QFileInfo(path).absolutePath(), OwnTemporary::Kind::File, "write");
    if (!temporary->valid()) {
        error_ = QStringLiteral("cannot create a temporary file beside %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (::fchmod(temporary->fd(), modeFor(path, existing)) != 0) {
        error_ = QStringLiteral("cannot set the permissions of ") + path;
        return;
    }
    // A replaced file keeps what a file manager or the camera import noted on it (comment,
    // tags); a file system that takes none loses nothing it had.
    if (existing == ExistingFile::Replace && QFileInfo(path).isFile()
        && !copyExtendedAttributes(QFile::encodeName(path), temporary->fd())) {
        error_ = QStringLiteral("cannot keep the attributes of ") + path;
        return;
    }
    temporary_ = std::move(temporary);
}

PendingFile::~PendingFile() = default;

bool PendingFile::valid() const
{
    return temporary_ != nullptr;
}

int PendingFile::fd() const
{
    return temporary_ ? temporary_->fd() : -1;
}

bool PendingFile::commit(const WrittenCheck& check)
{
    if (!temporary_)
        return false;
    if (check) {
        const QString fault = check(QFile::decodeName(temporary_->path()));
        if (!fault.isEmpty()) {
            error_ = fault;
            return false;
        }
    }
    // The name may have become a link or a folder while the file was written.
    if (!mayWriteAt(path_, &error_))
        return false;
    if (!placeTemporary(*temporary_, path_, existing_ == ExistingFile::Replace, &error_))
        return false;
    temporary_.reset();
    return true;
}

} // namespace kelvara
