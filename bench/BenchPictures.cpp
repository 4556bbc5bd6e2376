#include "bench/BenchPictures.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <random>

namespace kelvara::bench {

QImage photoLike(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    const double fx = 0.002 + (seed % 7) * 0.0003, fy = 0.003 + (seed % 5) * 0.0002;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double base = 128 + 60 * std::sin(x * fx + seed) * std::cos(y * fy);
            const int tile = ((x / 97) ^ (y / 89)) & 3;
            const int g = grain(random);
            line[x] = qRgb(std::clamp(int(base) + tile * 20 + g, 0, 255), std::clamp(int(base * 0.8) + g, 0, 255),
                           std::clamp(int(255 - base) + tile * 10 + g, 0, 255));
        }
    }
    return image;
}

QString cameraPicturePath(const QString& folder, int i)
{
    return QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
}

int makeCameraPictures(const QString& folder, int count, QSize size)
{
    QDir().mkpath(folder);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = cameraPicturePath(folder, i);
        if (QFile::exists(path))
            continue;
        ++made;
        // Written under another name first, so a stopped run leaves no half picture to reuse.
        QThreadPool::globalInstance()->start([path, i, size] {
            QImageWriter writer(path + QStringLiteral(".part"), "jpeg");
            writer.setQuality(92);
            writer.write(photoLike(size.width(), size.height(), unsigned(i)));
            QFile::rename(path + QStringLiteral(".part"), path);
        });
    }
    QThreadPool::globalInstance()->waitForDone();
    return made;
}

} // namespace kelvara::bench
