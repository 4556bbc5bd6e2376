/*
 * Reads a picture's metadata through Exiv2, either from a path or from bytes in memory, and fills
 * a MetadataReader::Result. Both entry points call initializeExiv2 first, open the image with
 * ImageFactory and pass it to readImage. readImage lists the EXIF items for display and re-encodes
 * the EXIF and IPTC data into blocks another file can take. It also joins a JPEG's extended XMP
 * back into one packet and pulls out the ICC profile, resolution and orientation. Any exception
 * gives an empty Result, and read() calls the process-wide read watch before anything else.
 */
#include "platform/pictures/MetadataReader.h"

#include "platform/pictures/IptcTimes.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureSniffer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <QSet>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace kelvara {

namespace {

// Tags of the main directory that describe how a file stores its pixels rather than the
// picture: they must not travel with the metadata to another file.
const QSet<quint16>& structuralTags()
{
    // A function-local static, so the set is built once, on first use, even when several threads
    // call this. travels() drops these tags from the main directory only.
    static const QSet<quint16> tags = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a,
        0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011c, 0x0120, 0x0121, 0x0122, 0x0123,
        0x0124, 0x0125, 0x013d, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x014c, 0x0150,
        0x0151, 0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x015b, 0x0200, 0x0201, 0x0202, 0x0203,
        0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x02bc, 0x83bb, 0x8649, 0x8773, 0x935c,
    };
    return tags;
}

// Directory pointers: the listing has them, but they are not camera data.
bool isPointer(quint16 tag)
{
    return tag == 0x8769 || tag == 0x8825 || tag == 0xa005 || tag == 0x014a;
}

// Maps Exiv2 group names to the two-byte directory codes that begin MetadataItem::type. Any other
// group gives an empty code, and listItems and travels leave out its tags.
QByteArray directoryCode(const std::string& group)
{
    if (group == "Image")
        return "im";
    if (group == "Photo")
        return "ex";
    if (group == "GPSInfo")
        return "gp";
    if (group == "Iop")
        return "io";
    return QByteArray();
}

// Only the make, model, software and date tags get a text type. listItems asks only for the main
// directory, so the same tag number in another directory keeps its directory type.
QByteArray textType(quint16 tag)
{
    switch (tag) {
    case 0x010f: return "\xa9" "mak";
    case 0x0110: return "\xa9" "mod";
    case 0x0131: return "\xa9" "swr";
    case 0x0132: return "\xa9" "day";
    default: return QByteArray();
    }
}

// The buffer holds size() bytes, and numbers are written most significant byte first to match
// MetadataItem::value. An empty value skips copy() and stays an empty array.
QByteArray valueBytes(const Exiv2::Exifdatum& datum)
{
    QByteArray bytes(qsizetype(datum.size()), '\0');
    if (!bytes.isEmpty())
        datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::bigEndian);
    return bytes;
}

// The text is cut at its first zero. If UTF-8 decoding produced a replacement character, the same
// bytes are read as Latin-1 instead, so a lone 0xE9 byte becomes é.
QString asciiText(const QByteArray& bytes)
{
    QByteArray text = bytes;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    const QString utf8 = QString::fromUtf8(text);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(text) : utf8;
}

MetadataItems listItems(const Exiv2::ExifData& exif)
{
    QList<MetadataItem> texts;
    QList<MetadataItem> tags;
    for (const Exiv2::Exifdatum& datum : exif) {
        const QByteArray directory = directoryCode(datum.groupName());
        const auto tag = quint16(datum.tag());
        // Tags outside the four known directories, and directory pointers, never become items.
        if (directory.isEmpty() || isPointer(tag))
            continue;
        MetadataItem item;
        item.tag = tag;
        item.exifType = quint16(datum.typeId());
        item.value = valueBytes(datum);
        if (item.exifType == Exiv2::asciiString)
            item.text = asciiText(item.value);
        const QByteArray text = directory == "im" ? textType(tag) : QByteArray();
        if (!text.isEmpty()) {
            item.type = text;
            texts.append(item);
            continue;
        }
        item.type = directory;
        // The type is the directory code plus the tag number, high byte first. For example, "ex"
        // and tag 0x9003 give the four bytes 'e', 'x', 0x90, 0x03.
        item.type.append(char(tag >> 8)).append(char(tag & 0xff));
        tags.append(item);
    }
    // The four text items lead, in a fixed order, as a camera's own listing does.
    static const QByteArray order[] = {"\xa9" "mak", "\xa9" "mod", "\xa9" "swr", "\xa9" "day"};
    // Each of the four text types is emitted in turn. A type found twice keeps both items in their
    // original order.
    QList<MetadataItem> items;
    for (const QByteArray& type : order) {
        for (const MetadataItem& item : texts) {
            if (item.type == type)
                items.append(item);
        }
    }
    // The EXIF tag items follow in the order Exiv2 listed them.
    items.append(tags);
    return MetadataItems(items);
}

// Main-directory tags travel unless they are structural or pointers. Photo, GPS and
// interoperability tags travel unless they are pointers. Maker-note groups travel, and every other
// group is dropped.
bool travels(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    if (group == "Image")
        return !structuralTags().contains(quint16(datum.tag())) && !isPointer(quint16(datum.tag()));
    if (group == "Photo" || group == "GPSInfo" || group == "Iop")
        return !isPointer(quint16(datum.tag()));
    return Exiv2::ExifTags::isMakerGroup(group);
}

QByteArray exifBlockOf(const Exiv2::ExifData& exif, Exiv2::ByteOrder order)
{
    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum& datum : exif) {
        if (travels(datum))
            kept.add(datum);
    }
    if (kept.empty())
        return QByteArray();
    Exiv2::Blob blob;
    // The source byte order is kept. When Exiv2 knows none, little-endian is used.
    Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, kept);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

// `raw`: the IPTC datasets as the file holds them, where they can be had (see IptcTimes.h).
QByteArray iptcBlockOf(const Exiv2::IptcData& iptc, const QByteArray& raw)
{
    if (iptc.empty())
        return QByteArray();
    // keepStatedIptcTimes works on a copy, so the image's own IPTC data stays as it was read.
    Exiv2::IptcData stated = iptc;
    keepStatedIptcTimes(stated, raw);
    const Exiv2::DataBuf block = Exiv2::IptcParser::encode(stated);
    return QByteArray(reinterpret_cast<const char*>(block.pData_), qsizetype(block.size_));
}

double roundedToTenth(double value)
{
    // Rounds to a tenth. For example, 299.96 becomes round(2999.6) / 10 = 300.0.
    return std::round(value * 10.0) / 10.0;
}

std::optional<double> resolutionTag(const Exiv2::ExifData& exif, const char* key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->count() < 1)
        return std::nullopt;
    const Exiv2::Rational value = found->toRational(0);
    // A zero or negative numerator or denominator says nothing, so it gives none. After this
    // check, the casts to quint32 cannot wrap.
    if (value.first <= 0 || value.second <= 0)
        return std::nullopt;
    double perUnit = double(quint32(value.first)) / double(quint32(value.second));
    long unit = 2; // inches when not given
    const auto unitTag = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    if (unitTag != exif.end() && unitTag->count() > 0)
        unit = unitTag->toLong(0);
    // Unit 3 is centimetres, so the value is converted to inches: 118.11 per centimetre × 2.54
    // rounds to 300.0. Unit 1 (no unit) and any other value give none.
    if (unit == 3)
        perUnit *= 2.54;
    else if (unit != 2)
        return std::nullopt; // no absolute unit
    return roundedToTenth(perUnit);
}

// The XMP toolkit is shared by every thread that reads or writes pictures; Exiv2 takes this
// lock around each of its calls into it.
void lockXmp(void* lock, bool locking)
{
    // Exiv2 hands back the pointer given to XmpParser::initialize. A recursive mutex lets the same
    // thread take the lock again without deadlocking.
    auto* mutex = static_cast<std::recursive_mutex*>(lock);
    if (locking)
        mutex->lock();
    else
        mutex->unlock();
}

// The extended part of a JPEG's XMP: the extension segments named `guid`, put together by
// their offsets. Empty when a part is missing or the whole is not what its name (its MD5) says.
QByteArray extendedXmpOf(Exiv2::BasicIo& io, const QByteArray& guid)
{
    // The explicit length of 35 keeps the closing zero as part of the header.
    static const QByteArray header("http://ns.adobe.com/xmp/extension/\0", 35);
    if (io.open() != 0)
        return {};
    std::map<quint32, QByteArray> parts;
    quint32 total = 0;
    // The walk starts at 2, just past the start-of-image marker. It stops at any byte that is not
    // 0xFF, at the start of the scan (0xDA), at the end of the image (0xD9), or at a seek or read
    // failure.
    for (long at = 2;;) {
        Exiv2::byte marker[4];
        if (io.seek(at, Exiv2::BasicIo::beg) != 0 || io.read(marker, 4) != 4 || marker[0] != 0xff || marker[1] == 0xda
            || marker[1] == 0xd9)
            break;
        const long length = (long(marker[2]) << 8) | marker[3];
        // Only APP1 segments longer than the header plus 40 bytes are read: a 32-byte name, a
        // 4-byte full length and a 4-byte offset. The segment length counts its own two bytes,
        // hence length - 2.
        if (marker[1] == 0xe1 && length - 2 > header.size() + 40) {
            QByteArray body(length - 2, Qt::Uninitialized);
            if (io.read(reinterpret_cast<Exiv2::byte*>(body.data()), long(body.size())) != long(body.size()))
                break;
            if (body.startsWith(header) && body.mid(header.size(), 32) == guid) {
                total = qFromBigEndian<quint32>(body.constData() + header.size() + 32);
                // The map is keyed by offset, so the parts come out in ascending order. A repeated
                // offset keeps only its last segment.
                parts[qFromBigEndian<quint32>(body.constData() + header.size() + 36)] = body.mid(header.size() + 40);
            }
        }
        // The next segment begins after the 2 marker bytes and `length` more bytes.
        at += 2 + length;
    }
    io.close();
    QByteArray whole;
    // The parts must follow on from offset 0 with no gap or overlap. For example, offsets 0 (65000
    // bytes) and 65000 join up, while 0 and 70000 give empty.
    for (const auto& [offset, part] : parts) {
        if (offset != quint32(whole.size()))
            return {};
        whole += part;
    }
    // The name is compared with the whole part's MD5 as upper-case hex.
    if (quint32(whole.size()) != total || QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex().toUpper() != guid)
        return {};
    return whole;
}

// A JPEG's XMP whole: its standard packet with the extended part it names put back in.
QByteArray xmpPacketOf(Exiv2::Image& image)
{
    const QByteArray standard = QByteArray::fromStdString(image.xmpPacket());
    const Exiv2::XmpData& data = image.xmpData();
    const auto named = data.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP"));
    // A file that is not a JPEG, or a packet that names no extension, keeps the standard packet
    // unchanged.
    if (image.imageType() != Exiv2::ImageType::jpeg || named == data.end())
        return standard;
    const QByteArray extended = extendedXmpOf(image.io(), QByteArray::fromStdString(named->toString()));
    Exiv2::XmpData rest;
    if (extended.isEmpty() || Exiv2::XmpParser::decode(rest, extended.toStdString()) != 0)
        return standard;
    Exiv2::XmpData whole = data;
    // The note is removed because the part it points to is now merged in.
    whole.erase(whole.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP")));
    for (const Exiv2::Xmpdatum& datum : rest)
        whole.add(datum);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, whole) != 0)
        return standard;
    return QByteArray::fromStdString(packet);
}

// The IPTC datasets as a JPEG's Photoshop block or a TIFF's IPTC tag holds them; empty for
// any other file.
QByteArray rawIptcOf(Exiv2::Image& image, QIODevice* file)
{
    // For a JPEG that has an open file, the first IPTC resource in its Photoshop segments is used.
    // A JPEG with no file falls through to the TIFF tag below.
    if (image.imageType() == Exiv2::ImageType::jpeg && file) {
        for (const auto& resource : PictureHeaders::imageResources(PictureHeaders::jpegImageResources(*file))) {
            if (resource.id == PictureHeaders::kIptcResource)
                return resource.data;
        }
        return QByteArray();
    }
    const Exiv2::ExifData& exif = image.exifData();
    const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.IPTCNAA"));
    if (tag == exif.end() || tag->size() <= 0)
        return QByteArray();
    QByteArray raw(qsizetype(tag->size()), '\0');
    tag->copy(reinterpret_cast<Exiv2::byte*>(raw.data()), Exiv2::bigEndian);
    return raw;
}

// readMetadata may throw; read() and readBytes() catch this. parsed is set only after readMetadata
// has returned.
MetadataReader::Result readImage(Exiv2::Image& image, QIODevice* file = nullptr)
{
    MetadataReader::Result result;
    image.readMetadata();
    result.parsed = true;
    const Exiv2::ExifData& exif = image.exifData();
    result.items = listItems(exif);
    result.exifBlock = exifBlockOf(exif, image.byteOrder());
    if (image.iccProfileDefined()) {
        const Exiv2::DataBuf* icc = image.iccProfile();
        result.iccProfile = QByteArray(reinterpret_cast<const char*>(icc->pData_), qsizetype(icc->size_));
    }
    if (!image.iptcData().empty())
        result.iptcBlock = iptcBlockOf(image.iptcData(), rawIptcOf(image, file));
    if (!image.xmpPacket().empty())
        result.xmpPacket = xmpPacketOf(image);
    result.xResolution = resolutionTag(exif, "Exif.Image.XResolution");
    result.yResolution = resolutionTag(exif, "Exif.Image.YResolution");
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // The orientation stays 1 when the tag is absent or has no values. Its value is not
    // range-checked.
    if (orientation != exif.end() && orientation->count() > 0)
        result.orientation = int(orientation->toLong(0));
    return result;
}

} // namespace

void MetadataReader::initializeExiv2()
{
    static std::once_flag once;
    // call_once runs the lambda once for the whole process, even when threads race. The mutex is
    // static, so it outlives every Exiv2 call that uses it.
    std::call_once(once, [] {
        // Damaged files are common; their complaints are not the user's business.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        static std::recursive_mutex xmpLock;
        Exiv2::XmpParser::initialize(lockXmp, &xmpLock);
        // Where a JPEG's XMP says that the rest of it lies in extension segments.
        Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
    });
}

namespace {

MetadataReader::ReadWatch& readWatch()
{
    // One process-wide watch. setReadWatch replaces it, and read() calls it when it is not empty.
    static MetadataReader::ReadWatch installed;
    return installed;
}

} // namespace

void MetadataReader::setReadWatch(ReadWatch watch)
{
    readWatch() = std::move(watch);
}

MetadataReader::Result MetadataReader::read(const QString& path)
{
    // The watch sees every path, including those that fail to open afterwards.
    if (const ReadWatch& watch = readWatch())
        watch(path);
    QFile file;
    if (!PictureSniffer::openRegularFile(file, path))
        return Result();
    // The file was opened only to check it. Exiv2 opens the path itself.
    file.close();
    initializeExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return Result();
        QFile raw;
        // A second handle lets rawIptcOf walk a JPEG's segments. If it cannot be opened, rawIptcOf
        // gets null and looks for the IPTC tag instead.
        return readImage(*image, PictureSniffer::openRegularFile(raw, path) ? &raw : nullptr);
    } catch (...) {
        return Result();
    }
}

MetadataReader::Result MetadataReader::readBytes(const QByteArray& bytes)
{
    // Empty bytes give an empty Result without calling Exiv2.
    if (bytes.isEmpty())
        return Result();
    initializeExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        if (!image.get())
            return Result();
        // QBuffer needs a non-const array, so a local copy is wrapped. It lives on the stack until
        // readImage returns.
        QByteArray held = bytes;
        QBuffer raw(&held);
        raw.open(QIODevice::ReadOnly);
        return readImage(*image, &raw);
    } catch (...) {
        return Result();
    }
}

} // namespace kelvara
