#include "platform/export/MetadataWriter.h"

#include "platform/export/ProfileChunks.h"
#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/IptcTimes.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureHeaders.h"

#include <QBuffer>
#include <QSet>

#include <QCryptographicHash>
#include <QtEndian>
#include <QtGlobal>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace kelvara::MetadataWriter {

namespace {

void quietExiv2()
{
    // Exiv2 reports recoverable oddities of a file on stderr; our callers get answers instead.
    MetadataReader::initializeExiv2();
}

QByteArray withoutSegmentPrefix(const QByteArray& exif)
{
    static const QByteArray prefix("Exif\0\0", 6);
    return exif.startsWith(prefix) ? exif.mid(prefix.size()) : exif;
}

// A block Exiv2 cannot read is left out rather than costing the picture its file.
bool decodeExif(const QByteArray& exif, Exiv2::ExifData& data, Exiv2::ByteOrder& order)
{
    const QByteArray tiff = withoutSegmentPrefix(exif);
    if (tiff.size() < 8)
        return false;
    try {
        order = Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                                          uint32_t(tiff.size()));
    } catch (const std::exception&) {
        data.clear();
        return false;
    }
    return order != Exiv2::invalidByteOrder;
}

Exiv2::URational rational(double value)
{
    const double whole = std::round(value);
    if (std::abs(value - whole) < 1e-9)
        return {uint32_t(whole), 1};
    return {uint32_t(std::lround(value * 1000)), 1000};
}

// The colour-space tags say what the written pixels are: their file's profile, none for sRGB.
void renewColorSpace(Exiv2::ExifData& data, const QByteArray& pixelProfile)
{
    const ColorRule::ExifSpace space = ColorRule::exifSpaceOf(pixelProfile);
    data["Exif.Photo.ColorSpace"] = uint16_t(space == ColorRule::ExifSpace::Srgb ? 1 : 0xFFFF);
    const auto interop = data.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
    if (interop == data.end())
        return;
    if (space == ColorRule::ExifSpace::Other)
        data.erase(interop);
    else
        data["Exif.Iop.InteroperabilityIndex"] = space == ColorRule::ExifSpace::Srgb ? "R98" : "R03";
}

void renew(Exiv2::ExifData& data, QSize pixelSize, double horizontalDpi, double verticalDpi,
           const QByteArray& pixelProfile)
{
    renewColorSpace(data, pixelProfile);
    data["Exif.Image.Orientation"] = uint16_t(1);
    data["Exif.Photo.PixelXDimension"] = uint32_t(pixelSize.width());
    data["Exif.Photo.PixelYDimension"] = uint32_t(pixelSize.height());
    // These describe the strips of an uncompressed original, not the file written now.
    for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"}) {
        const auto it = data.findKey(Exiv2::ExifKey(key));
        if (it != data.end())
            data.erase(it);
    }
    if (horizontalDpi > 0 && verticalDpi > 0) {
        data["Exif.Image.XResolution"] = rational(horizontalDpi);
        data["Exif.Image.YResolution"] = rational(verticalDpi);
        data["Exif.Image.ResolutionUnit"] = uint16_t(2); // inches
    }
    Exiv2::ExifThumb(data).erase();
}

// The block renewed for the picture written now, as a TIFF structure; empty when it cannot
// be read or written.
QByteArray renewedExifBlock(const QByteArray& exif, QSize pixelSize, double horizontalDpi, double verticalDpi,
                            const QByteArray& pixelProfile)
{
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!decodeExif(exif, data, order))
        return {};
    try {
        renew(data, pixelSize, horizontalDpi, verticalDpi, pixelProfile);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, data);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray bytesOf(Exiv2::BasicIo& io)
{
    if (io.open() != 0)
        return {};
    QByteArray out(qsizetype(io.size()), Qt::Uninitialized);
    io.seek(0, Exiv2::BasicIo::beg);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), long(out.size()));
    io.close();
    return read == long(out.size()) ? out : QByteArray();
}

} // namespace

namespace {

// Exiv2 writes an iCCP chunk without the name PNG requires, which libpng then ignores, and
// puts no profile into a Photoshop file: those two get theirs from ProfileChunks.
bool profileByExiv2(ExportFormat format)
{
    return format != ExportFormat::Png && format != ExportFormat::Photoshop;
}

void setIfPresent(Exiv2::XmpData& data, const char* key, const std::string& value)
{
    if (data.findKey(Exiv2::XmpKey(key)) != data.end())
        data[key] = value;
}

void eraseIfPresent(Exiv2::XmpData& data, const char* key)
{
    const auto it = data.findKey(Exiv2::XmpKey(key));
    if (it != data.end())
        data.erase(it);
}

// The packet's colour-space properties say what the EXIF written beside it says of the pixels
// (see renewColorSpace), and the profile's name is the one of the profile embedded now: a
// packet carried from an Adobe RGB original would otherwise contradict a file of sRGB pixels.
void renewXmpColorSpace(Exiv2::XmpData& data, const QByteArray& pixelProfile)
{
    const ColorRule::ExifSpace space = ColorRule::exifSpaceOf(pixelProfile);
    setIfPresent(data, "Xmp.exif.ColorSpace", space == ColorRule::ExifSpace::Srgb ? "1" : "65535");
    // Newer writers keep the interoperability index in the CIPA namespace, older ones in exif.
    for (const char* key : {"Xmp.exifEX.InteroperabilityIndex", "Xmp.exif.InteroperabilityIndex"}) {
        if (space == ColorRule::ExifSpace::Other)
            eraseIfPresent(data, key);
        else
            setIfPresent(data, key, space == ColorRule::ExifSpace::Srgb ? "R98" : "R03");
    }
    const QString name = pixelProfile.isEmpty() ? QString() : ColorProfile::fromBytes(pixelProfile).name();
    if (name.isEmpty())
        eraseIfPresent(data, "Xmp.photoshop.ICCProfile");
    else
        setIfPresent(data, "Xmp.photoshop.ICCProfile", name.toStdString());
}

// XMP that says how the old file was stored or turned would contradict the new one.
void renewXmp(Exiv2::XmpData& data, QSize pixelSize, const QByteArray& pixelProfile)
{
    renewXmpColorSpace(data, pixelProfile);
    for (const char* key : {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength", "Xmp.xmp.Thumbnails"})
        eraseIfPresent(data, key);
    setIfPresent(data, "Xmp.tiff.Orientation", "1");
    if (data.findKey(Exiv2::XmpKey("Xmp.exif.PixelXDimension")) != data.end()) {
        data["Xmp.exif.PixelXDimension"] = std::to_string(pixelSize.width());
        data["Xmp.exif.PixelYDimension"] = std::to_string(pixelSize.height());
    }
}

// The packet read and renewed for the picture written now; false when it cannot be read.
bool renewedXmp(const QByteArray& xmp, QSize pixelSize, const QByteArray& pixelProfile, Exiv2::XmpData& data)
{
    if (Exiv2::XmpParser::decode(data, xmp.toStdString()) != 0 || data.empty())
        return false;
    renewXmp(data, pixelSize, pixelProfile);
    return true;
}

// One JPEG segment holds 64 KiB: the XMP packet's header and the room Exiv2 adds around the
// packet come off that.
constexpr qsizetype kStandardXmpRoom = 60000;
constexpr qsizetype kExtensionNameRoom = 200;
// The part of the packet each extension segment carries, as other writers cut it.
constexpr qsizetype kExtensionChunk = 65400;
const QByteArray kStandardXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray kExtensionHeader("http://ns.adobe.com/xmp/extension/\0", 35);

QByteArray packetOf(const Exiv2::XmpData& data)
{
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, data, Exiv2::XmpParser::useCompactFormat) != 0)
        return {};
    return QByteArray::fromStdString(packet);
}

// A top-level property and everything under it (an array's items, a structure's fields).
std::string propertyOf(const std::string& key)
{
    const auto end = key.find_first_of("[/", key.find('.', 4) + 1);
    return end == std::string::npos ? key : key.substr(0, end);
}

// An XMP too big for one JPEG segment, split as the XMP standard does: the largest properties
// move to an extended packet, carried in extension segments after the standard one, which
// names it by the MD5 of its bytes. Answers the extended packet and its name; `standard`
// keeps the rest.
struct ExtendedXmp {
    QByteArray packet;
    QByteArray guid;
};
std::optional<ExtendedXmp> splitForJpeg(Exiv2::XmpData& standard)
{
    if (packetOf(standard).size() <= kStandardXmpRoom)
        return std::nullopt;
    std::map<std::string, qsizetype> sizes;
    for (const Exiv2::Xmpdatum& datum : standard)
        sizes[propertyOf(datum.key())] += qsizetype(datum.key().size() + datum.size());
    std::vector<std::pair<qsizetype, std::string>> largestFirst;
    for (const auto& [property, size] : sizes)
        largestFirst.emplace_back(size, property);
    std::sort(largestFirst.rbegin(), largestFirst.rend());

    Exiv2::XmpData extended;
    for (const auto& [size, property] : largestFirst) {
        for (auto it = standard.begin(); it != standard.end();) {
            if (propertyOf(it->key()) == property) {
                extended.add(*it);
                it = standard.erase(it);
            } else {
                ++it;
            }
        }
        // Room is left for the property that names the extended packet.
        if (packetOf(standard).size() + kExtensionNameRoom <= kStandardXmpRoom)
            break;
    }
    ExtendedXmp out;
    out.packet = packetOf(extended);
    if (out.packet.isEmpty())
        return std::nullopt;
    out.guid = QCryptographicHash::hash(out.packet, QCryptographicHash::Md5).toHex().toUpper();
    standard["Xmp.xmpNote.HasExtendedXMP"] = out.guid.toStdString();
    return out;
}

// The JPEG with the extension segments of `extended` right after its standard XMP segment;
// none when it has no such segment.
std::optional<QByteArray> withExtensionSegments(const QByteArray& jpeg, const ExtendedXmp& extended)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (quint8(jpeg[at]) != 0xff)
            return std::nullopt;
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xda || marker == 0xd9)
            return std::nullopt;
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        const qsizetype next = at + 2 + length;
        if (marker != 0xe1 || jpeg.mid(at + 4, kStandardXmpHeader.size()) != kStandardXmpHeader) {
            at = next;
            continue;
        }
        QByteArray segments;
        const auto total = quint32(extended.packet.size());
        for (quint32 offset = 0; offset < total; offset += quint32(kExtensionChunk)) {
            const QByteArray chunk = extended.packet.mid(offset, kExtensionChunk);
            QByteArray segment("\xff\xe1", 2);
            segment.resize(4);
            qToBigEndian(quint16(2 + kExtensionHeader.size() + 32 + 8 + chunk.size()), segment.data() + 2);
            segment += kExtensionHeader + extended.guid;
            char numbers[8];
            qToBigEndian(total, numbers);
            qToBigEndian(offset, numbers + 4);
            segment += QByteArray(numbers, 8) + chunk;
            segments += segment;
        }
        return jpeg.left(next) + segments + jpeg.mid(next);
    }
    return std::nullopt;
}

QByteArray imageResource(quint16 id, const QByteArray& data)
{
    char head[10] = {'8', 'B', 'I', 'M', 0, 0, 0, 0, 0, 0}; // no name: its length byte padded to even
    qToBigEndian(id, head + 4);
    char size[4];
    qToBigEndian(quint32(data.size()), size);
    QByteArray resource = QByteArray(head, 8) + QByteArray(size, 4) + data;
    if (data.size() % 2)
        resource += '\0';
    return resource;
}

// The JPEG with one Photoshop block, made of the source's resources and the IPTC Exiv2 wrote,
// where Exiv2 put its own (else after the leading APPn segments), split over as many APP13
// segments as it needs.
QByteArray jpegWithImageResources(const QByteArray& jpeg, const QByteArray& source)
{
    static const QByteArray name("Photoshop 3.0\0", 14);
    QBuffer written;
    written.setData(jpeg);
    written.open(QIODevice::ReadOnly);
    QByteArray iptc;
    for (const auto& resource : PictureHeaders::imageResources(PictureHeaders::jpegImageResources(written))) {
        if (resource.id == PictureHeaders::kIptcResource) {
            iptc = resource.data;
            break;
        }
    }
    const QByteArray block = imageResourcesWith(source, iptc);
    QByteArray segments;
    constexpr qsizetype chunk = 0xffff - 2 - 14;
    for (qsizetype at = 0; at < block.size(); at += chunk) {
        const QByteArray contents = name + block.mid(at, chunk);
        char head[4] = {char(0xff), char(0xed), 0, 0};
        qToBigEndian(quint16(contents.size() + 2), head + 2);
        segments += QByteArray(head, 4) + contents;
    }
    QByteArray out = jpeg.left(2);
    qsizetype at = 2;
    qsizetype place = -1;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (!((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe))
            break;
        const qsizetype next = at + 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        if (next > jpeg.size())
            return jpeg;
        if (marker == 0xed && jpeg.mid(at + 4, name.size()) == name) {
            if (place < 0)
                place = out.size();
        } else {
            out += jpeg.mid(at, next - at);
        }
        at = next;
    }
    const qsizetype leading = out.size();
    out += jpeg.mid(at);
    return out.insert(place < 0 ? leading : place, segments);
}

// The Photoshop file with the source's resources after its own; a resource of an id the file
// holds already (the resolution, profile and metadata it was written with) stays the file's.
QByteArray psdWithImageResources(const QByteArray& psd, const QByteArray& source)
{
    const auto section = ProfileChunks::psdResourceSection(psd);
    if (!section)
        return psd;
    const QByteArray own = psd.mid(section->first, section->second - section->first);
    QSet<quint16> held;
    QByteArray iptc;
    for (const auto& resource : PictureHeaders::imageResources(own)) {
        held.insert(resource.id);
        if (resource.id == PictureHeaders::kIptcResource)
            iptc = resource.data;
    }
    QByteArray resources = own;
    for (const auto& resource : PictureHeaders::imageResources(imageResourcesWith(source, iptc))) {
        if (!held.contains(resource.id))
            resources += resource.whole;
    }
    char length[4];
    qToBigEndian(quint32(resources.size()), length);
    return psd.left(section->first - 4) + QByteArray(length, 4) + resources + psd.mid(section->second);
}

std::optional<QByteArray> insertWithExiv2(const QByteArray& encoded, const Carried& carried, QSize pixelSize,
                                          double horizontalDpi, double verticalDpi, const QByteArray& pixelProfile,
                                          bool jpeg = false)
{
    if (carried.iccProfile.isEmpty() && carried.exif.isEmpty() && carried.iptc.isEmpty() && carried.xmp.isEmpty())
        return encoded;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                               long(encoded.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        if (!carried.exif.isEmpty()) {
            Exiv2::ExifData data;
            Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
            if (decodeExif(carried.exif, data, order)) {
                renew(data, pixelSize, horizontalDpi, verticalDpi, pixelProfile);
                image->setExifData(data);
            }
        }
        if (!carried.iptc.isEmpty()) {
            Exiv2::IptcData data;
            if (Exiv2::IptcParser::decode(data, reinterpret_cast<const Exiv2::byte*>(carried.iptc.constData()),
                                          uint32_t(carried.iptc.size())) == 0) {
                keepStatedIptcTimes(data, carried.iptc);
                image->setIptcData(data);
            }
        }
        Exiv2::XmpData xmp;
        std::optional<ExtendedXmp> extended;
        if (!carried.xmp.isEmpty() && renewedXmp(carried.xmp, pixelSize, pixelProfile, xmp)) {
            if (jpeg)
                extended = splitForJpeg(xmp);
            image->setXmpData(xmp);
        }
        if (!carried.iccProfile.isEmpty()) {
            Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(carried.iccProfile.constData()),
                                   long(carried.iccProfile.size()));
            // The bytes are carried as the source file had them.
            image->setIccProfile(profile, false);
        }
        image->writeMetadata();
        QByteArray out = bytesOf(image->io());
        if (out.isEmpty())
            return std::nullopt;
        if (extended)
            return withExtensionSegments(out, *extended);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> insertMetadata(ExportFormat format, const QByteArray& encoded, const Carried& carried,
                                         QSize pixelSize, double horizontalDpi, double verticalDpi)
{
    switch (format) {
    case ExportFormat::Jpeg:
    case ExportFormat::Jpeg2000:
    case ExportFormat::Tiff:
    case ExportFormat::Png:
    case ExportFormat::Photoshop:
        break;
    default:
        return std::nullopt;
    }
    quietExiv2();
    const bool byExiv2 = profileByExiv2(format);
    Carried viaExiv2 = carried;
    if (!byExiv2)
        viaExiv2.iccProfile.clear();
    // Exiv2 hides a PNG's EXIF in a text chunk that other readers miss; the standard eXIf
    // chunk is written here instead.
    const bool exifChunk = format == ExportFormat::Png;
    if (exifChunk)
        viaExiv2.exif.clear();
    auto out = insertWithExiv2(encoded, viaExiv2, pixelSize, horizontalDpi, verticalDpi, carried.iccProfile,
                               format == ExportFormat::Jpeg);
    // Tags that Exiv2 reads but cannot write again cost the file its tags, not its pixels.
    if (!out && !(viaExiv2.exif.isEmpty() && viaExiv2.iptc.isEmpty() && viaExiv2.xmp.isEmpty())) {
        Carried profileOnly;
        profileOnly.iccProfile = viaExiv2.iccProfile;
        out = insertWithExiv2(encoded, profileOnly, pixelSize, horizontalDpi, verticalDpi, carried.iccProfile);
    }
    if (out && exifChunk && !carried.exif.isEmpty()) {
        const QByteArray block =
            renewedExifBlock(carried.exif, pixelSize, horizontalDpi, verticalDpi, carried.iccProfile);
        if (!block.isEmpty())
            out = ProfileChunks::pngWithExif(*out, block);
    }
    if (!out || byExiv2 || carried.iccProfile.isEmpty())
        return out;
    return format == ExportFormat::Png ? ProfileChunks::pngWithIccProfile(*out, carried.iccProfile)
                                       : ProfileChunks::psdWithIccProfile(*out, carried.iccProfile);
}

} // namespace

QByteArray imageResourcesWith(const QByteArray& source, const QByteArray& iptc)
{
    QByteArray block;
    bool iptcPlaced = false;
    // IPTC the library could not read there was never written again: it stays the source's.
    const bool sourcesIptc = iptc.isEmpty() && PictureHeaders::holdsUnreadIptc(source);
    for (const auto& resource : PictureHeaders::imageResources(source)) {
        if (resource.id == PictureHeaders::kIptcResource) {
            if (sourcesIptc)
                block += resource.whole;
            else if (!iptcPlaced && !iptc.isEmpty())
                block += imageResource(resource.id, iptc);
            iptcPlaced = true;
        } else if (resource.id == PictureHeaders::kIptcDigestResource) {
            if (sourcesIptc)
                block += resource.whole;
            else if (!iptc.isEmpty())
                block += imageResource(resource.id, QCryptographicHash::hash(iptc, QCryptographicHash::Md5));
        } else if (resource.id != PictureHeaders::kProfileResource) {
            // The profile goes in the file's own place, true of the colours as written.
            block += resource.whole;
        }
    }
    if (!iptcPlaced && !iptc.isEmpty())
        block += imageResource(PictureHeaders::kIptcResource, iptc);
    return block;
}

std::optional<QByteArray> insert(ExportFormat format, const QByteArray& encoded, const Carried& carried,
                                 QSize pixelSize, double horizontalDpi, double verticalDpi)
{
    auto out = insertMetadata(format, encoded, carried, pixelSize, horizontalDpi, verticalDpi);
    if (!out || carried.imageResources.isEmpty())
        return out;
    if (format == ExportFormat::Jpeg)
        return jpegWithImageResources(*out, carried.imageResources);
    if (format == ExportFormat::Photoshop)
        return psdWithImageResources(*out, carried.imageResources);
    return out;
}

namespace {

std::optional<TiffField::Directory> tiffDirectoryOf(const std::string& group)
{
    if (group == "Image")
        return TiffField::Directory::Image;
    if (group == "Photo")
        return TiffField::Directory::Photo;
    if (group == "GPSInfo")
        return TiffField::Directory::Gps;
    if (group == "Iop")
        return TiffField::Directory::Interoperability;
    return std::nullopt;
}

bool isByteType(Exiv2::TypeId type)
{
    return type == Exiv2::asciiString || type == Exiv2::unsignedByte || type == Exiv2::signedByte
        || type == Exiv2::undefined;
}

// A rational as its quotient; none for a zero denominator, which no writer can carry.
template <typename Value>
bool quotients(const Exiv2::Value& value, std::vector<double>& numbers)
{
    const auto* rationals = dynamic_cast<const Value*>(&value);
    if (!rationals)
        return false;
    for (const auto& r : rationals->value_) {
        if (r.second == 0)
            return false;
        numbers.push_back(double(r.first) / double(r.second));
    }
    return true;
}

std::optional<TiffField> tiffFieldOf(const Exiv2::Exifdatum& datum, Exiv2::ByteOrder order)
{
    const auto directory = tiffDirectoryOf(datum.groupName());
    if (!directory || datum.count() == 0)
        return std::nullopt;
    const Exiv2::TypeId type = datum.typeId();
    TiffField field{*directory, datum.tag(), quint16(type), {}, {}};
    if (isByteType(type)) {
        field.bytes = QByteArray(qsizetype(datum.size()), Qt::Uninitialized);
        datum.copy(reinterpret_cast<Exiv2::byte*>(field.bytes.data()), order);
        if (type == Exiv2::asciiString)
            field.bytes = field.bytes.left(field.bytes.indexOf('\0') < 0 ? field.bytes.size() : field.bytes.indexOf('\0'));
        return field;
    }
    if (type == Exiv2::unsignedRational)
        return quotients<Exiv2::URationalValue>(datum.value(), field.numbers) ? std::optional(field) : std::nullopt;
    if (type == Exiv2::signedRational)
        return quotients<Exiv2::RationalValue>(datum.value(), field.numbers) ? std::optional(field) : std::nullopt;
    for (long i = 0; i < long(datum.count()); ++i) {
        if (type == Exiv2::tiffFloat || type == Exiv2::tiffDouble)
            field.numbers.push_back(datum.value().toFloat(i));
        else
            field.numbers.push_back(double(datum.value().toLong(i)));
    }
    return field;
}

constexpr quint16 kMakerNoteTag = 0x927c;

template <typename Number>
Number numberAt(const QByteArray& bytes, qsizetype at, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<Number>(bytes.constData() + at) : qFromLittleEndian<Number>(bytes.constData() + at);
}

// The offset a LONG field of the block's first directory holds; 0 without one.
quint32 firstDirectoryPointer(const QByteArray& block, bool bigEndian, quint16 tag)
{
    if (block.size() < 8)
        return 0;
    const quint32 directory = numberAt<quint32>(block, 4, bigEndian);
    if (directory < 8 || qint64(directory) + 2 > block.size())
        return 0;
    const int count = numberAt<quint16>(block, directory, bigEndian);
    for (int i = 0; i < count; ++i) {
        const qint64 entry = qint64(directory) + 2 + qint64(i) * 12;
        if (entry + 12 > block.size())
            return 0;
        if (numberAt<quint16>(block, entry, bigEndian) == tag && numberAt<quint16>(block, entry + 2, bigEndian) == 4)
            return numberAt<quint32>(block, entry + 8, bigEndian);
    }
    return 0;
}

// The block Exiv2 writes of the whole EXIF, with the maker note rewritten for where it lies in
// it, and where its directories are. The image directory's fields of `tags.exif` stand in for
// the block's own, which nothing points to in the written file.
void setExifBlock(TiffTags& tags, const Exiv2::ExifData& exif, Exiv2::ByteOrder order)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    QByteArray block(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    const bool bigEndian = order == Exiv2::bigEndian;
    const quint32 exifAt = firstDirectoryPointer(block, bigEndian, 0x8769);
    const quint32 gpsAt = firstDirectoryPointer(block, bigEndian, 0x8825);
    if ((exifAt == 0 && gpsAt == 0) || exifAt >= quint32(block.size()) || gpsAt >= quint32(block.size()))
        return;
    tags.exifBlock = std::move(block);
    tags.exifBlockBigEndian = bigEndian;
    tags.exifDirectoryAt = exifAt;
    tags.gpsDirectoryAt = gpsAt;
}

} // namespace

TiffTags tiffTags(const Carried& carried, QSize pixelSize, double horizontalDpi, double verticalDpi)
{
    quietExiv2();
    TiffTags tags;
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    if (!carried.exif.isEmpty() && decodeExif(carried.exif, exif, order)) {
        try {
            renew(exif, pixelSize, horizontalDpi, verticalDpi, carried.iccProfile);
            for (const Exiv2::Exifdatum& datum : exif) {
                if (datum.groupName() == "Photo" && datum.tag() == kMakerNoteTag)
                    continue;
                if (auto field = tiffFieldOf(datum, order))
                    tags.exif.push_back(std::move(*field));
            }
            setExifBlock(tags, exif, order);
        } catch (const std::exception&) {
            tags.exif.clear();
            tags.exifBlock.clear();
        }
    }
    if (!carried.iptc.isEmpty()) {
        Exiv2::IptcData data;
        if (Exiv2::IptcParser::decode(data, reinterpret_cast<const Exiv2::byte*>(carried.iptc.constData()),
                                      uint32_t(carried.iptc.size())) == 0 && !data.empty()) {
            keepStatedIptcTimes(data, carried.iptc);
            const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(data);
            tags.iptc = QByteArray(reinterpret_cast<const char*>(encoded.pData_), qsizetype(encoded.size_));
        }
    }
    if (!carried.imageResources.isEmpty())
        tags.imageResources = imageResourcesWith(carried.imageResources, tags.iptc);
    Exiv2::XmpData xmp;
    std::string packet;
    if (!carried.xmp.isEmpty() && renewedXmp(carried.xmp, pixelSize, carried.iccProfile, xmp)
        && Exiv2::XmpParser::encode(packet, xmp) == 0)
        tags.xmp = QByteArray::fromStdString(packet);
    return tags;
}

std::optional<ExportFormat> insertableFormatOf(const QByteArray& encoded)
{
    quietExiv2();
    try {
        switch (Exiv2::ImageFactory::getType(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                             long(encoded.size()))) {
        case Exiv2::ImageType::jpeg:
            return ExportFormat::Jpeg;
        case Exiv2::ImageType::tiff:
            return ExportFormat::Tiff;
        case Exiv2::ImageType::png:
            return ExportFormat::Png;
        case Exiv2::ImageType::psd:
            return ExportFormat::Photoshop;
        case Exiv2::ImageType::jp2:
            return ExportFormat::Jpeg2000;
        default:
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kelvara::MetadataWriter
