/*
 * Round-trip tests for the picture exporter: each test writes a pattern or gradient picture
 * through PictureExporter, or through encodePicture and embedProfileInFile from the test support,
 * then reads the file back with Qt, ImageMagick, netpbm tools, Exiv2, lcms or PictureImporter. The
 * checks cover signature bytes, pixels, resolution, ICC profile, EXIF and XMP. The formatCases
 * table ties each ExportFormat to where its signature sits and which readers check it, and the
 * helpers in the anonymous namespaces walk raw JPEG and PNG segment structure by hand, so the
 * checks do not go through the exporter's own parsing. ExportRoundTrip covers what a written file
 * holds, while ExportFiles covers how files are created, replaced, refused and left untouched when
 * a write fails. Every path comes from home.file, so all writes land in the fixture's temporary
 * home.
 */
#include "platform/export/MacPaintWriter.h"
#include "platform/export/PictureExporter.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"
#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QtEndian>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <exiv2/exiv2.hpp>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// One row per format checked byte for byte: the bytes in `magic` must sit at offset `magicAt` of
// the written file, and the other fields choose the readers and the pixel tolerance.
struct FormatCase {
    ExportFormat format;
    qsizetype magicAt;
    QByteArray magic;
    const char* magickCoder; // read back through ImageMagick; none: through Qt
    const char* netpbmTool;  // the independent reader, none where netpbm has no reader
    // Lossless rows are tested with the sharp pattern picture and must read back with no channel
    // difference; lossy rows use the smooth gradient and may differ by up to 8 per channel.
    bool lossless;
};

// The formats with a signature and read-back check. Rows with a null magickCoder are decoded
// through Qt, and MayaIff has no decoder here at all, so only its signature is checked. Formats of
// exportFormatRows that are missing from this table, such as MacPaint, are skipped by every loop
// over it.
const FormatCase formatCases[] = {
    {ExportFormat::Jpeg, 0, QByteArray("\xFF\xD8\xFF", 3), nullptr, "jpegtopnm", false},
    {ExportFormat::Jpeg2000, 0, QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12), "JP2", "jpeg2ktopam", true},
    {ExportFormat::Tiff, 0, QByteArray("II*\0", 4), nullptr, "tifftopnm", true},
    {ExportFormat::Photoshop, 0, QByteArray("8BPS"), "PSD", nullptr, true},
    {ExportFormat::WindowsBmp, 0, QByteArray("BM"), nullptr, "bmptopnm", true},
    {ExportFormat::ApplePict, 522, QByteArray("\x00\x11\x02\xFF", 4), "PICT", nullptr, true},
    {ExportFormat::SiliconGraphics, 0, QByteArray("\x01\xDA", 2), "SGI", "sgitopnm", true},
    {ExportFormat::MayaIff, 0, QByteArray("FOR4"), nullptr, nullptr, true},
    {ExportFormat::Png, 0, QByteArray("\x89PNG\r\n\x1A\n"), nullptr, "pngtopam", true},
    {ExportFormat::Targa, 2, QByteArray("\x02"), "TGA", "tgatoppm", true},
};

// Default file name from the row's extension; with an extension of png this gives "picture.png".
// Repeated writes of one format therefore land on the same name.
QString nameFor(ExportFormat format)
{
    return QStringLiteral("picture.") + QLatin1String(exportFormatRow(format).extension);
}

// Writes `picture` in `format` with the options given and answers the file's path.
QString writePicture(const TempHome& home, ExportFormat format, const QImage& picture,
                     const ExportOptions& options = {}, const QString& name = {})
{
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros only work in functions
    // returning void, and this helper returns a path.
    PictureExporter exporter;
    EXPECT_TRUE(exporter.OpenExporter(QLatin1String(exportFormatRow(format).type)));
    exporter.setInputPicture(picture);
    // An empty name falls back to nameFor, so repeated calls for one format overwrite the same
    // file; ExistingFile::Replace is what allows that.
    const QString path = home.file(name.isEmpty() ? nameFor(format) : name);
    exporter.setOutputFile(path, ExistingFile::Replace);
    // Only a non-empty profile is handed over, so default ExportOptions exercise the path where no
    // profile was given.
    if (!options.iccProfile.isEmpty())
        exporter.setColorSyncProfileData(options.iccProfile);
    // EXIF writing is switched on when any one of the three blocks is present, and all three are
    // then passed together, empty ones included.
    if (!options.exif.isEmpty() || !options.iptc.isEmpty() || !options.xmp.isEmpty()) {
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(options.exif);
        exporter.setTags(options.iptc, options.xmp);
    }
    // A resolution is set only when the horizontal value is positive; the vertical value is passed
    // along with it.
    if (options.horizontalResolution > 0)
        exporter.SetResolution(options.horizontalResolution, options.verticalResolution);
    // Depth and quality are always passed, so the defaults in ExportOptions decide them whenever a
    // test leaves them unset.
    exporter.setDepth(options.depth);
    exporter.setCompressionQuality(options.quality);
    // The exporter's error string is streamed into the failure message, so a failed export names
    // its cause in the test output.
    EXPECT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
    return path;
}

// Decodes with the reader named by the row: the ImageMagick coder when one is given, Qt otherwise.
QImage readBack(const FormatCase& row, const QString& path)
{
    return row.magickCoder ? readWithMagick(path, row.magickCoder) : readWithQt(path);
}

} // namespace

// Fixture for tests about what a written file contains; the temporary home comes from
// TempHomeTest.
class ExportRoundTrip : public TempHomeTest {};

TEST_F(ExportRoundTrip, EveryFormatWritesItsMagicAndReadsBack)
{
    // Neither 70 nor 67 is a multiple of 64, so the right and bottom tiles are only partly filled.
    const QImage picture = patternPicture(70, 67); // spans several 64-pixel tiles
    const QImage smooth = gradientPicture(70, 67);
    for (const FormatCase& row : formatCases) {
        SCOPED_TRACE(exportFormatRow(row.format).menuText);
        // The sharp pattern would show large JPEG error at hard edges, so lossy rows get the
        // gradient, where compression error stays small.
        const QImage& source = row.lossless ? picture : smooth;
        const QString path = writePicture(home, row.format, source);
        const QByteArray bytes = fileBytes(path);
        // The file must be longer than the end of the signature, so mid cannot come up short. For
        // a row with magicAt 522 and a 4-byte magic, the file needs more than 526 bytes.
        ASSERT_GT(bytes.size(), row.magicAt + row.magic.size());
        // Comparing hex strings makes a mismatch print readable bytes instead of raw binary.
        EXPECT_EQ(bytes.mid(row.magicAt, row.magic.size()).toHex(), row.magic.toHex());

        // Maya IFF has no decoder among these readers, so its file is only checked for its
        // signature.
        if (row.format != ExportFormat::MayaIff) {
            const QImage back = readBack(row, path);
            ASSERT_FALSE(back.isNull());
            EXPECT_LE(largestChannelDifference(back, source), row.lossless ? 0 : 8);
        }
        // A second decoder where netpbm has one, so the pixels are confirmed by a reader other
        // than the Qt or ImageMagick path above.
        if (row.netpbmTool) {
            bool missing = false;
            const QImage independent = readWithNetpbm(QLatin1String(row.netpbmTool), path, &missing);
            // A missing tool fails the test instead of skipping it, and the message names the
            // script that installs the tools.
            ASSERT_FALSE(missing) << row.netpbmTool << " is not installed (scripts/install-deps)";
            ASSERT_FALSE(independent.isNull()) << row.netpbmTool;
            EXPECT_LE(largestChannelDifference(independent, source), row.lossless ? 0 : 8);
        }
    }
}

namespace {

// Looks the format up in formatCases and returns its ImageMagick coder. It returns null both for
// rows read through Qt and for formats with no row at all.
const char* metadataCoder(ExportFormat format)
{
    for (const FormatCase& row : formatCases)
        if (row.format == format)
            return row.magickCoder;
    return nullptr;
}

// Returns a written file's horizontal resolution in whole dots per inch, using for each format a
// reader that actually sees the value.
int resolutionOf(ExportFormat format, const QString& path)
{
    // ImageMagick's JP2 reader leaves the resolution box unread.
    if (format == ExportFormat::Jpeg2000) {
        // The program's own importer reads the JPEG 2000 resolution instead. A missing description
        // gives 0, which fails any comparison with a real resolution.
        const auto description = PictureImporter(path).imageDescription();
        return description ? qRound(description->horizontalResolution) : 0;
    }
    if (const char* coder = metadataCoder(format))
        return qRound(resolutionWithMagick(path, coder));
    // Qt stores dots per metre. Multiplying by 0.0254 metres per inch and rounding turns 11811
    // dots per metre back into 300, where 11811 × 0.0254 = 299.9994.
    return qRound(readWithQt(path).dotsPerMeterX() * 0.0254);
}

// Exiv2 reads no profile from PICT or Photoshop files; ImageMagick, their reader, does.
QByteArray profileOf(ExportFormat format, const QString& path)
{
    // Only these two formats are read through their ImageMagick coder; every other format goes to
    // iccProfileInFile.
    if (format == ExportFormat::ApplePict || format == ExportFormat::Photoshop)
        return iccProfileWithMagick(path, metadataCoder(format));
    return iccProfileInFile(path);
}

} // namespace

// Writes every export format with 300 dpi, a profile and an EXIF block, and checks each of them
// only where exportCapabilities says the format can hold it.
TEST_F(ExportRoundTrip, ResolutionProfileAndExifSurviveWhereTheFormatHoldsThem)
{
    const QImage picture = patternPicture(70, 67);
    const QByteArray profile = makeIccProfile();
    ASSERT_FALSE(profile.isEmpty());
    ExportOptions options;
    options.horizontalResolution = options.verticalResolution = 300;
    options.iccProfile = profile;
    options.exif = makeExifBlock();

    // Looping over exportFormatRows rather than formatCases also covers formats that have no
    // round-trip row.
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.menuText);
        const ExportCapabilities can = exportCapabilities(row.format);
        const QString path = writePicture(home, row.format, picture, options);
        if (can.resolution) {
            EXPECT_EQ(resolutionOf(row.format, path), 300);
        }
        if (can.iccProfile) {
            // The profile must come back byte for byte, not merely as an equivalent colour space.
            EXPECT_EQ(profileOf(row.format, path).toHex(), profile.toHex());
            // The decoder of each format must see it too, not only a metadata library.
            const char* coder = metadataCoder(row.format);
            if (coder) {
                EXPECT_EQ(iccProfileWithMagick(path, coder).toHex(), profile.toHex()) << coder;
            } else {
                // For formats decoded through Qt, the profile must surface as the decoded image's
                // colour space.
                EXPECT_EQ(readWithQt(path).colorSpace().iccProfile().toHex(), profile.toHex());
            }
        }
        if (can.exif) {
            // The pixel dimensions in the EXIF must be those of the written picture, 70 by 67, and
            // no thumbnail may be present.
            const auto exif = exifFactsOf(path);
            ASSERT_TRUE(exif);
            EXPECT_EQ(exif->make, QStringLiteral("Kelvara Test"));
            EXPECT_EQ(exif->orientation, 1);
            EXPECT_EQ(exif->pixelX, 70);
            EXPECT_EQ(exif->pixelY, 67);
            EXPECT_FALSE(exif->thumbnail);
        }
        // The pixels are untouched by the metadata.
        for (const FormatCase& round : formatCases) {
            if (round.format == row.format && round.lossless && row.format != ExportFormat::MayaIff) {
                EXPECT_EQ(largestChannelDifference(readBack(round, path), picture), 0);
            }
        }
    }
}

namespace {

// The bodies of a JPEG's APP1 segments that start with `header`, header cut off.
QList<QByteArray> app1Bodies(const QByteArray& jpeg, const QByteArray& header)
{
    // Collects matching APP1 bodies in file order, so a caller can count them or rebuild
    // multi-part data in sequence.
    QList<QByteArray> bodies;
    // The walk starts just after the start-of-image marker and stops at the first byte that is not
    // 0xff, at the start-of-scan marker 0xda, or when fewer than four bytes remain for a marker
    // and its length.
    for (qsizetype at = 2; at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff && quint8(jpeg[at + 1]) != 0xda;) {
        // The big-endian length counts its own two bytes but not the marker. A length of 0x0010
        // therefore gives a 14-byte body starting at at+4, and the next marker at at+18.
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        const QByteArray body = jpeg.mid(at + 4, length - 2);
        // 0xe1 is APP1. Other segments, and APP1 segments with a different header, are stepped
        // over.
        if (quint8(jpeg[at + 1]) == 0xe1 && body.startsWith(header))
            bodies << body.mid(header.size());
        at += 2 + length;
    }
    return bodies;
}

// Exiv2's decode returns 0 on success. The data is returned even on failure, so the caller's key
// checks then report what is missing.
Exiv2::XmpData xmpOf(const QByteArray& packet)
{
    Exiv2::XmpData data;
    EXPECT_EQ(Exiv2::XmpParser::decode(data, packet.toStdString()), 0);
    return data;
}

// A missing key becomes the string "(none)", so tests can compare absence like any other value.
std::string xmpText(const Exiv2::XmpData& data, const char* key)
{
    const auto it = data.findKey(Exiv2::XmpKey(key));
    return it == data.end() ? std::string("(none)") : it->toString();
}

} // namespace

// An XMP packet bigger than one JPEG segment (a long caption, a history of edits) is written
// as the XMP standard has it: the small properties in the standard segment, the rest in
// extension segments named by their MD5, and the EXIF and IPTC beside them as ever.
TEST_F(ExportRoundTrip, AnXmpPacketTooBigForOneJpegSegmentIsWrittenWhole)
{
    // The packet is built to exceed 100 KiB. One APP1 segment cannot hold it, because the segment
    // length field is 16 bits and tops out at 65535 bytes.
    Exiv2::XmpData source;
    std::string caption;
    // Numbered lines make every stretch of the caption distinct, so extension parts joined in the
    // wrong order would give a different text.
    for (int i = 0; caption.size() < 100 * 1024; ++i)
        caption += "Line " + std::to_string(i) + " of a caption that runs long. ";
    source["Xmp.dc.description"] = "lang=x-default " + caption;
    source["Xmp.dc.title"] = "lang=x-default A short title";
    source["Xmp.xmp.Rating"] = "4";
    // The keywords go in as an unordered bag array, which Exiv2 later reads back joined as "lake,
    // evening, boat".
    Exiv2::XmpArrayValue keywords(Exiv2::xmpBag);
    for (const char* keyword : {"lake", "evening", "boat"})
        keywords.read(keyword);
    source.add(Exiv2::XmpKey("Xmp.dc.subject"), &keywords);
    std::string packet;
    ASSERT_EQ(Exiv2::XmpParser::encode(packet, source), 0);
    // Guards the premise: a packet under 100 KiB would not force extension segments, and the test
    // would prove nothing about them.
    ASSERT_GT(packet.size(), 100u * 1024);

    ExportOptions options;
    options.exif = makeExifBlock();
    options.xmp = QByteArray::fromStdString(packet);
    const QString path = writePicture(home, ExportFormat::Jpeg, patternPicture(40, 30), options);
    const QByteArray jpeg = fileBytes(path);

    // The standard segment is recognised by its namespace header with the terminating zero byte,
    // 29 bytes in all, and exactly one such segment must exist.
    const QList<QByteArray> standard = app1Bodies(jpeg, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29));
    ASSERT_EQ(standard.size(), 1);
    // The short properties (title, rating, keywords) must stay in the standard segment, while the
    // long description is expected only in the extension.
    const Exiv2::XmpData kept = xmpOf(standard.first());
    EXPECT_EQ(xmpText(kept, "Xmp.dc.title"), "lang=\"x-default\" A short title");
    EXPECT_EQ(xmpText(kept, "Xmp.xmp.Rating"), "4");
    EXPECT_EQ(xmpText(kept, "Xmp.dc.subject"), "lake, evening, boat");
    // HasExtendedXMP holds the GUID that links the standard segment to its extension parts. 32
    // characters is the length of an MD5 written in hex.
    const std::string guid = xmpText(kept, "Xmp.xmpNote.HasExtendedXMP");
    ASSERT_EQ(guid.size(), 32u);

    // Each extension segment: the GUID, the whole extended packet's size, this part's offset.
    QByteArray extended;
    // The 35-byte header is the extension namespace plus its zero byte. At least two parts are
    // required, since the caption alone exceeds one segment.
    const QList<QByteArray> parts = app1Bodies(jpeg, QByteArray("http://ns.adobe.com/xmp/extension/\0", 35));
    ASSERT_GE(parts.size(), 2);
    // After the header, each part holds 32 GUID bytes, then the big-endian size of the whole
    // extended packet at offset 32, then this part's offset at 36, then its data from 40.
    const quint32 total = qFromBigEndian<quint32>(parts.first().constData() + 32);
    for (const QByteArray& part : parts) {
        EXPECT_EQ(part.left(32).toStdString(), guid);
        EXPECT_EQ(qFromBigEndian<quint32>(part.constData() + 32), total);
        // Each part's offset must equal the number of bytes gathered so far, so the parts must
        // come in order with no gap or overlap. A second part after a first part carrying N data
        // bytes must give the offset N.
        EXPECT_EQ(qFromBigEndian<quint32>(part.constData() + 36), quint32(extended.size()));
        extended += part.mid(40);
    }
    EXPECT_EQ(quint32(extended.size()), total);
    // The GUID must be the upper-case hex MD5 of the whole reassembled extended packet.
    EXPECT_EQ(QCryptographicHash::hash(extended, QCryptographicHash::Md5).toHex().toUpper().toStdString(), guid);
    EXPECT_EQ(xmpText(xmpOf(extended), "Xmp.dc.description"), "lang=\"x-default\" " + caption);

    // The program reads the packet back whole, so a picture saved again keeps it all.
    const Exiv2::XmpData whole = xmpOf(MetadataReader::read(path).xmpPacket);
    EXPECT_EQ(xmpText(whole, "Xmp.dc.description"), "lang=\"x-default\" " + caption);
    EXPECT_EQ(xmpText(whole, "Xmp.dc.title"), "lang=\"x-default\" A short title");
    EXPECT_EQ(xmpText(whole, "Xmp.xmpNote.HasExtendedXMP"), "(none)");

    // The EXIF segment must still sit beside the XMP segments, and the picture must still decode
    // at 40 by 30.
    const auto exif = exifFactsOf(path);
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->make, QStringLiteral("Kelvara Test"));
    EXPECT_EQ(readWithQt(path).size(), QSize(40, 30));
}

// A PNG's EXIF goes into the standard eXIf chunk, before the pixel data, where other readers
// look; not into a text chunk only some readers know.
TEST_F(ExportRoundTrip, PngCarriesItsExifInTheStandardChunk)
{
    ExportOptions options;
    options.exif = makeExifBlock();
    options.iccProfile = makeIccProfile();
    const QString path = writePicture(home, ExportFormat::Png, patternPicture(70, 67), options);
    const QByteArray bytes = fileBytes(path);
    QList<QByteArray> types;
    QByteArray exif;
    // PNG chunks start after the 8-byte signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, the data and a 4-byte CRC, hence the step of 12 plus the length.
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray type = bytes.mid(at + 4, 4);
        types.append(type);
        if (type == "eXIf")
            exif = bytes.mid(at + 8, length);
        // No chunk of any type may also carry the EXIF as a raw text profile.
        EXPECT_FALSE(bytes.mid(at + 8, length).contains("Raw profile type exif")) << type.constData();
        at += 12 + length;
    }
    // Exactly one eXIf chunk is allowed; a duplicate would make readers choose between two blocks.
    ASSERT_EQ(types.count("eXIf"), 1);
    EXPECT_EQ(types.first(), QByteArray("IHDR"));
    // indexOf returns the first occurrence, so the eXIf chunk must come before the first IDAT
    // chunk.
    EXPECT_LT(types.indexOf("eXIf"), types.indexOf("IDAT"));
    // The chunk body must start with a TIFF byte-order mark, in either order, with no segment
    // prefix in front of it.
    EXPECT_TRUE(exif.startsWith("MM\0*") || exif.startsWith("II*\0"));
    const auto facts = exifFactsOf(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->make, QStringLiteral("Kelvara Test"));
    EXPECT_EQ(facts->orientation, 1);
    EXPECT_EQ(facts->pixelX, 70);
    // The profile must also reach Qt's decoder beside the eXIf chunk.
    EXPECT_EQ(readWithQt(path).colorSpace().iccProfile().toHex(), options.iccProfile.toHex());
}

TEST_F(ExportRoundTrip, NoProfileOrExifIsWrittenWhenNoneWasGiven)
{
    // A picture that carries a colour space of its own must not bring it along either.
    QImage picture = patternPicture(20, 10);
    // A colour space attached to the QImage itself must not end up in the file when the options
    // give no profile.
    picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.menuText);
        const QString path = writePicture(home, row.format, picture);
        const ExportCapabilities can = exportCapabilities(row.format);
        if (can.iccProfile) {
            // An empty result means neither the options nor the picture's own colour space
            // produced an embedded profile.
            EXPECT_TRUE(profileOf(row.format, path).isEmpty());
        }
        if (can.exif) {
            EXPECT_FALSE(exifFactsOf(path));
        }
    }
}

TEST_F(ExportRoundTrip, ResolutionsKeepTheirWholeNumber)
{
    // Qt keeps dots per metre; cutting instead of rounding turns 300 into 299.
    for (double dpi : {72.0, 96.0, 300.0, 350.0, 1200.0}) {
        for (ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff,
                                    ExportFormat::WindowsBmp, ExportFormat::Photoshop}) {
            ExportOptions options;
            options.horizontalResolution = options.verticalResolution = dpi;
            const QString path = writePicture(home, format, patternPicture(8, 8), options);
            // int(dpi) is exact, because every value in the list is a whole number.
            EXPECT_EQ(resolutionOf(format, path), int(dpi)) << exportFormatRow(format).menuText;
        }
    }
}

// Helpers for the file-handling tests. Every helper-built exporter writes a PNG of a 100 by 100
// pattern to a path inside the temporary home.
class ExportFiles : public TempHomeTest {
protected:
    // An exporter set up for a PNG of the pattern picture.
    PictureExporter pngExporter(const QString& path, ExistingFile existing)
    {
        PictureExporter exporter;
        exporter.OpenExporter(ExportFormat::Png);
        exporter.setInputPicture(patternPicture(100, 100));
        exporter.setOutputFile(path, existing);
        // Returning the exporter by value requires PictureExporter to be movable or copyable.
        return exporter;
    }

    void writeText(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Hidden and system files are listed too, so a leftover temporary file with a dot name still
    // shows up when listings are compared before and after.
    QStringList folderEntries() const
    {
        return QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

TEST_F(ExportFiles, AnExistingFileIsReplacedOnlyWhenAskedFor)
{
    const QString path = home.file(QStringLiteral("old.png"));
    writeText(path, "old contents");
    const QStringList before = folderEntries();

    // With Keep, writing over an existing file must fail with Error::Writing and leave both the
    // old contents and the folder listing as they were.
    PictureExporter keep = pngExporter(path, ExistingFile::Keep);
    EXPECT_FALSE(keep.Export());
    EXPECT_EQ(keep.error(), PictureExporter::Error::Writing);
    EXPECT_EQ(fileBytes(path), QByteArray("old contents"));
    EXPECT_EQ(folderEntries(), before) << "no temporary file may stay behind";

    // With Replace, the write succeeds and the folder holds the same set of names: new contents
    // under the old name and nothing else left behind.
    PictureExporter replace = pngExporter(path, ExistingFile::Replace);
    EXPECT_TRUE(replace.Export());
    EXPECT_EQ(replace.error(), PictureExporter::Error::None);
    // Converting to RGB32 first makes the comparison independent of the format Qt chooses when
    // decoding.
    EXPECT_EQ(readWithQt(path).convertToFormat(QImage::Format_RGB32), patternPicture(100, 100));
    EXPECT_EQ(folderEntries(), before);
}

TEST_F(ExportFiles, ANewFileIsCreatedWithoutReplaceAndASymlinkIsNeverWrittenThrough)
{
    const QString fresh = home.file(QStringLiteral("fresh.png"));
    // Keep only protects files that exist; a name that does not exist yet is created.
    EXPECT_TRUE(pngExporter(fresh, ExistingFile::Keep).Export());
    EXPECT_FALSE(readWithQt(fresh).isNull());

    const QString target = home.file(QStringLiteral("target.png"));
    const QString link = home.file(QStringLiteral("link.png"));
    writeText(target, "target contents");
    ASSERT_TRUE(QFile::link(target, link));
    // Both modes must refuse the symlink, leaving the target's contents and the link itself
    // untouched.
    for (ExistingFile existing : {ExistingFile::Keep, ExistingFile::Replace}) {
        PictureExporter exporter = pngExporter(link, existing);
        EXPECT_FALSE(exporter.Export());
        EXPECT_EQ(fileBytes(target), QByteArray("target contents"));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    // A dangling link is not followed either.
    const QString dangling = home.file(QStringLiteral("dangling.png"));
    // The link points at a name that does not exist, and exporting through it must neither succeed
    // nor create that name.
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("nowhere.png")), dangling));
    EXPECT_FALSE(pngExporter(dangling, ExistingFile::Keep).Export());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("nowhere.png"))));
}

TEST_F(ExportFiles, AWriteThatRunsOutOfRoomLeavesTheOldFileAsItWas)
{
    // A file size limit makes the write fail part way, as a full disk would, even for root.
    const QString path = home.file(QStringLiteral("old.png"));
    writeText(path, "old contents");
    const QStringList before = folderEntries();
    // RLIMIT_FSIZE makes writes beyond the limit fail. SIGXFSZ, which the kernel sends when the
    // limit is exceeded, terminates the process by default, so it is ignored to let the write
    // return an error instead.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, which needs no privilege and lets the saved limits be
    // restored afterwards.
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PictureExporter exporter = pngExporter(path, ExistingFile::Replace);
    const bool written = exporter.Export();
    // The limit and the signal handler are restored before any check runs, so files written by the
    // checks and by later tests are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(exporter.error(), PictureExporter::Error::Writing);
    // A write that fails part way must leave the old contents in place and no partly written file
    // beside them.
    EXPECT_EQ(fileBytes(path), QByteArray("old contents"));
    EXPECT_EQ(folderEntries(), before);

    // The same for a new file: nothing is left under its name.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    signal(SIGXFSZ, SIG_IGN);
    const bool fresh = pngExporter(home.file(QStringLiteral("new.png")), ExistingFile::Keep).Export();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(folderEntries(), before);
}

TEST_F(ExportFiles, AWriteIntoAReadOnlyFolderFailsAndKeepsTheFile)
{
    const test::WithoutPermissionOverride asUser; // root would write into the folder anyway
    ASSERT_TRUE(asUser.active());
    const QString folder = home.file(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/old.png");
    writeText(path, "old contents");
    // Read and search only: entries in this folder can no longer be created, removed or renamed by
    // the owner.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    // Both modes must fail, and the existing file must keep its old contents.
    for (ExistingFile existing : {ExistingFile::Keep, ExistingFile::Replace}) {
        PictureExporter exporter = pngExporter(path, existing);
        EXPECT_FALSE(exporter.Export());
        EXPECT_EQ(fileBytes(path), QByteArray("old contents"));
    }
    EXPECT_FALSE(pngExporter(folder + QStringLiteral("/new.png"), ExistingFile::Keep).Export());
    // Write permission is restored at the end. This line still runs after a failed EXPECT above,
    // because EXPECT does not return.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(ExportFiles, FormatsAreChosenByTheirTypeCode)
{
    // Type codes are four characters: "jp2 " with its trailing space is listed, while plain "jp2"
    // below must be refused.
    EXPECT_TRUE(PictureExporter::CodecList().contains(QStringLiteral("jp2 ")));
    for (const ExportFormatRow& row : exportFormatRows())
        EXPECT_TRUE(PictureExporter::CodecList().contains(QLatin1String(row.type))) << row.type;

    PictureExporter exporter;
    // An empty code, a three-character code and unknown four-character codes all fail to open.
    // Codes are matched by case, since "miff" is refused while "MIFF" below opens.
    for (const char* unknown : {"", "jp2", "GIFf", "miff"})
        EXPECT_FALSE(exporter.OpenExporter(QLatin1String(unknown))) << unknown;
    exporter.setInputPicture(patternPicture(4, 4));
    exporter.setOutputFile(home.file(QStringLiteral("none")));
    // With no format opened, Export fails and reports Error::NoFormat even though a picture and a
    // path are set.
    EXPECT_FALSE(exporter.Export());
    EXPECT_EQ(exporter.error(), PictureExporter::Error::NoFormat);

    // "MIFF" is Maya IFF here, never ImageMagick's own format of that name.
    ASSERT_TRUE(exporter.OpenExporter(QStringLiteral("MIFF")));
    exporter.setOutputFile(home.file(QStringLiteral("maya.iff")));
    EXPECT_TRUE(exporter.Export());
    const QByteArray bytes = fileBytes(home.file(QStringLiteral("maya.iff")));
    EXPECT_TRUE(bytes.startsWith("FOR4"));
    EXPECT_FALSE(bytes.contains("ImageMagick"));

    // An exporter with a format and an output path but no input picture fails with
    // Error::NoPicture and creates no file.
    PictureExporter empty;
    empty.OpenExporter(ExportFormat::Png);
    empty.setOutputFile(home.file(QStringLiteral("empty.png")));
    EXPECT_FALSE(empty.Export());
    EXPECT_EQ(empty.error(), PictureExporter::Error::NoPicture);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("empty.png"))));
}

TEST_F(ExportFiles, QualityMovesTheJpegSizeAndJpeg2000At1024IsLossless)
{
    const QImage picture = patternPicture(160, 120);
    qint64 previous = 0;
    // Qualities from 0 to 1024, each of which must give a strictly larger JPEG than the one before
    // it.
    for (int quality : {0, 256, 512, 768, 1024}) {
        ExportOptions options;
        options.quality = quality;
        const qint64 size = encodePicture(ExportFormat::Jpeg, picture, options).size();
        EXPECT_GT(size, previous) << quality;
        previous = size;
    }

    ExportOptions lossless;
    // With default options the JPEG 2000 file must come back exact through ImageMagick's JP2
    // coder.
    const QString exact = writePicture(home, ExportFormat::Jpeg2000, picture, lossless, QStringLiteral("exact.jp2"));
    EXPECT_EQ(largestChannelDifference(readWithMagick(exact, "JP2"), picture), 0);
    ExportOptions rough;
    rough.quality = 256;
    const QString lossy = writePicture(home, ExportFormat::Jpeg2000, picture, rough, QStringLiteral("rough.jp2"));
    // Quality 256 must both shrink the file and lose some detail compared with the exact file.
    EXPECT_LT(QFileInfo(lossy).size(), QFileInfo(exact).size());
    EXPECT_GT(largestChannelDifference(readWithMagick(lossy, "JP2"), picture), 0);

    // Between the two ends the JPEG 2000 size follows the quality as well.
    qint64 previousJp2 = 0;
    // The size at 1023 must be strictly below the size at 1024, so the lossless end is a separate
    // step above the lossy scale.
    for (int quality : {0, 512, 1023, 1024}) {
        ExportOptions options;
        options.quality = quality;
        const qint64 size = encodePicture(ExportFormat::Jpeg2000, picture, options).size();
        EXPECT_GT(size, previousJp2) << quality;
        previousJp2 = size;
    }

    // Rows without a quality ignore it: a PNG at quality 0 is still exact.
    ExportOptions zero;
    zero.quality = 0;
    // Quality 0 would spoil a JPEG, but PNG must ignore it and stay exact.
    const QString png = writePicture(home, ExportFormat::Png, picture, zero);
    EXPECT_EQ(largestChannelDifference(readWithQt(png), picture), 0);
}

TEST_F(ExportFiles, DepthKeepsAlphaOnlyWhenAskedAndGreyStaysGrey)
{
    // Two pixels: a half-transparent colour, and fully transparent black.
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(200, 100, 50, 128));
    picture.setPixel(1, 0, qRgba(0, 0, 0, 0));
    ExportOptions alpha;
    alpha.depth = 32;
    const QString kept = writePicture(home, ExportFormat::Png, picture, alpha, QStringLiteral("alpha.png"));
    // Depth 32 keeps the alpha channel, so the half-transparent pixel comes back unchanged when
    // read as non-premultiplied ARGB32.
    EXPECT_EQ(readWithQt(kept).convertToFormat(QImage::Format_ARGB32).pixel(0, 0), qRgba(200, 100, 50, 128));

    ExportOptions opaque;
    opaque.depth = 24;
    const QString flat = writePicture(home, ExportFormat::Png, picture, opaque, QStringLiteral("flat.png"));
    const QImage back = readWithQt(flat);
    EXPECT_FALSE(back.hasAlphaChannel());
    // At depth 24 the transparent black pixel comes back white, which shows the alpha was
    // flattened onto white and not just discarded.
    EXPECT_EQ(back.pixel(1, 0), qRgb(255, 255, 255)) << "transparency lies on white";

    QImage grey(8, 8, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    ExportOptions greyDepth;
    // Depth 8 on a grey picture must give a one-channel JPEG that Qt decodes as Grayscale8.
    greyDepth.depth = 8;
    const QString jpeg = writePicture(home, ExportFormat::Jpeg, grey, greyDepth, QStringLiteral("grey.jpg"));
    EXPECT_EQ(readWithQt(jpeg).format(), QImage::Format_Grayscale8);
}

namespace {

// The sampling factors of each component of a baseline or progressive JPEG, as "22 11 11".
QString samplingFactors(const QByteArray& jpeg)
{
    // Walks the markers from offset 2 up to the first frame header. A byte where a marker should
    // start but that is not 0xff ends the walk with an empty string.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (quint8(jpeg[at]) != 0xff)
            return {};
        const quint8 marker = quint8(jpeg[at + 1]);
        const int length = qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        // In a frame header the component count sits at at+9, and each component takes three bytes
        // from at+10 (id, sampling, table), so component c's sampling byte is at at+11+3c.
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
            const int components = quint8(jpeg[at + 9]);
            QStringList factors;
            for (int c = 0; c < components; ++c)
                factors << QString::number(quint8(jpeg[at + 11 + 3 * c]), 16);
            return factors.join(QLatin1Char(' '));
        }
        at += 2 + length;
    }
    return {};
}

} // namespace

TEST_F(ExportFiles, TheHighestJpegQualityKeepsTheColourOfEveryPixel)
{
    // One-pixel stripes of saturated red and blue: halved chroma blurs them into purple.
    QImage stripes(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(230, 10, 10) : qRgb(10, 10, 230));
    }
    // Only quality 1024 keeps full chroma, shown as 11 for all three components. Qualities 1000
    // and 512 subsample chroma 2 by 2, and the stripes must then differ by more than 60 in some
    // channel.
    const struct {
        int quality;
        const char* factors;
        bool sharp; // every stripe keeps its colour
    } cases[] = {
        {1024, "11 11 11", true},
        {1000, "22 11 11", false},
        {512, "22 11 11", false},
    };
    for (const auto& c : cases) {
        ExportOptions options;
        options.quality = c.quality;
        const QByteArray jpeg = encodePicture(ExportFormat::Jpeg, stripes, options);
        EXPECT_EQ(samplingFactors(jpeg), QLatin1String(c.factors)) << c.quality;
        // The encoded bytes are decoded straight from memory with Qt, with no file involved.
        const int difference = largestChannelDifference(QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32), stripes);
        if (c.sharp)
            EXPECT_LE(difference, 8) << c.quality;
        else
            EXPECT_GT(difference, 60) << c.quality;
    }
    // A grey picture stays one channel at every quality.
    QImage grey(16, 16, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    ExportOptions greyDepth;
    greyDepth.depth = 8;
    // A single "11" means one component, so the JPEG is greyscale rather than three channels.
    EXPECT_EQ(samplingFactors(encodePicture(ExportFormat::Jpeg, grey, greyDepth)), QStringLiteral("11"));
}

// What a file manager and the camera import note on a picture, and its owner's choice of who
// reads it, outlive a save over it, whether the file is made in memory or written in pieces.
TEST_F(ExportFiles, AReplacedFileKeepsItsModeAndExtendedAttributes)
{
    const QByteArray comment("Taken at the lake");
    const QByteArray tags("holiday,lake");
    for (ExportFormat format : {ExportFormat::Png, ExportFormat::Jpeg, ExportFormat::Tiff}) {
        SCOPED_TRACE(exportFormatRow(format).menuText);
        const QString path = home.file(QStringLiteral("kept.") + QLatin1String(exportFormatRow(format).extension));
        writeText(path, "old contents");
        const QByteArray name = QFile::encodeName(path);
        // The mode is set explicitly to 0600, so the check after the save compares against a known
        // value.
        ASSERT_EQ(::chmod(name.constData(), 0600), 0);
        // If even the first attribute cannot be set, the file system keeps no extended attributes,
        // and the test is skipped rather than failed.
        if (::setxattr(name.constData(), "user.xdg.comment", comment.constData(), size_t(comment.size()), 0) != 0)
            GTEST_SKIP() << "this file system keeps no extended attributes";
        ASSERT_EQ(::setxattr(name.constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0), 0);

        PictureExporter exporter;
        exporter.OpenExporter(format);
        exporter.setInputPicture(patternPicture(40, 30));
        exporter.setOutputFile(path, ExistingFile::Replace);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();

        // The contents must really have changed, so the kept mode and attributes are not just
        // those of an untouched file.
        EXPECT_NE(fileBytes(path), QByteArray("old contents"));
        struct stat info {};
        ASSERT_EQ(::stat(name.constData(), &info), 0);
        // Only the permission bits covered by 07777 are compared; the file-type bits are masked
        // off.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        char value[64] = {};
        // getxattr returns -1 on failure. Clamping to 0 turns a lost attribute into an empty
        // array, which then fails the comparison.
        const ssize_t got = ::getxattr(name.constData(), "user.xdg.comment", value, sizeof value);
        EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(got, 0))), comment);
        const ssize_t gotTags = ::getxattr(name.constData(), "user.xdg.tags", value, sizeof value);
        EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(gotTags, 0))), tags);
    }
}

TEST_F(ExportFiles, AnInstalledProfileIsEmbeddedIntoAWrittenFileWithoutTouchingItsPixels)
{
    const QByteArray first = makeIccProfile(false);
    const QByteArray second = makeIccProfile(true);
    ASSERT_NE(first, second);
    const QImage picture = patternPicture(40, 30);
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.menuText);
        // Each format is first written without a profile, and profiles are then embedded into the
        // finished file by embedProfileInFile.
        const QString path = writePicture(home, row.format, picture);
        const QByteArray before = fileBytes(path);
        // Finds this format's round-trip row. Formats without a row have no decoder, and Maya IFF
        // is never decoded, so both get an empty picture here.
        const FormatCase* round = nullptr;
        for (const FormatCase& c : formatCases)
            if (c.format == row.format)
                round = &c;
        const QImage decodedBefore = round && row.format != ExportFormat::MayaIff ? readBack(*round, path) : QImage();

        const bool holds = exportCapabilities(row.format).iccProfile;
        // Embedding must succeed exactly where the format holds a profile. Where it cannot, the
        // file must stay byte for byte as it was.
        EXPECT_EQ(embedProfileInFile(path, first), holds);
        if (!holds) {
            EXPECT_EQ(fileBytes(path), before);
            continue;
        }
        EXPECT_EQ(profileOf(row.format, path).toHex(), first.toHex());
        // A second profile replaces the first.
        EXPECT_TRUE(embedProfileInFile(path, second));
        EXPECT_EQ(profileOf(row.format, path).toHex(), second.toHex());
        // Same pixels; for JPEG that shows nothing was encoded again.
        EXPECT_EQ(largestChannelDifference(readBack(*round, path), decodedBefore), 0);
    }
}

TEST_F(ExportFiles, EmbeddingRefusesWhatIsNoPictureFile)
{
    const QByteArray profile = makeIccProfile();
    // A missing file, a text file with a picture extension, a folder and an empty profile must all
    // be refused, and the text file must be left unchanged.
    EXPECT_FALSE(embedProfileInFile(home.file(QStringLiteral("missing.png")), profile));
    const QString text = home.file(QStringLiteral("notes.jpg"));
    writeText(text, "just text");
    EXPECT_FALSE(embedProfileInFile(text, profile));
    EXPECT_EQ(fileBytes(text), QByteArray("just text"));
    EXPECT_FALSE(embedProfileInFile(home.path(), profile));
    const QString png = writePicture(home, ExportFormat::Png, patternPicture(4, 4));
    EXPECT_FALSE(embedProfileInFile(png, QByteArray()));
}

TEST_F(ExportRoundTrip, ThePictureImporterReadsBackEveryFormat)
{
    const QImage picture = patternPicture(70, 67);
    const QImage smooth = gradientPicture(70, 67);
    const QByteArray profile = makeIccProfile();
    ExportOptions options;
    options.horizontalResolution = options.verticalResolution = 300;
    options.iccProfile = profile;
    options.exif = makeExifBlock();
    for (const ExportFormatRow& row : exportFormatRows()) {
        SCOPED_TRACE(row.menuText);
        // Only JPEG is treated as lossy here, so every other format, JPEG 2000 at default options
        // included, must decode exactly.
        const bool lossy = row.format == ExportFormat::Jpeg;
        const QImage& source = lossy ? smooth : picture;
        const QString path = writePicture(home, row.format, source, options);

        PictureImporter importer;
        ASSERT_TRUE(importer.openFile(path)) << importer.error();
        // The importer must report the same four-character type code the exporter was opened with.
        EXPECT_EQ(importer.fileType(), QLatin1String(row.type));
        // MacPaint output is compared against the source as MacPaintWriter::fitToPage reshapes it,
        // converted to RGB32. Every other format is compared against the source as it is.
        const QImage expected = row.format == ExportFormat::MacPaint
                                    ? MacPaintWriter::fitToPage(source).convertToFormat(QImage::Format_RGB32)
                                    : source;
        EXPECT_EQ(importer.bounds(), expected.size());
        const QImage back = importer.makePicture();
        ASSERT_FALSE(back.isNull());
        EXPECT_LE(largestChannelDifference(back, expected), lossy ? 8 : 0);

        const ExportCapabilities can = exportCapabilities(row.format);
        const auto description = importer.imageDescription();
        ASSERT_TRUE(description);
        // The resolution is compared exactly, without rounding, wherever the format holds one.
        if (can.resolution) {
            EXPECT_EQ(description->horizontalResolution, 300);
            EXPECT_EQ(description->verticalResolution, 300);
        }
        // The importer takes the profile of these two from ImageMagick's header read, which
        // does not see it yet; the full read does (checked in the test above).
        const bool importerSeesProfile =
            row.format != ExportFormat::Photoshop && row.format != ExportFormat::ApplePict;
        if (importerSeesProfile) {
            // Formats that cannot hold a profile must report an empty one, so the importer invents
            // nothing.
            EXPECT_EQ(importer.iccProfile().toHex(), can.iccProfile ? profile.toHex() : QByteArray());
        }
        const QByteArray exif = importer.metadataBlock();
        // The EXIF text must be present exactly where the format holds EXIF, and absent everywhere
        // else.
        EXPECT_EQ(exif.contains("Kelvara Test"), can.exif);
    }
}

TEST_F(ExportFiles, TheExifBlockMayCarryItsSegmentPrefixAndAnUnreadableOneIsDropped)
{
    const QImage picture = patternPicture(12, 9);
    ExportOptions prefixed;
    // The block may start with the six-byte segment prefix, "Exif" plus two zero bytes, and the
    // exporter must still write it in a readable form.
    prefixed.exif = QByteArray("Exif\0\0", 6) + makeExifBlock();
    const QString withPrefix = writePicture(home, ExportFormat::Jpeg, picture, prefixed, QStringLiteral("prefixed.jpg"));
    const auto facts = exifFactsOf(withPrefix);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->make, QStringLiteral("Kelvara Test"));
    EXPECT_EQ(facts->pixelX, 12);

    // A block that is not TIFF at all, and a block with a TIFF header but unreadable contents
    // after it, must both be dropped while the picture itself is still written.
    for (const QByteArray& broken : {QByteArray("not exif at all"), QByteArray("II*\0\xFF\xFF\xFF\x7F", 8)}) {
        ExportOptions options;
        options.exif = broken;
        const QString path = writePicture(home, ExportFormat::Jpeg, picture, options, QStringLiteral("broken.jpg"));
        EXPECT_FALSE(readWithQt(path).isNull());
        EXPECT_FALSE(exifFactsOf(path));
    }
}

// Beyond ImageMagick's limits (64000 pixels a side) its formats fail like any other write:
// the program goes on, and the next picture is written as usual.
TEST_F(ExportFiles, APictureTooWideForImageMagickFailsWithoutEndingTheProgram)
{
    // One pixel wider than the limit, and only two rows tall, so the picture stays small in
    // memory.
    QImage wide(64001, 2, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    QImage small(4, 3, QImage::Format_ARGB32);
    small.fill(QColor(10, 20, 30, 128));
    for (const FormatCase& row : formatCases) {
        if (!row.magickCoder)
            continue;
        SCOPED_TRACE(exportFormatRow(row.format).menuText);
        // Encoding must return empty bytes rather than end the process, and the next encode in the
        // same process must still work.
        EXPECT_TRUE(encodePicture(row.format, wide, {}).isEmpty());
        const QByteArray bytes = encodePicture(row.format, small, {});
        // The small half-transparent picture must still carry the format's signature after the
        // failure before it.
        EXPECT_EQ(bytes.mid(row.magicAt, row.magic.size()), row.magic);
    }
}

namespace {

// The EXIF of a camera set to Adobe RGB: "uncalibrated" with interoperability index R03.
QByteArray adobeCameraExif()
{
    // Decodes the shared test EXIF block, overrides ColorSpace and the interoperability index, and
    // encodes again in the byte order that decode reported.
    const QByteArray block = makeExifBlock();
    Exiv2::ExifData data;
    const Exiv2::ByteOrder order =
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(block.constData()), uint32_t(block.size()));
    data["Exif.Photo.ColorSpace"] = uint16_t(0xFFFF);
    data["Exif.Iop.InteroperabilityIndex"] = "R03";
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, data);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

} // namespace

// EXIF's colour space says what the written pixels are: sRGB (1, "R98") wherever they were
// converted to it or are sRGB anyway, "uncalibrated" only where the file's profile is another.
TEST_F(ExportRoundTrip, ExifColourSpaceSaysWhatTheWrittenPixelsAre)
{
    const QByteArray cameraExif = adobeCameraExif();
    const QByteArray adobe = makeIccProfile(true);
    const QByteArray srgb = makeIccProfile(false);
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // Each row gives the picture's own profile, an optionally chosen output profile and the embed
    // switch, then the ColorSpace value and interoperability index the written EXIF must carry. An
    // empty interop string means no index at all.
    const struct {
        const char* what;
        QByteArray own, chosen;
        bool embed;
        long colorSpace;
        const char* interop;
    } rows[] = {
        {"Adobe RGB, embedding off", adobe, {}, false, 1, "R98"},
        {"Adobe RGB embedded", adobe, {}, true, 0xFFFF, "R03"},
        {"Adobe RGB made sRGB by choice", adobe, srgb, true, 1, "R98"},
        {"Adobe RGB made Display P3 by choice", adobe, p3, true, 0xFFFF, ""},
        {"no profile", {}, {}, true, 1, "R98"},
    };
    // Each row is checked in JPEG, TIFF and PNG, with the same camera EXIF every time.
    for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Tiff, ExportFormat::Png}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " as " + exportFormatRow(format).extension);
            ExportOptions options;
            options.exif = cameraExif;
            options.iccProfile = row.own;
            options.chosenProfile = row.chosen;
            options.embedProfile = row.embed;
            // encodePicture returns the bytes in memory; they are written to a file only so that
            // exifFactsOf can read them from a path.
            const QString path = home.file(nameFor(format));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(encodePicture(format, patternPicture(40, 30), options));
            file.close();
            const auto facts = exifFactsOf(path);
            ASSERT_TRUE(facts);
            EXPECT_EQ(facts->colorSpace, row.colorSpace);
            EXPECT_EQ(facts->interopIndex, QLatin1String(row.interop));
        }
    }
}

namespace {

// An XMP packet that says Adobe RGB every way writers say it, with a title beside, and
// `caption` when one is given.
QByteArray adobeXmp(const std::string& caption = {})
{
    // Sets the colour space, both interoperability index properties and the named ICC profile to
    // the wide-gamut values, so the exporter has something to rewrite in each of them.
    Exiv2::XmpData data;
    data["Xmp.exif.ColorSpace"] = "65535";
    data["Xmp.exifEX.InteroperabilityIndex"] = "R03";
    data["Xmp.exif.InteroperabilityIndex"] = "R03";
    data["Xmp.photoshop.ICCProfile"] = "Adobe RGB (1998)";
    data["Xmp.dc.title"] = "lang=x-default Harbour";
    if (!caption.empty())
        data["Xmp.dc.description"] = "lang=x-default " + caption;
    std::string packet;
    EXPECT_EQ(Exiv2::XmpParser::encode(packet, data), 0);
    return QByteArray::fromStdString(packet);
}

// The XMP Exiv2 reads from a written file (a JPEG's standard segment).
Exiv2::XmpData xmpInFile(const QString& path)
{
    // Exiv2 opens the bytes from memory. Any exception yields empty XmpData, which the caller's
    // emptiness check turns into a failure.
    const QByteArray bytes = fileBytes(path);
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               long(bytes.size()));
        image->readMetadata();
        return image->xmpData();
    } catch (const std::exception&) {
        return {};
    }
}

std::string descriptionOf(const QByteArray& profile)
{
    // lcms opens the profile from memory; a profile it cannot parse, an empty one included, gives
    // an empty description.
    cmsHPROFILE opened = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!opened)
        return {};
    char text[256] = {};
    // Reads the English description into the 256-byte buffer, whose size bounds how much lcms
    // writes.
    cmsGetProfileInfoASCII(opened, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(opened);
    return text;
}

} // namespace

// A packet carried from an Adobe RGB original says of the written pixels what the EXIF written
// beside it says: its colour space and interoperability index follow the pixels, and the
// profile it names is the one embedded, or none. Also where the packet is too big for one
// JPEG segment.
TEST_F(ExportRoundTrip, CarriedXmpSaysWhatTheWrittenPixelsAre)
{
    const QByteArray adobe = makeIccProfile(true);
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    std::string longCaption;
    while (longCaption.size() < 100 * 1024)
        longCaption += "A caption that runs long, as an edit history does. ";
    // Each row gives the chosen profile and the embed switch, then what the XMP must say
    // afterwards: the colour space as text, the interop index or "(none)", and the profile whose
    // description the XMP must name.
    const struct {
        const char* what;
        QByteArray chosen;
        bool embed;
        const char* colorSpace;
        const char* interop;    // "(none)": left out
        QByteArray namedProfile; // empty: no profile named
    } rows[] = {
        {"sRGB pixels, embedding off", {}, false, "1", "R98", {}},
        {"Adobe RGB embedded", {}, true, "65535", "R03", adobe},
        {"made Display P3 by choice", p3, true, "65535", "(none)", p3},
    };
    // JPEG appears twice: once with a short packet, and once with a caption over 100 KiB that
    // forces extension segments.
    const struct {
        ExportFormat format;
        bool longPacket;         // the packet needs JPEG's extension segments
        const char* magickCoder; // the profile read back by ImageMagick (Exiv2 finds none in a PSD)
    } formats[] = {
        {ExportFormat::Jpeg, false, nullptr}, {ExportFormat::Jpeg, true, nullptr},
        {ExportFormat::Png, false, nullptr},  {ExportFormat::Tiff, false, nullptr},
        {ExportFormat::Photoshop, false, "PSD"}, {ExportFormat::Jpeg2000, false, nullptr},
    };
    for (const auto& format : formats) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " as " + exportFormatRow(format.format).extension
                         + (format.longPacket ? " with a long packet" : ""));
            ExportOptions options;
            options.exif = adobeCameraExif();
            // Every write starts from the same wide-gamut EXIF, XMP and own profile; only the
            // chosen profile and the embed switch change from row to row.
            options.xmp = adobeXmp(format.longPacket ? longCaption : std::string());
            options.iccProfile = adobe;
            options.chosenProfile = row.chosen;
            options.embedProfile = row.embed;
            const QString path = home.file(nameFor(format.format));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(encodePicture(format.format, patternPicture(40, 30), options));
            file.close();

            const Exiv2::XmpData xmp = xmpInFile(path);
            ASSERT_FALSE(xmp.empty());
            EXPECT_EQ(xmpText(xmp, "Xmp.dc.title"), "lang=\"x-default\" Harbour");
            if (format.longPacket) {
                EXPECT_NE(xmpText(xmp, "Xmp.xmpNote.HasExtendedXMP"), "(none)");
            }
            // Colour space "1" marks the rows whose pixels end up as sRGB, and exactly those rows
            // must have no embedded profile.
            const bool srgb = row.colorSpace == std::string("1");
            const QByteArray embedded =
                format.magickCoder ? iccProfileWithMagick(path, format.magickCoder) : iccProfileInFile(path);
            EXPECT_EQ(embedded.isEmpty(), srgb);
            EXPECT_EQ(xmpText(xmp, "Xmp.exif.ColorSpace"), row.colorSpace);
            EXPECT_EQ(xmpText(xmp, "Xmp.exifEX.InteroperabilityIndex"), row.interop);
            EXPECT_EQ(xmpText(xmp, "Xmp.exif.InteroperabilityIndex"), row.interop);
            // In sRGB rows the named-profile property must be removed. Otherwise it must equal the
            // lcms description of the profile the row names.
            EXPECT_EQ(xmpText(xmp, "Xmp.photoshop.ICCProfile"),
                      srgb ? std::string("(none)") : descriptionOf(row.namedProfile));
            if (!srgb) {
                // The embedded profile's own description must match as well, so the name in the
                // XMP and the profile actually in the file agree.
                EXPECT_EQ(descriptionOf(embedded), descriptionOf(row.namedProfile));
            }

            // The EXIF beside it says the same.
            const auto exif = exifFactsOf(path);
            ASSERT_TRUE(exif);
            // The EXIF is compared with the XMP read from the same file, with an empty EXIF index
            // counted as "(none)".
            EXPECT_EQ(std::to_string(exif->colorSpace), xmpText(xmp, "Xmp.exif.ColorSpace"));
            EXPECT_EQ(exif->interopIndex.isEmpty() ? std::string("(none)") : exif->interopIndex.toStdString(),
                      row.interop);
        }
    }
}
