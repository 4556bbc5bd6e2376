// How long a quarter turn of a 108-megapixel picture takes, and the peak memory it reaches:
// by a copy (Turns::applied) or in the picture's own memory (TurnInPlace).
//   kelvara_bench_turn copy|inplace [width height]
#include "viewer/TurnInPlace.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// Reads VmHWM from /proc/self/status and turns kB into MiB; "VmHWM:  1048576 kB" gives 1024. It
// answers -1 if the file cannot be read or has no such line.
long peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    using kelvara::Turns::Turn;
    // Any first argument other than "inplace", or none, selects the copy.
    const bool inPlace = argc > 1 && std::strcmp(argv[1], "inplace") == 0;
    // Width and height are read only when both are given. The default 12000x9000 is 108,000,000
    // pixels, or 432,000,000 bytes at four bytes each.
    const int width = argc > 3 ? std::atoi(argv[2]) : 12000;
    const int height = argc > 3 ? std::atoi(argv[3]) : 9000;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
    }
    const long before = peakMiB();
    // Clockwise then counter-clockwise, then two half turns, each pair bringing the picture back
    // to where it started.
    for (const Turn turn : {Turn::Clockwise, Turn::CounterClockwise, Turn::Half, Turn::Half}) {
        QElapsedTimer timer;
        timer.start();
        // The in-place path moves the picture into turnedInPlace. The copy path keeps the old
        // picture until the assignment, so the source and the result exist together.
        picture = inPlace ? kelvara::turnedInPlace(std::move(picture), turn) : kelvara::Turns::applied(picture, turn);
        // Prints the starting width and height even after a quarter turn has swapped them; the
        // top-left pixel shows each turn took effect.
        std::printf("%s turn %d of %dx%d: %lld ms (top left now %08x)\n", inPlace ? "in place" : "by copy", int(turn), width, height,
                    timer.elapsed(), picture.pixel(0, 0));
    }
    std::printf("peak before the turns %ld MiB, after %ld MiB\n", before, peakMiB());
    return picture.isNull() ? 1 : 0;
}
