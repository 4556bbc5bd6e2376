#pragma once

#include "platform/formats/ExportFormats.h"

#include <QString>

#include <optional>

namespace kelvara {

// The picture formats the program reads: every row of the export format table, plus GIF,
// WebP and camera raw (TIFF-structured DNG files), which are read but never written.
enum class PictureFormat {
    Unknown,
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
    Gif,
    WebP,
    CameraRaw,
};

// The export table row of a format, none for GIF, WebP, camera raw and Unknown.
std::optional<ExportFormat> exportFormatOf(PictureFormat format);

// The four-character file type of a format: the export table's type code for its rows
// ("JPEG", "jp2 ", ".SGI", ...), "GIFf", "WEBP" and "DNG " for the read-only formats, empty
// for Unknown.
QString pictureFileType(PictureFormat format);

// What the image description names as codec: a four-character codec type ("jpeg", "png ",
// ...) and a readable codec name.
QString pictureCodecType(PictureFormat format);
QString pictureCodecName(PictureFormat format);

} // namespace kelvara
