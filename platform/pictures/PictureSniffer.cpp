#include "platform/pictures/PictureSniffer.h"

#include "platform/pictures/PictureHeaders.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kelvara {

namespace {

quint8 byteAt(const QByteArray& head, int offset)
{
    return offset < head.size() ? quint8(head[offset]) : 0;
}

quint16 be16(const QByteArray& head, int offset)
{
    return quint16(byteAt(head, offset) << 8 | byteAt(head, offset + 1));
}

quint16 le16(const QByteArray& head, int offset)
{
    return quint16(byteAt(head, offset + 1) << 8 | byteAt(head, offset));
}

quint32 le32(const QByteArray& head, int offset)
{
    return quint32(le16(head, offset + 2)) << 16 | le16(head, offset);
}

bool startsWith(const QByteArray& head, int offset, const char* bytes, int length)
{
    return head.size() >= offset + length && head.mid(offset, length) == QByteArray(bytes, length);
}

QString extensionOf(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower();
}

bool isJpeg2000Box(const QByteArray& head)
{
    return startsWith(head, 0, "\x00\x00\x00\x0c" "jP  \r\n\x87\n", 12);
}

bool isJpeg2000Codestream(const QByteArray& head)
{
    return startsWith(head, 0, "\xff\x4f\xff\x51", 4);
}

bool isBmp(const QByteArray& head)
{
    if (!startsWith(head, 0, "BM", 2) || head.size() < 26)
        return false;
    switch (le32(head, 14)) { // size of the info header names its version
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124:
        return true;
    default:
        return false;
    }
}

bool isSgi(const QByteArray& head)
{
    return be16(head, 0) == 474 && byteAt(head, 2) <= 1 && (byteAt(head, 3) == 1 || byteAt(head, 3) == 2)
        && be16(head, 4) >= 1 && be16(head, 4) <= 3 && be16(head, 6) > 0 && be16(head, 8) > 0;
}

bool isMayaIff(const QByteArray& head)
{
    return startsWith(head, 0, "FOR4", 4) && startsWith(head, 8, "CIMG", 4);
}

// A PICT file opens with 512 bytes of application data, then the picture size, its frame
// and the version opcode.
bool isPict(const QByteArray& head, const QString& extension)
{
    if (startsWith(head, 522, "\x00\x11\x02\xff", 4))
        return true;
    const bool pictName = extension == u"pct" || extension == u"pict" || extension == u"pic";
    return pictName && startsWith(head, 522, "\x11\x01", 2);
}

bool isMacBinaryPaint(const QByteArray& head)
{
    return byteAt(head, 0) == 0 && startsWith(head, 65, "PNTG", 4) && byteAt(head, 1) >= 1 && byteAt(head, 1) <= 63;
}

bool isMacPaint(const QByteArray& head, const QString& extension)
{
    if (isMacBinaryPaint(head))
        return true;
    const bool paintName = extension == u"pntg" || extension == u"pnt" || extension == u"mac";
    // The header starts with a version number, 0, 2 or 3.
    return paintName && head.size() >= 512 && be16(head, 0) == 0 && byteAt(head, 2) == 0 && byteAt(head, 3) <= 3;
}

bool isTarga(const QByteArray& head, const QString& extension)
{
    const bool targaName = extension == u"tga" || extension == u"tpic" || extension == u"icb"
        || extension == u"vda" || extension == u"vst";
    if (!targaName || head.size() < 18)
        return false;
    const quint8 mapType = byteAt(head, 1);
    const quint8 imageType = byteAt(head, 2);
    const quint8 depth = byteAt(head, 16);
    const bool typeKnown = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9
        || imageType == 10 || imageType == 11;
    const bool mapped = imageType == 1 || imageType == 9;
    return mapType <= 1 && typeKnown && (!mapped || mapType == 1) && le16(head, 12) > 0 && le16(head, 14) > 0
        && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

} // namespace

PictureFormat PictureSniffer::format(const QByteArray& head, const QString& fileName)
{
    if (startsWith(head, 0, "\xff\xd8\xff", 3))
        return PictureFormat::Jpeg;
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8))
        return PictureFormat::Png;
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        return PictureFormat::Gif;
    if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4))
        return PictureFormat::Tiff;
    if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        return PictureFormat::WebP;
    if (isJpeg2000Box(head) || isJpeg2000Codestream(head))
        return PictureFormat::Jpeg2000;
    if (startsWith(head, 0, "8BPS\0\x01", 6))
        return PictureFormat::Photoshop;
    if (isBmp(head))
        return PictureFormat::WindowsBmp;
    if (isSgi(head))
        return PictureFormat::SiliconGraphics;
    if (isMayaIff(head))
        return PictureFormat::MayaIff;
    const QString extension = extensionOf(fileName);
    if (isPict(head, extension))
        return PictureFormat::ApplePict;
    if (isMacPaint(head, extension))
        return PictureFormat::MacPaint;
    if (isTarga(head, extension))
        return PictureFormat::Targa;
    return PictureFormat::Unknown;
}

PictureFormat PictureSniffer::format(QFile& file, const QString& fileName)
{
    if (!file.seek(0))
        return PictureFormat::Unknown;
    const PictureFormat sniffed = format(file.read(kHeadSize), fileName);
    if (sniffed != PictureFormat::Tiff)
        return sniffed;
    const auto facts = PictureHeaders::tiffFacts(file);
    return facts && facts->dng ? PictureFormat::CameraRaw : sniffed;
}

bool PictureSniffer::isCameraRaw(const QString& path)
{
    QFile file;
    return openRegularFile(file, path) && format(file, path) == PictureFormat::CameraRaw;
}

QByteArray PictureSniffer::magickCoder(PictureFormat format, const QByteArray& head)
{
    switch (format) {
    case PictureFormat::Jpeg2000: return isJpeg2000Codestream(head) ? "J2K" : "JP2";
    case PictureFormat::Photoshop: return "PSD";
    case PictureFormat::ApplePict: return "PICT";
    case PictureFormat::SiliconGraphics: return "SGI";
    case PictureFormat::Targa: return "TGA";
    default: return QByteArray();
    }
}

namespace {

// The files of /proc and /sys (and the debugging file systems) look regular but are made by the
// kernel as they are read: some never end, and some (/proc/kmsg) block their reader for good.
bool onKernelFileSystem(int fd)
{
    constexpr unsigned long kKernelFileSystems[] = {
        0x9fa0,     // proc
        0x62656572, // sysfs
        0x64626720, // debugfs
        0x74726163, // tracefs
        0x73636673, // securityfs
    };
    struct statfs volume {};
    if (::fstatfs(fd, &volume) != 0)
        return false;
    const auto type = static_cast<unsigned long>(volume.f_type);
    return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), type) != std::end(kKernelFileSystems);
}

} // namespace

bool PictureSniffer::openRegularFile(QFile& file, const QString& path)
{
    if (path.isEmpty())
        return false;
    // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || onKernelFileSystem(fd)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool PictureSniffer::canImport(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return false;
    return format(file, path) != PictureFormat::Unknown;
}

} // namespace kelvara
