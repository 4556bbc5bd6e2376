/*
 * Exercises the TIFF path of PictureExporter from start to finish. Each test builds an exporter
 * through the TiffWriting fixture and writes into a temporary home folder. It then reads the file
 * back with Exiv2, libtiff and Qt to check metadata, sample layout and pixels. The metadata tests
 * feed in a camera EXIF block, IPTC datasets, an XMP packet and an ICC profile, and expect each of
 * them renewed for the written picture. The storage tests check that the file is written under a
 * temporary name and replaces an existing file only at commit, that a failed or stopped write
 * leaves no temporary behind, and that a killed write's temporary is cleared by the next write
 * into the same folder.
 */
#include "platform/export/PictureExporter.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/runtime/AtomicFile.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <csignal>
#include <map>
#include <sys/resource.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// A camera's EXIF block: tags of the image directory, of the Exif, GPS and interoperability
// directories (one a tag libtiff's tables do not know), an orientation to be renewed and a thumbnail to be dropped.
QByteArray cameraExif()
{
    // The tags are collected in an Exiv2 map. Only a copy gets the thumbnail, and that copy is
    // encoded little-endian, so the exporter receives a complete EXIF block that includes a
    // thumbnail directory.
    Exiv2::ExifData data;
    data["Exif.Image.Make"] = "Kelvara Camera";
    data["Exif.Image.Model"] = "Model 7";
    data["Exif.Image.Artist"] = "A. Photographer";
    // The orientation is set to 6 so the written file has to renew it: the test expects 1. The
    // pixel dimensions must likewise come back as the written 60 by 40, not as 4000 by 3000.
    data["Exif.Image.Orientation"] = uint16_t(6);
    data["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    data["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    data["Exif.Image.ResolutionUnit"] = uint16_t(2);
    data["Exif.Image.Rating"] = uint16_t(4);
    data["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    data["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    data["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
    data["Exif.Photo.DateTimeOriginal"] = "2024:05:17 10:20:30";
    data["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(-2, 3);
    data["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    data["Exif.Photo.PixelXDimension"] = uint32_t(4000);
    data["Exif.Photo.PixelYDimension"] = uint32_t(3000);
    data["Exif.Photo.BodySerialNumber"] = "SN-1234";
    // The test expects this text back unchanged, so the writer must carry a tag it has no name
    // for.
    data["Exif.Photo.0xa4f0"] = "a tag only its maker knows";
    data["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
    data["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    // Three rationals are read from text. 1234/100 makes the last value 12.34, which the numeric
    // check compares within 1e-4.
    latitude.read("51/1 30/1 1234/100");
    data["Exif.GPSInfo.GPSLatitude"] = latitude;
    data["Exif.GPSInfo.GPSLongitudeRef"] = "W";
    Exiv2::URationalValue longitude;
    longitude.read("0/1 7/1 3900/100");
    data["Exif.GPSInfo.GPSLongitude"] = longitude;
    data["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(123, 1);
    data["Exif.GPSInfo.GPSDateStamp"] = "2024:05:17";
    data["Exif.Iop.InteroperabilityIndex"] = "R03";
    // This is a four-byte undefined value. Exiv2 prints such a value as decimal byte values, which
    // is why the test expects "48 49 48 48" for the bytes of "0100".
    data["Exif.Iop.InteroperabilityVersion"] = Exiv2::DataValue(reinterpret_cast<const Exiv2::byte*>("0100"), 4);
    Exiv2::ExifData withThumbnail = data;
    // The block from makeExifBlock serves only as a source of a thumbnail. It is decoded, its
    // thumbnail is copied out, and that thumbnail is set onto the camera block.
    const QByteArray thumbnailFrom = makeExifBlock(); // its thumbnail is a small JPEG
    Exiv2::ExifData thumbnailData;
    Exiv2::ExifParser::decode(thumbnailData, reinterpret_cast<const Exiv2::byte*>(thumbnailFrom.constData()),
                              uint32_t(thumbnailFrom.size()));
    const Exiv2::DataBuf thumbnail = Exiv2::ExifThumbC(thumbnailData).copy();
    Exiv2::ExifThumb(withThumbnail).setJpegThumbnail(thumbnail.pData_, thumbnail.size_);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, withThumbnail);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

// Encodes two IPTC datasets with Exiv2's IPTC encoder. The test hands the bytes to setTags and
// looks up both datasets by key in the written file.
QByteArray iptcDatasets()
{
    Exiv2::IptcData data;
    data["Iptc.Application2.Keywords"] = "kelvara-keyword";
    data["Iptc.Application2.Caption"] = "A caption of some length";
    const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(data);
    return QByteArray(reinterpret_cast<const char*>(encoded.pData_), qsizetype(encoded.size_));
}

// Serializes an XMP packet whose orientation of 6 must come back as 1, as the EXIF one does, and
// whose title is looked for in the written file.
QByteArray xmpPacket()
{
    Exiv2::XmpData data;
    data["Xmp.dc.title"] = "lang=x-default Kelvara title";
    data["Xmp.xmp.Rating"] = "4";
    data["Xmp.tiff.Orientation"] = "6";
    std::string packet;
    Exiv2::XmpParser::encode(packet, data);
    return QByteArray::fromStdString(packet);
}

// Holds what Exiv2 reads back from a written file. profile stays empty when the file defines no
// ICC profile.
struct Metadata {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    QByteArray profile;
};

// Reads the whole file into memory and lets Exiv2 detect the image type from the bytes, so the
// check does not rest on the file's extension.
Metadata metadataOf(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
    image->readMetadata();
    Metadata found{image->exifData(), image->iptcData(), image->xmpData(), {}};
    if (image->iccProfileDefined())
        found.profile = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_), image->iccProfile()->size_);
    return found;
}

// Gives "(none)" for an absent key, so a dropped tag fails the comparison with a readable value.
std::string exifText(const Exiv2::ExifData& data, const char* key)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() ? std::string("(none)") : it->toString();
}

// The values of a field as numbers, so a rational written as another fraction of the same
// value still counts as kept.
std::vector<double> exifNumbers(const Exiv2::ExifData& data, const char* key)
{
    std::vector<double> numbers;
    const auto it = data.findKey(Exiv2::ExifKey(key));
    // An absent key yields an empty vector, which the size assertion in the test then reports as a
    // count mismatch.
    for (long i = 0; it != data.end() && i < long(it->count()); ++i)
        numbers.push_back(it->toFloat(i));
    return numbers;
}

// These are the libtiff fields the storage test compares. All four keep their defaults when the
// file cannot be opened. Otherwise they are replaced by what was read, except extra.
struct Layout {
    int samples = 0;
    int photometric = -1;
    int extra = -1; // the kind of the extra sample, -1 when there is none
    int compression = -1;
};

Layout layoutOf(const QString& path)
{
    Layout layout;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return layout;
    uint16_t samples = 0, photometric = 0, compression = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    // EXTRASAMPLES yields a count and a pointer into libtiff's array. Only a single extra sample
    // is recorded, and it is read before TIFFClose.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1)
        layout.extra = extra[0];
    // A missing photometric or compression tag shows up here as 0, not -1, because the values read
    // replace the defaults wholesale.
    layout = {samples, photometric, layout.extra, compression};
    TIFFClose(tiff);
    return layout;
}

// The samples as the file holds them, read row by row with libtiff: nothing premultiplied or
// converted on the way.
QImage storedSamples(const QString& path)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return {};
    uint32_t width = 0, height = 0;
    uint16_t samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // The format is chosen so that each row read with eight-bit samples fills width × samples
    // bytes: 4 samples give RGBA8888, 3 give RGB888, and anything else gives grayscale.
    const QImage::Format format = samples == 4 ? QImage::Format_RGBA8888
                                : samples == 3 ? QImage::Format_RGB888
                                               : QImage::Format_Grayscale8;
    QImage stored(int(width), int(height), format);
    for (uint32_t y = 0; y < height; ++y) {
        // TIFFReadScanline returns 1 on success. Any failed row turns the whole result into a null
        // image, and a null image differs from every expected picture.
        if (TIFFReadScanline(tiff, stored.scanLine(int(y)), y) != 1) {
            stored = QImage();
            break;
        }
    }
    TIFFClose(tiff);
    return stored;
}

// Hidden and system entries are listed too. Only names that isTemporaryName accepts are returned,
// so an empty list means a write left nothing of itself in the folder.
QStringList leftoversIn(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isTemporaryName(QFile::encodeName(name)))
            found << name;
    }
    return found;
}

class TiffWriting : public TempHomeTest {
protected:
    // Sets up a TIFF exporter that replaces any file at path, written at the given depth. The
    // exporter is returned before any write, so a test can still add metadata, a stop flag or a
    // separate commit step.
    PictureExporter exporterFor(const QString& path, const QImage& picture, int depth = 24)
    {
        PictureExporter exporter;
        exporter.OpenExporter(ExportFormat::Tiff);
        exporter.setInputPicture(picture);
        exporter.setOutputFile(path, ExistingFile::Replace);
        exporter.setDepth(depth);
        return exporter;
    }

    QString oldFile(const QString& name)
    {
        const QString path = home.file(name);
        QFile file(path);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Tests compare against these exact bytes to show that an old file was left untouched.
        file.write("the old picture");
        return path;
    }
};

} // namespace

TEST_F(TiffWriting, EveryTagComesThroughRenewedForTheTurnedPicture)
{
    const QString path = home.file(QStringLiteral("tagged.tif"));
    // The profile's bytes must come back exactly. They are compared as hex so that a mismatch
    // prints readably.
    const QByteArray profile = makeIccProfile(true);
    PictureExporter exporter = exporterFor(path, patternPicture(60, 40));
    exporter.setColorSyncProfileData(profile);
    exporter.setExifEnabled(true);
    exporter.setMetaDataString(cameraExif());
    exporter.setTags(iptcDatasets(), xmpPacket());
    // This resolution replaces the block's 72 by 72, so XResolution is expected to read 300.
    exporter.SetResolution(300, 300);
    ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();

    const Metadata written = metadataOf(path);
    EXPECT_EQ(written.profile.toHex(), profile.toHex());
    // These tags are compared as Exiv2's text. Most are unchanged from the camera block, but the
    // orientation, the image size and the pixel dimensions must be those of the written 60 by 40
    // picture.
    const struct {
        const char* key;
        const char* text;
    } texts[] = {
        {"Exif.Image.Make", "Kelvara Camera"},
        {"Exif.Image.Model", "Model 7"},
        {"Exif.Image.Artist", "A. Photographer"},
        {"Exif.Image.Orientation", "1"},
        {"Exif.Image.Rating", "4"},
        {"Exif.Image.ImageWidth", "60"},
        {"Exif.Image.ImageLength", "40"},
        {"Exif.Photo.ISOSpeedRatings", "400"},
        {"Exif.Photo.DateTimeOriginal", "2024:05:17 10:20:30"},
        {"Exif.Photo.PixelXDimension", "60"},
        {"Exif.Photo.PixelYDimension", "40"},
        {"Exif.Photo.BodySerialNumber", "SN-1234"},
        {"Exif.Photo.0xa4f0", "a tag only its maker knows"},
        {"Exif.GPSInfo.GPSVersionID", "2 3 0 0"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLongitudeRef", "W"},
        {"Exif.GPSInfo.GPSDateStamp", "2024:05:17"},
        {"Exif.Iop.InteroperabilityIndex", "R03"},
        {"Exif.Iop.InteroperabilityVersion", "48 49 48 48"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(exifText(written.exif, t.key), t.text) << t.key;
    // Rationals are compared as values within 1e-4. A fraction written in other terms, such as
    // 14/5 for 28/10, still passes as 2.8, and -2/3 must keep its sign.
    const struct {
        const char* key;
        std::vector<double> numbers;
    } numbers[] = {
        {"Exif.Image.XResolution", {300}},
        {"Exif.Photo.ExposureTime", {1.0 / 250}},
        {"Exif.Photo.FNumber", {2.8}},
        {"Exif.Photo.ExposureBiasValue", {-2.0 / 3}},
        {"Exif.Photo.FocalLength", {50}},
        {"Exif.GPSInfo.GPSLatitude", {51, 30, 12.34}},
        {"Exif.GPSInfo.GPSLongitude", {0, 7, 39}},
        {"Exif.GPSInfo.GPSAltitude", {123}},
    };
    for (const auto& n : numbers) {
        const std::vector<double> found = exifNumbers(written.exif, n.key);
        // The counts must match before the loop indexes both vectors with the same i.
        ASSERT_EQ(found.size(), n.numbers.size()) << n.key;
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i], n.numbers[i], 1e-4) << n.key;
    }
    // The old file's thumbnail would show the picture unturned.
    EXPECT_EQ(Exiv2::ExifThumbC(written.exif).copy().size_, 0);

    const auto keyword = written.iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
    ASSERT_NE(keyword, written.iptc.end());
    EXPECT_EQ(keyword->toString(), "kelvara-keyword");
    const auto caption = written.iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
    ASSERT_NE(caption, written.iptc.end());
    EXPECT_EQ(caption->toString(), "A caption of some length");
    const auto title = written.xmp.findKey(Exiv2::XmpKey("Xmp.dc.title"));
    ASSERT_NE(title, written.xmp.end());
    EXPECT_NE(title->toString().find("Kelvara title"), std::string::npos);
    // The XMP orientation must be renewed to 1 along with the EXIF one.
    const auto xmpOrientation = written.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    ASSERT_NE(xmpOrientation, written.xmp.end());
    EXPECT_EQ(xmpOrientation->toString(), "1");

    EXPECT_EQ(largestChannelDifference(readWithQt(path), patternPicture(60, 40)), 0);
}

namespace {

// A maker note as a camera of the make writes it, with values long enough to lie outside
// their directory entries (where offsets point), put by Exiv2 onto a small camera JPEG. (A
// Canon camera's settings start with their own length in bytes.)
struct MakerCase {
    const char* make;
    std::vector<std::pair<const char*, const char*>> tags; // key, value as Exiv2 reads it
};

// Saves a gradient as JPEG at quality 90 with Qt. Exiv2 then adds the make, a long user comment
// and the maker's tags and rewrites the file, so Exiv2 lays out the maker note itself. Returns an
// empty string when Qt cannot save.
QString cameraJpeg(const QString& path, const MakerCase& maker)
{
    if (!gradientPicture(32, 24).save(path, "JPEG", 90))
        return {};
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = maker.make;
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.UserComment"] = "charset=Ascii A comment long enough to move the maker note along";
    for (const auto& [key, value] : maker.tags) {
        const Exiv2::ExifKey exifKey(key);
        // Each value is created with the type Exiv2 assigns to the key and parsed from the text,
        // so one string can yield an ASCII, short or byte-array field.
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(exifKey.defaultTypeId());
        v->read(value);
        exif.add(exifKey, v.get());
    }
    image->writeMetadata();
    return path;
}

// The maker note's own fields, as Exiv2 decodes them: everything but the standard directories.
std::map<std::string, std::string> makerFields(const Exiv2::ExifData& exif)
{
    // The raw MakerNote entry is left out along with the standard groups, so only the fields
    // decoded from inside the note are compared.
    std::map<std::string, std::string> fields;
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        if (group != "Image" && group != "Photo" && group != "GPSInfo" && group != "Iop" && group != "Thumbnail"
            && group != "MakerNote")
            fields[datum.key()] = datum.toString();
    }
    return fields;
}

} // namespace

// The maker note keeps every field through a TIFF write, for notes whose offsets count from
// the start of the file (Canon, Olympus, Sony, Panasonic, Pentax...) as for those that carry
// their own header (Nikon).
TEST_F(TiffWriting, ACameraMakerNoteComesThroughFieldForField)
{
    // There are seven makes, each with fields in the group Exiv2 uses for that make. Array values
    // such as the first make's settings carry several numbers in one field.
    const MakerCase makers[] = {
        {"Canon", {{"Exif.Canon.ImageType", "Canon EOS 5D Mark IV"}, {"Exif.Canon.FirmwareVersion", "Firmware Version 1.0.2"},
                   {"Exif.Canon.OwnerName", "A. Photographer"},
                   {"Exif.Canon.CameraSettings", "38 2 0 4 0 1 0 0 0 0 0 0 0 0 0 0 3 0 0"}}},
        {"NIKON CORPORATION", {{"Exif.Nikon3.Version", "48 50 49 48"}, {"Exif.Nikon3.Quality", "FINE   "},
                               {"Exif.Nikon3.WhiteBalance", "AUTO        "}, {"Exif.Nikon3.SerialNumber", "7654321"}}},
        {"OLYMPUS IMAGING CORP.", {{"Exif.Olympus.CameraID", "OLYMPUS DIGITAL CAMERA"}, {"Exif.Olympus.Quality", "2"}}},
        {"SONY", {{"Exif.Sony1.Quality", "1"}, {"Exif.Sony1.ColorReproduction", "Standard and long enough"}}},
        {"Panasonic", {{"Exif.Panasonic.Quality", "2"}, {"Exif.Panasonic.InternalSerialNumber", "F541106150432"}}},
        {"PENTAX Corporation", {{"Exif.Pentax.Quality", "1"}, {"Exif.Pentax.Date", "7 232 5 17"}, {"Exif.Pentax.Flash", "1 2 3 4"}}},
        {"FUJIFILM", {{"Exif.Fujifilm.Version", "48 49 51 48"}, {"Exif.Fujifilm.Quality", "NORMAL  "}}},
    };
    for (const MakerCase& maker : makers) {
        SCOPED_TRACE(maker.make);
        // Both files use fixed names and are removed at the end of each round, so every make
        // starts from a fresh JPEG and a fresh TIFF.
        const QString jpeg = cameraJpeg(home.file(QStringLiteral("camera.jpg")), maker);
        ASSERT_FALSE(jpeg.isEmpty());
        // The expectation is what Exiv2 decodes from the JPEG rather than the literal tags, so any
        // fields Exiv2 derives from the note are compared too.
        const std::map<std::string, std::string> expected = makerFields(metadataOf(jpeg).exif);
        // There must be at least as many fields as were put in. Otherwise the JPEG lost its note
        // before the export was even tried.
        ASSERT_GE(expected.size(), maker.tags.size()) << "the fixture holds its maker note";

        const QString path = home.file(QStringLiteral("camera.tif"));
        PictureExporter exporter = exporterFor(path, gradientPicture(32, 24));
        exporter.setExifEnabled(true);
        // Only the EXIF block that MetadataReader takes from the JPEG reaches the exporter. The
        // pixels come from a separately drawn gradient.
        exporter.setMetaDataString(MetadataReader::read(jpeg).exifBlock);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();

        const Metadata written = metadataOf(path);
        // Map equality requires every key and every text to match, with no field gained or lost.
        EXPECT_EQ(makerFields(written.exif), expected);
        EXPECT_EQ(exifText(written.exif, "Exif.Image.Make"), maker.make);
        EXPECT_EQ(exifText(written.exif, "Exif.Photo.ExposureTime"), "1/250");
        EXPECT_EQ(largestChannelDifference(readWithQt(path), gradientPicture(32, 24)), 0);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::remove(jpeg));
    }
}

// The stored samples follow the picture and the depth asked for, as the other writers do.
TEST_F(TiffWriting, AlphaAndGreyAreStoredAsThePictureAndDepthSay)
{
    // Alpha varies as (x*37 + y*11) mod 256, for example 37 at (1, 0) and 11 at (0, 1), so many
    // alpha levels are exercised.
    QImage translucent = patternPicture(30, 20).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y) {
        for (int x = 0; x < translucent.width(); ++x) {
            const QRgb p = translucent.pixel(x, y);
            translucent.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 37 + y * 11) % 256));
        }
    }
    // Every pixel has equal red, green and blue of (x*8 + y) mod 256, for example 251 at (29, 19),
    // so the picture can be stored as one grey sample.
    QImage greys(30, 20, QImage::Format_RGB32);
    for (int y = 0; y < greys.height(); ++y) {
        for (int x = 0; x < greys.width(); ++x)
            greys.setPixel(x, y, qRgb((x * 8 + y) % 256, (x * 8 + y) % 256, (x * 8 + y) % 256));
    }
    // This is what a 24-bit write of the translucent picture should store: the same picture
    // painted over white. The painter's scope ends before the image is used.
    QImage overWhite(translucent.size(), QImage::Format_RGB32);
    overWhite.fill(Qt::white);
    {
        QPainter painter(&overWhite);
        painter.drawImage(0, 0, translucent);
    }
    // Each layout lists samples, photometric, extra-sample kind and compression, and LZW is
    // expected throughout. Alpha survives only at depth 32, and grey only at depth 8 with a grey
    // picture. A colour picture asked for at 8 bits stays three-sample RGB.
    const struct {
        const char* name;
        QImage picture;
        int depth;
        Layout layout;
        QImage shown; // the samples the file holds
    } cases[] = {
        {"colour", patternPicture(30, 20), 24, {3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW}, patternPicture(30, 20)},
        {"alpha kept", translucent, 32, {4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW}, translucent},
        {"alpha over white", translucent, 24, {3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW}, overWhite},
        {"grey", greys, 8, {1, PHOTOMETRIC_MINISBLACK, -1, COMPRESSION_LZW}, greys},
        {"grey in colour", greys, 24, {3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW}, greys},
        {"colour at 8 bits", patternPicture(30, 20), 8, {3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW}, patternPicture(30, 20)},
        // Converted in several bands of rows, stored in several strips.
        {"large", patternPicture(2100, 2100), 24, {3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW}, patternPicture(2100, 2100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(QStringLiteral("%1.tif").arg(QLatin1String(c.name)));
        PictureExporter exporter = exporterFor(path, c.picture, c.depth);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
        const Layout layout = layoutOf(path);
        EXPECT_EQ(layout.samples, c.layout.samples);
        EXPECT_EQ(layout.photometric, c.layout.photometric);
        EXPECT_EQ(layout.extra, c.layout.extra);
        EXPECT_EQ(layout.compression, c.layout.compression);
        // Both sides are converted to ARGB32 so the stored rows compare pixel for pixel.
        // Unassociated alpha is stored unpremultiplied, as ARGB32 holds it, so the "alpha kept"
        // case can match exactly.
        EXPECT_EQ(storedSamples(path).convertToFormat(QImage::Format_ARGB32), c.shown.convertToFormat(QImage::Format_ARGB32));
        // The bytes API gives the very same file.
        ExportOptions options;
        options.depth = c.depth;
        // The in-memory encoder, given the same depth, must produce byte for byte what the file
        // writer left on disk.
        EXPECT_EQ(encodePicture(ExportFormat::Tiff, c.picture, options), fileBytes(path));
    }
}

// encode() leaves the whole file on the disk beside its name, not in memory; only commit()
// puts it there, and an exporter that goes without committing (the viewer's Stop) takes it
// away again.
TEST_F(TiffWriting, TheFileIsWrittenBesideItsNameAndTakesItOnlyAtCommit)
{
    // The old file holds marker text that must survive until commit.
    const QString path = oldFile(QStringLiteral("photo.tif"));
    {
        PictureExporter exporter = exporterFor(path, patternPicture(200, 150));
        // encode writes the whole file, but not to path.
        ASSERT_TRUE(exporter.encode()) << exporter.errorString().toStdString();
        const QStringList temporaries = leftoversIn(home.path());
        // There must be exactly one temporary in the home folder: the one this encode made.
        ASSERT_EQ(temporaries.size(), 1);
        const QByteArray pending = fileBytes(home.file(temporaries.first()));
        EXPECT_TRUE(pending.startsWith("II*")) << "the file is complete before its commit";
        EXPECT_EQ(fileBytes(path), QByteArray("the old picture"));
    }
    // Leaving the scope destroyed the uncommitted exporter. The old file is unchanged and its
    // temporary is gone.
    EXPECT_EQ(fileBytes(path), QByteArray("the old picture"));
    EXPECT_EQ(leftoversIn(home.path()), QStringList());

    // A stop flag set ends the write at once, and it leaves nothing either.
    const std::atomic<bool> stop{true};
    // The flag is already set before encode starts, so the write must stop without producing any
    // file.
    PictureExporter stopped = exporterFor(path, patternPicture(200, 150));
    stopped.setStopFlag(&stop);
    EXPECT_FALSE(stopped.encode());
    EXPECT_EQ(stopped.error(), PictureExporter::Error::Stopped);
    EXPECT_EQ(leftoversIn(home.path()), QStringList());

    PictureExporter exporter = exporterFor(path, patternPicture(200, 150));
    ASSERT_TRUE(exporter.encode());
    // value(0) gives an empty name when no temporary exists, so the later equality fails instead
    // of indexing past the list.
    const QByteArray pending = fileBytes(home.file(leftoversIn(home.path()).value(0)));
    ASSERT_TRUE(exporter.commit()) << exporter.errorString().toStdString();
    // Commit must put the very bytes that were pending onto the name.
    EXPECT_EQ(fileBytes(path), pending);
    EXPECT_EQ(leftoversIn(home.path()), QStringList());
}

TEST_F(TiffWriting, AWriteThatRunsOutOfRoomLeavesTheOldFileAndNoLeftover)
{
    // A file size limit fails the write part way, as a full disk would, even for root.
    const QString path = oldFile(QStringLiteral("photo.tif"));
    // The current limits are saved so they can be restored right after the export, before any
    // check runs.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process, so the exporter sees the failure.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The test relies on the 400 by 300 pattern's file growing past 64 × 1024 bytes.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PictureExporter exporter = exporterFor(path, patternPicture(400, 300));
    const bool written = exporter.Export();
    // The limit and the handler are restored even though the export failed, so later tests write
    // normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(exporter.error(), PictureExporter::Error::Writing);
    EXPECT_FALSE(exporter.errorString().isEmpty());
    EXPECT_EQ(fileBytes(path), QByteArray("the old picture"));
    EXPECT_EQ(leftoversIn(home.path()), QStringList());
}

namespace {

// The chosen step lives in a namespace variable because the watcher is passed as a plain function,
// and a plain function cannot capture.
WriteStep killAt = WriteStep::TemporaryMade;

void killAtTheChosenStep(WriteStep step)
{
    // Every step other than the chosen one passes without effect.
    if (step == killAt)
        stopForKill();
}

} // namespace

// Killed at any step, the save leaves the old file, and the next write into the folder
// removes what it left.
TEST_F(TiffWriting, AKilledSaveLeavesTheOldFileAndTheNextWriteClearsItsTemporary)
{
    int round = 0;
    // There is one round per step, and each round is killed at a different point of the save.
    for (const WriteStep step : {WriteStep::TemporaryMade, WriteStep::HalfWritten, WriteStep::Written}) {
        SCOPED_TRACE(int(step));
        // Each round uses its own folder, so the single leftover it counts comes from this round's
        // killed save.
        const QString folder = home.file(QStringLiteral("round %1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = oldFile(QStringLiteral("round %1/photo.tif").arg(round));
        killAt = step;
        // The watcher is installed inside the lambda that killedWhereItStops runs, and the
        // assertion requires that call to report true.
        ASSERT_TRUE(killedWhereItStops([&] {
            setWriteStepWatcher(&killAtTheChosenStep);
            exporterFor(path, patternPicture(300, 200)).Export();
        }));
        EXPECT_EQ(fileBytes(path), QByteArray("the old picture"));
        // Nothing has cleaned up yet, so the killed save's temporary must still be there.
        EXPECT_EQ(leftoversIn(folder).size(), 1);

        // An unrelated write into the same folder must remove that stale temporary.
        ASSERT_TRUE(exporterFor(QDir(folder).filePath(QStringLiteral("next.tif")), patternPicture(8, 8)).Export());
        EXPECT_EQ(leftoversIn(folder), QStringList());
    }
}
