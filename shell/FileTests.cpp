#include "shell/FileTests.h"

#include "platform/pictures/ColorProfiles.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/runtime/ModalUi.h"

#include <QDir>
#include <QFileInfo>

#include <climits>

namespace kelvara::globals {

bool CheckImagefile(const QString& file)
{
    return PictureSniffer::canImport(file);
}

namespace {

bool hasRawName(const QString& file)
{
    static const char* const kExtensions[] = {"bay", "bmq", "cr2", "crw", "cs1", "dc2", "dcr", "dng", "fff", "k25",
                                              "kdc", "mos", "mrw", "nef", "orf", "pef", "raf", "rdc", "srf", "x3f"};
    const QString last = QFileInfo(file).fileName().right(3);
    for (const char* extension : kExtensions) {
        if (last.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool checkIfRaw(const QString& file)
{
    // A DNG is a TIFF file that only the camera-raw decoder can develop, whatever its name.
    return hasRawName(file) || PictureSniffer::isCameraRaw(file);
}

FileType fileType(const QString& file)
{
    QFile opened;
    const PictureFormat format =
        PictureSniffer::openRegularFile(opened, file) ? PictureSniffer::format(opened, file) : PictureFormat::Unknown;
    return {format != PictureFormat::Unknown, hasRawName(file) || format == PictureFormat::CameraRaw};
}

namespace {

// Two decimals, rounded, and no zero before the point (".98").
QString twoDecimals(double value)
{
    QString text = QString::number(value, 'f', 2);
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    return text;
}

// A name is taken by anything in its place, a link that points nowhere included.
bool taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString CalcSize(qint64 bytes)
{
    // The thresholds are decimal while the divisors are powers of 1024.
    const double b = double(bytes);
    if (b >= 1024000000.0)
        return twoDecimals(b / 1024 / 1024 / 1024) + QStringLiteral(" GB");
    if (b >= 1024000.0)
        return twoDecimals(b / 1024 / 1024) + QStringLiteral(" MB");
    if (b >= 1000.0)
        return twoDecimals(b / 1024) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" Bytes");
}

QString withinNameLimit(QString base, const QString& tail)
{
    while (!base.isEmpty() && QFile::encodeName(base + tail).size() > NAME_MAX) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + tail;
}

QString getNewFile(const QString& file)
{
    if (!taken(file))
        return file;
    const QFileInfo info(file);
    const QString name = info.fileName();
    // An extension of three or four letters stays last, so the file keeps its type: a
    // MacPaint file's "pntg" as much as a JPEG's "jpg".
    QString extension;
    for (const int length : {4, 5}) {
        if (name.right(length).startsWith(QLatin1Char('.'))) {
            extension = name.right(length);
            break;
        }
    }
    const QString base = name.left(name.size() - extension.size());
    const QDir folder = info.dir();
    for (qint64 n = 1;; ++n) {
        const QString candidate = folder.filePath(withinNameLimit(base, QLatin1Char(' ') + QString::number(n) + extension));
        if (!taken(candidate))
            return candidate;
    }
}

ColorProfile getGenericProfile()
{
    const auto entry = ColorProfiles::findByFileName(QStringLiteral("Generic RGB Profile.icc"));
    return entry ? ColorProfile::fromFile(entry->path) : ColorProfile();
}

void revealInFinder(const QString& file)
{
    modalUi().showItemsInFileManager({file});
}

} // namespace kelvara::globals
