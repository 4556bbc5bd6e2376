/*
 * Checks how EXIF and text metadata items become labelled rows for display, using hand-built
 * MetadataItem values. The helpers fill only the fields the row code reads: a tagged item carries
 * its stored bytes, and a text item carries its text. One table-driven test checks single items
 * through exifRow. The other tests check ordering through exifRows and how a very long text is
 * shortened.
 */
#include "viewer/EXIFWinRows.h"

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

// Each int is narrowed to one char, so 0xff gives the byte 0xff; the cases spell multi-byte
// numbers big-endian through this helper.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

// These are the standard TIFF/EXIF field type codes that the items record as their stored type.
constexpr quint16 kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10;

MetadataItem tagItem(quint16 tag, quint16 storedType, const QByteArray& value, const char* directory = "ex")
{
    MetadataItem item;
    // The type is the directory name followed by the tag's high byte, then its low byte; for
    // example, 0x829a in "ex" gives "ex", 0x82, 0x9a.
    item.type = QByteArray(directory).append(char(tag >> 8)).append(char(tag & 0xff));
    item.tag = tag;
    item.exifType = storedType;
    item.value = value;
    return item;
}

MetadataItem textItem(const char* type, const QString& text)
{
    MetadataItem item;
    item.type = QByteArray(type);
    item.exifType = kAscii;
    item.text = text;
    // The value holds the text as UTF-8 ending in a NUL, like the stored bytes of an ASCII tag.
    item.value = text.toUtf8().append('\0');
    return item;
}

} // namespace

TEST(EXIFRows, EachItemIsDecodedByItsTagRow)
{
    // Worked cases: bytes ff ff ff fe / 0 0 0 3 read as a signed 32-bit numerator -2 over 3,
    // giving "-2/3". SHORT 0x0fa0 is 4000, and LONG 0x000186a0 is 100000. A choice code missing
    // from a tag's table gives an empty value. For "date original", the 24 bytes include the NUL
    // and the junk after it, and only the text before the NUL is expected.
    const struct {
        const char* what;
        MetadataItem item;
        const char* label; // nullptr: no row
        const char* value;
    } cases[] = {
        {"exposure time", tagItem(0x829a, kRational, bytes({0, 0, 0, 1, 0, 0, 0, 0xfa})), "Exposure time", "1/250"},
        {"focal length", tagItem(0x920a, kRational, bytes({0, 0, 0, 50, 0, 0, 0, 1})), "Focal length", "50/1 mm"},
        {"exposure bias", tagItem(0x9204, kSRational, bytes({0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 3})), "Exposure bias", "-2/3"},
        {"large rational", tagItem(0x829d, kRational, bytes({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1})), "F-number", "4294967295/1"},
        {"metering 5", tagItem(0x9207, kShort, bytes({0, 5})), "Metering mode", "Multi-segment"},
        {"metering 7", tagItem(0x9207, kShort, bytes({0, 7})), "Metering mode", ""},
        {"light source", tagItem(0x9208, kShort, bytes({0, 2})), "Light source", "Flourescent"},
        {"program 6", tagItem(0x8822, kShort, bytes({0, 6})), "Exposure program", "Program action(high-speed program)"},
        {"flash 7", tagItem(0x9209, kShort, bytes({0, 7})), "Flash", "Flash fired and strobe return light detected"},
        {"sensing method 2", tagItem(0xa217, kShort, bytes({0, 2})), "Sensing method", "One chip color area sensor"},
        {"sensing method 3", tagItem(0xa217, kShort, bytes({0, 3})), "Sensing method", "Unknown"},
        {"colour space 1", tagItem(0xa001, kShort, bytes({0, 1})), "Color space", "sRGB"},
        {"colour space 65535", tagItem(0xa001, kShort, bytes({0xff, 0xff})), "Color space", "Uncalibrated"},
        {"colour space 2", tagItem(0xa001, kShort, bytes({0, 2})), "Color space", ""},
        {"ISO", tagItem(0x8827, kShort, bytes({0, 200})), "ISO speed ratings", "200"},
        {"width as SHORT", tagItem(0xa002, kShort, bytes({0x0f, 0xa0})), "Image width", "4000"},
        {"width as LONG", tagItem(0xa002, kLong, bytes({0, 0, 0x0f, 0xa0})), "Image width", "4000"},
        {"height as LONG", tagItem(0xa003, kLong, bytes({0, 1, 0x86, 0xa0})), "Image height", "100000"},
        {"date original", tagItem(0x9003, kAscii, QByteArray("2024:05:06 07:08:09\0junk", 24)), "Date time original", "2024:05:06 07:08:09"},
        {"subsec without zero", tagItem(0x9290, kAscii, QByteArray("42")), "Subsec time", "42"},
        // Values too short for their kind keep the row with an empty value.
        {"short rational", tagItem(0x829a, kRational, bytes({0, 0, 0, 1, 0, 0, 0})), "Exposure time", ""},
        {"short focal length", tagItem(0x920a, kRational, bytes({0, 0, 0, 50})), "Focal length", ""},
        {"short number", tagItem(0x8827, kShort, bytes({7})), "ISO speed ratings", ""},
        {"short choice", tagItem(0x9207, kShort, QByteArray()), "Metering mode", ""},
        {"short LONG", tagItem(0xa002, kLong, bytes({0, 0, 0x0f})), "Image width", ""},
        {"short sensing method", tagItem(0xa217, kShort, bytes({2})), "Sensing method", ""},
        // The tag is told by the last two bytes, whichever directory holds it.
        {"main-image exposure time", tagItem(0x829a, kRational, bytes({0, 0, 0, 1, 0, 0, 0, 2}), "im"), "Exposure time", "1/2"},
        {"model", textItem("\xa9" "mod", QStringLiteral("Model 5")), "Model", "Model 5"},
        {"maker", textItem("\xa9" "mak", QStringLiteral("Lens Works")), "Manufacturer", "Lens Works"},
        {"date", textItem("\xa9" "day", QStringLiteral("2024:05:06 07:08:09")), "Date time", "2024:05:06 07:08:09"},
        {"unknown text type", textItem("\xa9" "cpy", QStringLiteral("Me")), nullptr, nullptr},
        {"unknown tag", tagItem(0x9286, kAscii, QByteArray("comment")), nullptr, nullptr},
        {"orientation", tagItem(0x0112, kShort, bytes({0, 1}), "im"), nullptr, nullptr},
    };
    // A case with a null label expects no row at all; the value is not compared for it.
    for (const auto& c : cases) {
        const auto row = exifRow(c.item);
        if (!c.label) {
            EXPECT_FALSE(row.has_value()) << c.what;
            continue;
        }
        // An ASSERT failure ends the whole test, so the cases after a missing row go unchecked.
        ASSERT_TRUE(row.has_value()) << c.what;
        EXPECT_EQ(row->label, QString::fromUtf8(c.label)) << c.what;
        EXPECT_EQ(row->value, QString::fromUtf8(c.value)) << c.what;
    }
}

// Text items lead; the EXIF tags follow by number even when the file lists a directory out
// of order; two items of one type give two rows; unknown types add nothing.
TEST(EXIFRows, RowsFollowTheTextItemsThenTheTagNumbers)
{
    // The input is out of order: 0xa002 comes before 0x829a and 0x9207, 0x9286 has no row, and
    // 0x829a appears twice with denominators 250 and 0x7d (125).
    const MetadataItems items({
        textItem("\xa9" "mak", QStringLiteral("Lens Works")),
        textItem("\xa9" "mod", QStringLiteral("Model 5")),
        tagItem(0xa002, kLong, bytes({0, 0, 0x0f, 0xa0})),
        tagItem(0x9286, kAscii, QByteArray("comment")),
        tagItem(0x829a, kRational, bytes({0, 0, 0, 1, 0, 0, 0, 0xfa})),
        tagItem(0x9207, kShort, bytes({0, 5})),
        tagItem(0x829a, kRational, bytes({0, 0, 0, 1, 0, 0, 0, 0x7d})),
    });
    // The text items keep their input order, then tags rise by number (0x829a, 0x9207, 0xa002),
    // and the two equal tags keep their input order: 1/250 before 1/125.
    const QList<EXIFRow> expected = {
        {QStringLiteral("Manufacturer"), QStringLiteral("Lens Works")},
        {QStringLiteral("Model"), QStringLiteral("Model 5")},
        {QStringLiteral("Exposure time"), QStringLiteral("1/250")},
        {QStringLiteral("Exposure time"), QStringLiteral("1/125")},
        {QStringLiteral("Metering mode"), QStringLiteral("Multi-segment")},
        {QStringLiteral("Image width"), QStringLiteral("4000")},
    };
    EXPECT_EQ(exifRows(items), expected);
    // An empty item list gives an empty row list.
    EXPECT_TRUE(exifRows(MetadataItems()).isEmpty());
}

// A file may hold a text of many megabytes; laying such a row out froze the drawer on every
// paint. The row keeps the text's start, far more than the drawer's width shows.
TEST(EXIFRows, AHugeTextIsCutShort)
{
    // This is 4 MiB of the single character 'M', so any prefix of it is still all 'M'.
    const QString huge(4 * 1024 * 1024, u'M');
    // The same huge text arrives once as a text item and once as an ASCII tag (0x9003), the tag
    // through its Latin-1 bytes with a trailing NUL.
    const MetadataItem cases[] = {
        textItem("\xa9" "mak", huge),
        tagItem(0x9003, kAscii, huge.toLatin1().append('\0')),
    };
    for (const MetadataItem& item : cases) {
        const auto row = exifRow(item);
        ASSERT_TRUE(row);
        // The bounds allow any cut length between 100 and 1024 characters, and startsWith requires
        // the row to keep the text's beginning unchanged.
        EXPECT_GE(row->value.size(), 100);
        EXPECT_LE(row->value.size(), 1024);
        EXPECT_TRUE(huge.startsWith(row->value));
    }
}
