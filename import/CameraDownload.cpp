#include "import/CameraDownload.h"

#include "platform/export/FileCommit.h"
#include "platform/export/ProfileChunks.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"
#include "shell/CustomIcons.h"
#include "shell/FileTests.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <sys/xattr.h>

namespace kelvara {

namespace {

constexpr qsizetype kMaxNameBytes = 200; // leaves room for " 123" and the temporary file's suffix

bool isPictureName(const QByteArray& name)
{
    const QString text = QString::fromUtf8(name);
    if (globals::checkIfRaw(text))
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(text, QMimeDatabase::MatchExtension);
    return type.name().startsWith(QLatin1String("image/"));
}

// "2024:05:06 07:08:09" as the camera's local time.
QDateTime exifDate(const QString& text)
{
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

QDateTime pictureDate(const MetadataItems& items, qint64 cameraTime)
{
    const QDateTime taken = exifDate(items.text(QByteArray("ex\x90\x03", 4), 1));
    if (taken.isValid())
        return taken;
    if (cameraTime > 0)
        return QDateTime::fromSecsSinceEpoch(cameraTime);
    return QDateTime();
}

void setModificationTime(const QString& path, const QDateTime& when)
{
    QFile file(path);
    if (when.isValid() && file.open(QIODevice::ReadWrite))
        file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Where file managers on Linux keep a file's comment; a file system without extended
// attributes simply has no comment.
void setComment(const QString& path, const QString& comment)
{
    if (comment.isEmpty())
        return;
    const QByteArray value = comment.toUtf8();
    ::setxattr(QFile::encodeName(path).constData(), "user.xdg.comment", value.constData(), size_t(value.size()),
               0);
}

// The camera's EXIF says which space its colours are in; a space it cannot name gets no
// profile rather than a wrong one.
QByteArray withProfile(const QByteArray& bytes, const MetadataItems& exif)
{
    if (!bytes.startsWith("\xFF\xD8") || ProfileChunks::jpegHasIccProfile(bytes))
        return bytes;
    const QByteArray profile = ColorRule::profileForCameraColors(exif);
    if (profile.isEmpty())
        return bytes;
    return ProfileChunks::jpegWithIccProfile(bytes, profile).value_or(bytes);
}

// Claims a free name and writes the file there; a name taken meanwhile moves on to the next.
bool writeNewFile(const QString& folder, const QString& name, const QByteArray& bytes, QString* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = globals::getNewFile(QDir(folder).filePath(name));
        if (commitFile(*path, bytes, ExistingFile::Keep))
            return QFileInfo(*path).size() == bytes.size();
        if (!QFileInfo::exists(*path) && !QFileInfo(*path).isSymLink())
            return false; // not a race for the name: the folder refuses the file
    }
    return false;
}

} // namespace

bool isCameraPicture(const CameraItem& item)
{
    if (item.isFolder)
        return false;
    if (item.mimeType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
        return true;
    const bool unknown = item.mimeType.isEmpty()
                      || item.mimeType.compare(QLatin1String("application/octet-stream"), Qt::CaseInsensitive) == 0;
    return unknown && isPictureName(item.name);
}

QString localFileName(const QByteArray& cameraName)
{
    QString name = QString::fromUtf8(cameraName); // invalid sequences become U+FFFD
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_") + name;
    while (name.toUtf8().size() > kMaxNameBytes) {
        // Shorten the stem, keeping the extension so the file still opens as what it is.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const qsizetype cut = (dot > 0 && name.size() - dot <= 8) ? dot - 1 : name.size() - 1;
        name.remove(cut, 1);
    }
    return name;
}

QString metadataComment(const MetadataItems& items)
{
    static const std::pair<const char*, const char*> kLines[] = {
        {"\xa9" "mak", "Make"}, {"\xa9" "mod", "Model"}, {"\xa9" "swr", "Software"}, {"\xa9" "day", "Date"}};
    QStringList lines;
    for (const auto& [type, label] : kLines) {
        const QString value = items.text(QByteArray(type), 1).trimmed();
        if (!value.isEmpty())
            lines.append(QLatin1String(label) + QStringLiteral(": ") + value);
    }
    return lines.join(QLatin1Char('\n'));
}

DownloadResult downloadPicture(CameraAccess& cameras, const CameraFileRef& file, const QString& folder, int options)
{
    DownloadResult result;
    const std::optional<QByteArray> received = cameras.download(file.camera, file.folder, file.item.name);
    if (!received || (file.item.size >= 0 && received->size() != file.item.size))
        return result;

    const bool wantsMetadata =
        options & (DownloadOption::PictureDate | DownloadOption::MetadataComment | DownloadOption::EmbedProfile);
    const MetadataReader::Result metadata = wantsMetadata ? MetadataReader::readBytes(*received)
                                                          : MetadataReader::Result();
    const QByteArray bytes =
        (options & DownloadOption::EmbedProfile) ? withProfile(*received, metadata.items) : *received;
    if (!writeNewFile(folder, localFileName(file.item.name), bytes, &result.path)) {
        result.outcome = DownloadResult::WriteFailed;
        return result;
    }
    result.outcome = DownloadResult::Written;

    if (options & DownloadOption::PictureDate)
        setModificationTime(result.path, pictureDate(metadata.items, file.item.mtime));
    if (options & DownloadOption::MetadataComment)
        setComment(result.path, metadataComment(metadata.items));
    // After the date: the thumbnail is valid for the file's final modification time.
    if (options & DownloadOption::Thumbnail) {
        PictureImporter importer(result.path);
        const QImage picture = importer.makeScaledPicture(QSize(128, 128));
        if (!picture.isNull())
            result.thumb = globals::putIcon(picture, result.path);
    }
    if (options & DownloadOption::DeleteFromCamera)
        result.deletedFromCamera = cameras.remove(file.camera, file.folder, file.item.name);
    return result;
}

} // namespace kelvara
