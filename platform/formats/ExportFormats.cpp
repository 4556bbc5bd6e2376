#include "platform/formats/ExportFormats.h"

#include <QtGlobal>

#include <array>

namespace kelvara {

namespace {

constexpr std::array<ExportFormatRow, exportFormatCount> rows{{
    {ExportFormat::Jpeg, "JPEG", "JPEG", "jpg", true},
    {ExportFormat::Jpeg2000, "JPEG 2000", "jp2 ", "jp2", true},
    {ExportFormat::Tiff, "TIFF", "TIFF", "tif", false},
    {ExportFormat::Photoshop, "Photoshop", "8BPS", "psd", false},
    {ExportFormat::WindowsBmp, "Windows BMP", "BMPf", "bmp", false},
    {ExportFormat::ApplePict, "Apple PICT", "PICT", "pct", false},
    {ExportFormat::SiliconGraphics, "Silicon Graphics SGI", ".SGI", "sgi", false},
    {ExportFormat::MayaIff, "Maya IFF", "MIFF", "iff", false},
    {ExportFormat::Png, "PNG", "PNGf", "png", false},
    {ExportFormat::Targa, "Targa", "TPIC", "tga", false},
    {ExportFormat::MacPaint, "MacPaint", "PNTG", "pntg", false},
}};

constexpr bool rowsInEnumOrder()
{
    for (int i = 0; i < exportFormatCount; ++i)
        if (static_cast<int>(rows[i].format) != i)
            return false;
    return true;
}
static_assert(rowsInEnumOrder(), "a row's position must be its enum value");

} // namespace

std::span<const ExportFormatRow> exportFormatRows()
{
    return rows;
}

const ExportFormatRow& exportFormatRow(ExportFormat format)
{
    return rows[static_cast<std::size_t>(exportFormatIndex(format))];
}

std::optional<ExportFormat> exportFormatAt(int index)
{
    if (index < 0 || index >= exportFormatCount)
        return std::nullopt;
    return rows[static_cast<std::size_t>(index)].format;
}

int exportFormatIndex(ExportFormat format)
{
    return static_cast<int>(format);
}

QString exportFormatMenuText(int index)
{
    const auto format = exportFormatAt(index);
    return format ? QString::fromLatin1(exportFormatRow(*format).menuText) : QString();
}

QString exportFormatType(int index)
{
    const auto format = exportFormatAt(index);
    return format ? QString::fromLatin1(exportFormatRow(*format).type) : QString();
}

QString exportFormatExtension(int index)
{
    const auto format = exportFormatAt(index);
    return format ? QString::fromLatin1(exportFormatRow(*format).extension) : QString();
}

std::optional<ExportFormat> exportFormatForType(const QString& type)
{
    for (const ExportFormatRow& row : rows)
        if (type == QLatin1String(row.type))
            return row.format;
    return std::nullopt;
}

std::optional<ExportFormat> exportFormatForExtension(const QString& extension)
{
    const QString bare = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    for (const ExportFormatRow& row : rows)
        if (bare.compare(QLatin1String(row.extension), Qt::CaseInsensitive) == 0)
            return row.format;
    return std::nullopt;
}

QString exportCodecList()
{
    QString list;
    for (const ExportFormatRow& row : rows)
        list += QLatin1String(row.type);
    return list;
}

int effectiveQuality(ExportFormat format, int quality)
{
    return exportFormatRow(format).qualityChosen ? qBound(0, quality, 1024) : 1024;
}

QString qualityCaption(int quality)
{
    const int q = qBound(0, quality, 1024);
    if (q == 1024)
        return QStringLiteral("Lossless");
    if (q >= 768)
        return QStringLiteral("Maximum quality");
    if (q >= 512)
        return QStringLiteral("Normal quality");
    if (q >= 256)
        return QStringLiteral("Low quality");
    return QStringLiteral("Minimum quality");
}

int libraryQuality(ExportFormat format, int quality)
{
    const int q = qBound(0, quality, 1024);
    switch (format) {
    case ExportFormat::Jpeg:
        return qRound(q * 100.0 / 1024.0);
    case ExportFormat::Jpeg2000:
        // 100 asks ImageMagick for the reversible wavelet; below it the value is the PSNR the
        // encoder aims at, and 20-50 dB runs from visibly rough to near transparent.
        return q == 1024 ? 100 : 20 + qRound(q * 30.0 / 1023.0);
    default:
        return -1;
    }
}

} // namespace kelvara
