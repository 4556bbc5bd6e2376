/*
 * Turns a picture's camera-data items into label and value rows for display. exifRows gathers the
 * item types through nextType and sorts them: types starting with byte 0xA9 stay in front in their
 * order, and the rest follow by the number in their last two bytes. For each type it asks exifRow
 * for every item of that type. exifRow matches the text types by their whole type and shows their
 * text. Any other type starting with 0xA9 gives no row. The rest are looked up in kTagRows by
 * their last two bytes and decoded from big-endian value bytes according to the row's Kind.
 */
#include "viewer/EXIFWinRows.h"

#include "common/AscHex.h"
#include "viewer/DescriptionWinRows.h"

#include <QtEndian>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace kelvara {

namespace {

// Selects the decoding branch taken in decoded().
enum class Kind { Rational, SignedRational, Number, Text, Choice, FocalLength, SensingMethod };

using Choices = std::initializer_list<std::pair<quint32, const char*>>;

// One listed EXIF tag. hex is written as hex text and is compared, after AscHex::hex2asc, with the
// last two bytes of a type.
struct TagRow {
    const char* hex;
    const char* label;
    Kind kind;
    // Read only for Kind::Choice. A code missing from the list decodes to an empty value.
    Choices choices = {};
};

// Compared in this order; the first row whose tag matches is the item's row.
const TagRow kTagRows[] = {
    {"829a", "Exposure time", Kind::Rational},
    {"829d", "F-number", Kind::Rational},
    {"8822", "Exposure program", Kind::Choice,
     {{1, "Manual"}, {2, "Program normal"}, {3, "Aperture priority"}, {4, "Shutter priority"},
      {5, "Program creative (slow program)"}, {6, "Program action(high-speed program)"},
      {7, "Portrait mode"}, {8, "Landscape mode"}}},
    {"8827", "ISO speed ratings", Kind::Number},
    {"9003", "Date time original", Kind::Text},
    {"9004", "Date time digitized", Kind::Text},
    {"9201", "Shutter speed", Kind::SignedRational},
    {"9202", "Aperture", Kind::Rational},
    {"9203", "Brightness", Kind::SignedRational},
    {"9204", "Exposure bias", Kind::SignedRational},
    {"9205", "Max aperture", Kind::Rational},
    {"9206", "Subject distance", Kind::Rational},
    {"9207", "Metering mode", Kind::Choice,
     {{0, "Unknown"}, {1, "Average"}, {2, "Center weighted average"}, {3, "Spot"}, {4, "Multi-spot"},
      {5, "Multi-segment"}, {6, "Partial"}, {255, "Other"}}},
    {"9208", "Light source", Kind::Choice,
     {{0, "Unknown"}, {1, "Daylight"}, {2, "Flourescent"}, {3, "Tungsten"}, {10, "Flash"},
      {17, "Standard light A"}, {18, "Standard light B"}, {19, "Standard light C"}, {20, "D55"},
      {21, "D65"}, {22, "D75"}, {255, "Other"}}},
    {"9209", "Flash", Kind::Choice,
     {{0, "Flash did not fire"}, {1, "Flash fired"}, {5, "Flash fired but strobe return light not detected"},
      {7, "Flash fired and strobe return light detected"}}},
    {"920a", "Focal length", Kind::FocalLength},
    {"9290", "Subsec time", Kind::Text},
    {"9291", "Subsec time original", Kind::Text},
    {"9292", "Subsec time digitized", Kind::Text},
    {"a001", "Color space", Kind::Choice, {{1, "sRGB"}, {65535, "Uncalibrated"}}},
    {"a002", "Image width", Kind::Number},
    {"a003", "Image height", Kind::Number},
    {"a20e", "Focal plane x resolution", Kind::Rational},
    {"a20f", "Focal plane y resolution", Kind::Rational},
    {"a210", "Focal plane resolution unit", Kind::Choice, {{1, "No unit"}, {2, "Inch"}, {3, "Centimeter"}}},
    {"a215", "Exposure index", Kind::Rational},
    {"a217", "Sensing method", Kind::SensingMethod},
};

// Matched against the whole type. The row shows the item's text, not its value bytes.
const std::pair<const char*, const char*> kTextRows[] = {
    {"\xa9" "mak", "Manufacturer"},
    {"\xa9" "mod", "Model"},
    {"\xa9" "swr", "Software"},
    {"\xa9" "day", "Date time"},
};

// The two exifType values that wholeNumber reads as 32 bits; every other type is read as 16 bits.
constexpr quint16 kLong = 4;
constexpr quint16 kSignedLong = 9;

// The EXIF tag number in the last two bytes of a type.
int tagNumber(const QByteArray& type)
{
    // A type shorter than two bytes gets -1, which sorts it ahead of every tag.
    if (type.size() < 2)
        return -1;
    // For example, last bytes 0x01 0x02 give 1*256+2 = 258.
    return quint8(type.at(type.size() - 2)) * 256 + quint8(type.back());
}

const TagRow* tagRowOf(const QByteArray& type)
{
    if (type.size() < 2)
        return nullptr;
    // Each table row's hex is converted again on every call, and the first match wins.
    const QByteArray tag = type.right(2);
    for (const TagRow& row : kTagRows) {
        if (AscHex::hex2asc(QLatin1String(row.hex)) == tag)
            return &row;
    }
    return nullptr;
}

// A whole number as the item stores it: 32 bits for LONG values (a width of 4000 is often
// stored so), else the 16 bits of the first two bytes.
std::optional<quint32> wholeNumber(const MetadataItem& item)
{
    const QByteArray& v = item.value;
    // Takes the first four bytes, most significant first, so 00 00 0F A0 gives 4000.
    if (item.exifType == kLong || item.exifType == kSignedLong) {
        if (v.size() < 4)
            return std::nullopt;
        return qFromBigEndian<quint32>(v.constData());
    }
    // Takes the first two bytes, so 00 02 gives 2. Any further bytes are ignored.
    if (v.size() < 2)
        return std::nullopt;
    return qFromBigEndian<quint16>(v.constData());
}

QString rational(const QByteArray& v, bool isSigned)
{
    // Only the first numerator/denominator pair is read. Fewer than 8 bytes gives an empty value.
    if (v.size() < 8)
        return QString();
    const quint32 numerator = qFromBigEndian<quint32>(v.constData());
    const quint32 denominator = qFromBigEndian<quint32>(v.constData() + 4);
    // The fraction is never reduced, so 10 over 1000 shows as "10/1000". When signed, bytes FF FF
    // FF FF show as -1.
    if (isSigned)
        return QString::number(qint32(numerator)) + QLatin1Char('/') + QString::number(qint32(denominator));
    return QString::number(numerator) + QLatin1Char('/') + QString::number(denominator);
}

QString zeroTerminated(const QByteArray& v)
{
    // Text ends at the first NUL byte. Without one, every byte is kept.
    const qsizetype zero = v.indexOf('\0');
    const QByteArray text = zero < 0 ? v : v.left(zero);
    const QString utf8 = QString::fromUtf8(text);
    // Bytes that are not valid UTF-8 turn into replacement characters, and the Latin-1 reading
    // then maps each byte to one character instead.
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(text) : utf8;
}

QString choice(const TagRow& row, const MetadataItem& item)
{
    const auto number = wholeNumber(item);
    if (!number)
        return QString();
    // A linear search. A number with no listed code gives an empty value.
    for (const auto& [code, text] : row.choices) {
        if (code == *number)
            return QString::fromLatin1(text);
    }
    return QString();
}

QString decoded(const TagRow& row, const MetadataItem& item)
{
    switch (row.kind) {
    case Kind::Rational:
        return rational(item.value, false);
    case Kind::SignedRational:
        return rational(item.value, true);
    case Kind::FocalLength: {
        const QString value = rational(item.value, false);
        // An unreadable value stays empty rather than showing " mm" alone.
        return value.isEmpty() ? value : value + QStringLiteral(" mm");
    }
    case Kind::Number: {
        const auto number = wholeNumber(item);
        return number ? QString::number(*number) : QString();
    }
    case Kind::Text:
        return cutShort(zeroTerminated(item.value));
    case Kind::Choice:
        return choice(row, item);
    case Kind::SensingMethod: {
        const auto number = wholeNumber(item);
        if (!number)
            return QString();
        // Only 2 has a name, and any other number reads "Unknown". A value too short to read stays
        // empty.
        return *number == 2 ? QStringLiteral("One chip color area sensor") : QStringLiteral("Unknown");
    }
    }
    return QString();
}

} // namespace

std::optional<EXIFRow> exifRow(const MetadataItem& item)
{
    // The label comes from the table and the value from the item's text, put through cutShort.
    for (const auto& [type, label] : kTextRows) {
        if (item.type == type)
            return EXIFRow{QString::fromLatin1(label), cutShort(item.text)};
    }
    // The other items whose type starts with the copyright sign are texts the table lacks.
    if (item.type.startsWith('\xa9'))
        return std::nullopt;
    // A type whose last two bytes match no row gets no row in the drawer.
    const TagRow* row = tagRowOf(item.type);
    if (!row)
        return std::nullopt;
    return EXIFRow{QString::fromLatin1(row->label), decoded(*row, item)};
}

QList<EXIFRow> exifRows(const MetadataItems& items)
{
    QList<QByteArray> types;
    // Starts from an empty type and stops when nextType returns an empty one.
    for (QByteArray type = items.nextType(QByteArray()); !type.isEmpty(); type = items.nextType(type))
        types.append(type);
    // The text items keep their place in front; the EXIF tags follow by tag number, whichever
    // directory of the file held them.
    const auto tagOrder = [](const QByteArray& a, const QByteArray& b) {
        const bool aText = a.startsWith('\xa9');
        const bool bText = b.startsWith('\xa9');
        // When either side is a text type, a comes first only if a is text and b is not. Two text
        // types compare equal, so stable_sort keeps their order.
        if (aText || bText)
            return aText && !bText;
        return tagNumber(a) < tagNumber(b);
    };
    // Stable, so one tag number found under several types keeps the order nextType gave.
    std::stable_sort(types.begin(), types.end(), tagOrder);

    QList<EXIFRow> rows;
    for (const QByteArray& type : types) {
        // Every item is scanned for each type, and items sharing a type keep their stored order.
        for (const MetadataItem& item : items.items()) {
            if (item.type != type)
                continue;
            if (const auto row = exifRow(item))
                rows.append(*row);
        }
    }
    return rows;
}

} // namespace kelvara
