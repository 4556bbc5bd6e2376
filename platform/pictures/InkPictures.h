#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// Pictures whose colours are printing inks (CMYK), decoded to their samples and made sRGB by
// ColorRule: Qt's readers would turn the inks into RGB by simple arithmetic, which is what
// no press and no screen shows, and leave the file's profile unused.
namespace kelvara::InkPictures {

// Given the part decoded (0 to 1); answers true to abort.
using Progress = std::function<bool(double)>;

// A JPEG whose frame holds four components (CMYK, or YCCK that libjpeg makes CMYK), at the
// smallest of libjpeg's scales (1/8 to 8/8 of each side) whose sides still reach `minimum`
// (stored orientation; the whole picture when `minimum` is not valid). `profile` is the
// file's own (empty: none); the inks are read inverted when the file's Adobe segment says
// so, as Adobe's programs write them. Format_RGB32. None when the file is another JPEG; a
// null picture when it is damaged, beyond the picture limits, or `progress` aborted.
std::optional<QImage> readJpeg(const QString& path, QSize minimum, const QByteArray& profile,
                               const Progress& progress = {});

// A TIFF whose first page holds CMYK inks of 8 or 16 bits, in strips or tiles, interleaved or
// in planes, with any extra samples after the inks (any compression libtiff reads), as
// readJpeg() gives a picture, in the order stored (the caller turns it upright). The first
// extra sample, when it is alpha, makes a Format_ARGB32 picture. With `deep`, inks of 16 bits
// give Format_RGBX64 (Format_RGBA64 with alpha, whose alpha keeps 8 bits of precision). None
// for any other TIFF.
std::optional<QImage> readTiff(const QString& path, const QByteArray& profile, const Progress& progress = {},
                               bool deep = false);

} // namespace kelvara::InkPictures
