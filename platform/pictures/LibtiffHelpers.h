#pragma once

#include "platform/pictures/StatedResolution.h"

#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QString>

#include <tiffio.h>

#include <cstdarg>
#include <memory>

// What the program's own TIFF readers share in their calls to libtiff.
namespace kelvara::LibtiffHelpers {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff's own complaints about odd files go nowhere: the caller's reader says what it must.
inline void silence(const char*, const char*, va_list) {}

using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// The file opened for reading, its complaints silenced; "m": libtiff reads with read(), never
// through a mapping, which would fault on the first page past the end of a file another
// program shortens while it is read. Null when libtiff cannot open it.
inline TiffFile openForReading(const QString& path)
{
    TIFFSetErrorHandler(silence);
    TIFFSetWarningHandler(silence);
    return TiffFile(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
}

// A field's value, its default when the file has none, `fallback` when neither is known.
template <typename T>
T field(TIFF* tiff, ttag_t tag, T fallback)
{
    T value = fallback;
    return TIFFGetFieldDefaulted(tiff, tag, &value) == 1 ? value : fallback;
}

// The resolution and colour space of the current directory put on a picture, as Qt's reader
// sets them.
inline void setResolutionAndSpace(TIFF* tiff, QImage& picture)
{
    const uint16_t unit = field<uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    float x = 0;
    float y = 0;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 1 && x > 0
        && y > 0) {
        if (unit == RESUNIT_CENTIMETER || unit == RESUNIT_INCH) {
            const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1;
            picture.setDotsPerMeterX(dotsPerMetreOf(x * perInch));
            picture.setDotsPerMeterY(dotsPerMetreOf(y * perInch));
        }
    }
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && icc && iccSize > 0)
        picture.setColorSpace(QColorSpace::fromIccProfile(QByteArray(static_cast<const char*>(icc), int(iccSize))));
}

} // namespace kelvara::LibtiffHelpers
