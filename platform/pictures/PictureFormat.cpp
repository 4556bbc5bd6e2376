/*
 * Names each PictureFormat in its other forms: its export-table row, its four-character file type
 * and its codec type and name. File types come from the export table where a format has a row, and
 * fixed codes cover GIF, WebP and camera raw. Codec types and names come from the local kNames
 * table. Unknown gives an empty string or none from every function here.
 */
#include "platform/pictures/PictureFormat.h"

namespace kelvara {

namespace {

struct FormatNames {
    PictureFormat format;
    const char* codecType;
    const char* codecName;
};

// One row for each format except Unknown. namesOf searches the rows in order and returns null for
// a format not listed, so both codec functions give an empty string for Unknown.
constexpr FormatNames kNames[] = {
    {PictureFormat::Jpeg, "jpeg", "JPEG"},
    {PictureFormat::Jpeg2000, "mjp2", "JPEG 2000"},
    {PictureFormat::Tiff, "tiff", "TIFF"},
    {PictureFormat::Photoshop, "8BPS", "Photoshop"},
    {PictureFormat::WindowsBmp, "WRLE", "BMP"},
    {PictureFormat::ApplePict, "PICT", "Apple PICT"},
    {PictureFormat::SiliconGraphics, ".SGI", "Silicon Graphics SGI"},
    {PictureFormat::MayaIff, "iff ", "Maya IFF"},
    {PictureFormat::Png, "png ", "PNG"},
    {PictureFormat::Targa, "tga ", "Targa"},
    {PictureFormat::MacPaint, "PNTG", "MacPaint"},
    {PictureFormat::Gif, "gif ", "GIF"},
    {PictureFormat::WebP, "webp", "WebP"},
    {PictureFormat::CameraRaw, "dng ", "Camera raw (DNG)"},
};

const FormatNames* namesOf(PictureFormat format)
{
    for (const FormatNames& names : kNames) {
        if (names.format == format)
            return &names;
    }
    return nullptr;
}

} // namespace

std::optional<ExportFormat> exportFormatOf(PictureFormat format)
{
    // Every enumerator is listed and there is no default, so a compiler warning about unhandled
    // enumerators can flag a new format. Formats that are read but never written, and Unknown, end
    // up as none.
    switch (format) {
    case PictureFormat::Jpeg: return ExportFormat::Jpeg;
    case PictureFormat::Jpeg2000: return ExportFormat::Jpeg2000;
    case PictureFormat::Tiff: return ExportFormat::Tiff;
    case PictureFormat::Photoshop: return ExportFormat::Photoshop;
    case PictureFormat::WindowsBmp: return ExportFormat::WindowsBmp;
    case PictureFormat::ApplePict: return ExportFormat::ApplePict;
    case PictureFormat::SiliconGraphics: return ExportFormat::SiliconGraphics;
    case PictureFormat::MayaIff: return ExportFormat::MayaIff;
    case PictureFormat::Png: return ExportFormat::Png;
    case PictureFormat::Targa: return ExportFormat::Targa;
    case PictureFormat::MacPaint: return ExportFormat::MacPaint;
    case PictureFormat::Gif:
    case PictureFormat::WebP:
    case PictureFormat::CameraRaw:
    case PictureFormat::Unknown:
        break;
    }
    return std::nullopt;
}

QString pictureFileType(PictureFormat format)
{
    // A format with an export row takes its type from that row. The three read-only formats get
    // fixed codes, and Unknown gets an empty string.
    if (const auto row = exportFormatOf(format))
        return QString::fromLatin1(exportFormatRow(*row).type);
    if (format == PictureFormat::Gif)
        return QStringLiteral("GIFf");
    if (format == PictureFormat::WebP)
        return QStringLiteral("WEBP");
    if (format == PictureFormat::CameraRaw)
        return QStringLiteral("DNG ");
    return QString();
}

QString pictureCodecType(PictureFormat format)
{
    const FormatNames* names = namesOf(format);
    return names ? QString::fromLatin1(names->codecType) : QString();
}

QString pictureCodecName(PictureFormat format)
{
    const FormatNames* names = namesOf(format);
    return names ? QString::fromLatin1(names->codecName) : QString();
}

} // namespace kelvara
