#pragma once

#include <QImage>
#include <QSize>

namespace kelvara {

// A new image for a picture about to be decoded. A large one keeps its pixels in memory the
// kernel may map in 2 MiB pages, and a few threads have the kernel map those pages in ahead of
// the decoder: filling 100 MB of fresh memory costs more than decoding a camera JPEG. Answers
// a null image when the memory cannot be had, the picture is past the bound of PictureLimits.h
// or the format is unknown.
QImage largeImage(QSize size, QImage::Format format);

// The pixels of large pictures let go lately, kept mapped a moment for the next picture of
// their size, in bytes. The machine's memory figures count them as taken.
qint64 keptPixelBytes();
// Frees them at once, for a picture that needs the room.
void giveBackKeptPixels();

} // namespace kelvara
