#pragma once

#include <QString>

#include <optional>
#include <span>

namespace kelvara {

// The rows of the export format table, in the order of the format popups (the viewer's format
// dialog and the batch window): a row's value is its popup index.
enum class ExportFormat {
    Jpeg,
    Jpeg2000,
    Tiff,
    Photoshop,
    WindowsBmp,
    ApplePict,
    SiliconGraphics,
    MayaIff,
    Png,
    Targa,
    MacPaint,
};

inline constexpr int exportFormatCount = 11;

struct ExportFormatRow {
    ExportFormat format;
    const char* menuText;
    // Four-character exporter type code; "jp2 " keeps its blank, ".SGI" its dot. Only a label:
    // code picks a format by its row, since "MIFF" means something else to ImageMagick.
    const char* type;
    const char* extension; // without the dot
    bool qualityChosen;    // false: always written at 1024
};

// The eleven rows in popup order.
std::span<const ExportFormatRow> exportFormatRows();
const ExportFormatRow& exportFormatRow(ExportFormat format);

// Row by popup index; none outside 0 to 10.
std::optional<ExportFormat> exportFormatAt(int index);
int exportFormatIndex(ExportFormat format);

// Texts of a row by popup index; empty outside 0 to 10.
QString exportFormatMenuText(int index);
QString exportFormatType(int index);
QString exportFormatExtension(int index);

// The row whose type code is exactly `type` (blank and dot included, case kept).
std::optional<ExportFormat> exportFormatForType(const QString& type);
// The row whose extension is `extension` (with or without the leading dot, any case).
std::optional<ExportFormat> exportFormatForExtension(const QString& extension);

// Every type code the exporter writes, concatenated: a viewer's Save looks its picture's
// type up in it.
QString exportCodecList();

// The quality a row is written with: the chosen one for JPEG and JPEG 2000, 1024 for the rest.
int effectiveQuality(ExportFormat format, int quality);

// "Minimum quality", "Low quality", "Normal quality", "Maximum quality" or "Lossless" for a
// quality of 0 to 1024 (values outside are clamped).
QString qualityCaption(int quality);

// The 0-1024 quality on the scale of the library that writes the row:
//   JPEG       Qt's 0-100 (1024 gives 100);
//   JPEG 2000  ImageMagick's JP2 quality, a target PSNR in dB where 100 means reversible,
//              lossless coding (1024 gives 100, 0-1023 spread over 20-50 dB);
//   others     -1: the row has no quality and its library's default applies.
int libraryQuality(ExportFormat format, int quality);

} // namespace kelvara
