// How long a 24-megapixel JPEG takes to decode whole and reduced for a thumbnail (where the
// codec scales in the DCT), through the picture importer.
#include "platform/pictures/PictureImporter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    // Falls back to the offscreen platform so the bench runs without a display, but keeps any
    // platform already chosen in the environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("24-megapixels.jpg"));
    // Builds a 6000x4000 (24,000,000 pixel) gradient, saves it at quality 90 into the temporary
    // folder and exits with 1 if the save fails.
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
    }
    if (!photo.save(path, "JPEG", 90))
        return 1;
    // Frees the source pixels before measuring, so they do not stay allocated during the decodes.
    photo = QImage();

    // Each of the five runs builds a fresh importer from the path; the printed time is the whole
    // elapsed time divided by 5 in integer milliseconds, and the size shown is that of the last
    // result.
    auto measure = [&](const char* what, auto decode) {
        constexpr int runs = 5;
        QElapsedTimer timer;
        timer.start();
        QSize size;
        for (int i = 0; i < runs; ++i) {
            kelvara::PictureImporter importer(path);
            size = decode(importer).size();
        }
        std::printf("%-28s %5lld ms  (%dx%d)\n", what, timer.elapsed() / runs, size.width(), size.height());
    };
    measure("whole picture", [](kelvara::PictureImporter& importer) { return importer.makePicture(); });
    measure("reduced for a thumbnail", [](kelvara::PictureImporter& importer) {
        return importer.makeScaledPicture(QSize(256, 256));
    });
    return 0;
}
