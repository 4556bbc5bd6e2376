#pragma once

#include "platform/pictures/PictureFormat.h"

#include <QByteArray>
#include <QString>

class QFile;

namespace kelvara {

// Tells picture files from everything else by their first bytes, so that a text file named
// .jpg is refused and a JPEG named .png is read as what it is. Targa and MacPaint carry no
// signature of their own: they are recognised by a plausible header together with their
// extension.
class PictureSniffer {
public:
    // How many leading bytes format() looks at.
    static constexpr int kHeadSize = 1024;

    // The format of a file whose first bytes (up to kHeadSize) are `head`.
    static PictureFormat format(const QByteArray& head, const QString& fileName);

    // The format of an open file: as above, with a TIFF-structured file whose first
    // directory carries a DNGVersion tag told apart as camera raw (whatever its name).
    static PictureFormat format(QFile& file, const QString& fileName);

    // True when the file is a TIFF-structured camera-raw (DNG) file, by its contents.
    static bool isCameraRaw(const QString& path);

    // The ImageMagick coder that reads a file of the ImageMagick formats, chosen from the
    // same bytes; empty for the others.
    static QByteArray magickCoder(PictureFormat format, const QByteArray& head);

    // True when the picture import can open the file: an existing regular file whose first
    // bytes name a readable format. Folders, FIFOs, sockets and devices are refused without
    // blocking. Camera-raw files by name alone are recognised elsewhere.
    static bool canImport(const QString& path);

    // Opens a regular file for reading without ever blocking (a FIFO put in place of the
    // file is refused, not waited on). False for anything but a readable regular file.
    static bool openRegularFile(QFile& file, const QString& path);
};

} // namespace kelvara
