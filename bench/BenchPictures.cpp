/*
 * Makes synthetic camera pictures for the benches. photoLike draws pixels that depend only on the
 * seed and size. addCameraExif gives a written JPEG a camera-like metadata block, a seeded maker
 * note and a small preview. makeCameraPictures writes the numbered files from a thread pool and
 * skips those already present. Each file is written under a .part name and renamed only once
 * writing (and, for JPEG, the metadata step) succeeds, so an existing file is taken as complete.
 */
#include "bench/BenchPictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <random>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace kelvara::bench {

QImage photoLike(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    // The wave frequencies vary with the seed: seed 10 gives fx = 0.002 + 3 * 0.0003 = 0.0029 and
    // fy = 0.003 + 0 * 0.0002 = 0.003.
    const double fx = 0.002 + (seed % 7) * 0.0003, fy = 0.003 + (seed % 5) * 0.0002;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double base = 128 + 60 * std::sin(x * fx + seed) * std::cos(y * fy);
            // Blocks of 97 x 89 pixels take one of four levels from the XOR of their block column
            // and row, which gives hard edges. Red adds 20 per level and blue adds 10.
            const int tile = ((x / 97) ^ (y / 89)) & 3;
            // There is one grain draw per pixel, in row order, so the same seed and size give the
            // same picture. All three channels get the same offset.
            const int g = grain(random);
            line[x] = qRgb(std::clamp(int(base) + tile * 20 + g, 0, 255), std::clamp(int(base * 0.8) + g, 0, 255),
                           std::clamp(int(255 - base) + tile * 10 + g, 0, 255));
        }
    }
    return image;
}

namespace {

// What a camera writes ahead of its pixels: make, model and settings, a maker note of its own
// and a 160 x 120 preview, about 40 KB in all, which every reading of the orientation passes.
bool addCameraExif(const QString& path, const QImage& picture, unsigned seed)
{
    QByteArray preview;
    QBuffer buffer(&preview);
    buffer.open(QIODevice::WriteOnly);
    // The preview is encoded first, so a failure here returns before the file is opened.
    if (!picture.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "JPEG", 85))
        return false;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = "Kelvara Bench";
        exif["Exif.Image.Model"] = "Camera 24";
        exif["Exif.Image.Orientation"] = uint16_t(1);
        exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        exif["Exif.Image.Software"] = "Firmware 1.0";
        exif["Exif.Image.DateTime"] = "2024:05:01 12:00:00";
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 12:00:00";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
        exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(200);
        exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(picture.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(picture.height());
        // The 28 KiB maker note is filled from a generator seeded with the picture's seed, so each
        // picture's note is reproducible.
        std::vector<Exiv2::byte> note(28 * 1024);
        std::mt19937 random(seed);
        for (Exiv2::byte& byte : note)
            byte = Exiv2::byte(random());
        Exiv2::DataValue makerNote(Exiv2::undefined);
        makerNote.read(note.data(), long(note.size()));
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &makerNote);
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(preview.constData()),
                                                long(preview.size()));
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

} // namespace

QString cameraPicturePath(const QString& folder, int i, const QByteArray& format)
{
    // Any format other than "tiff" gets .jpg, and i is padded to four digits, so i = 7 gives
    // IMG_0007.jpg.
    const QString suffix = format == "tiff" ? QStringLiteral("tif") : QStringLiteral("jpg");
    return QDir(folder).filePath(QStringLiteral("IMG_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(suffix));
}

int makeCameraPictures(const QString& folder, int count, QSize size, const QByteArray& format)
{
    QDir().mkpath(folder);
    // A picture takes about 4 bytes a pixel while it is made and written (RGB is made from it
    // in place); big ones are made fewer at a time so the shared machine keeps its memory.
    const qint64 bytesEach = qint64(size.width()) * size.height() * 5;
    QThreadPool pool;
    // The thread count fits the pictures into 2 GiB. For 6000 x 4000, bytesEach is 120,000,000,
    // and 2,147,483,648 / 120,000,000 gives 17 threads, then clamped between 1 and the ideal
    // thread count. The max with 1 keeps an empty size from dividing by zero.
    pool.setMaxThreadCount(int(std::clamp<qint64>((qint64(2) << 30) / std::max<qint64>(bytesEach, 1), 1,
                                                  QThread::idealThreadCount())));
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = cameraPicturePath(folder, i, format);
        if (QFile::exists(path))
            continue;
        // made counts the pictures queued here, whatever becomes of their writing.
        ++made;
        // Written under another name first, so a stopped run leaves no half picture to reuse.
        pool.start([path, i, size, format] {
            QImageWriter writer(path + QStringLiteral(".part"), format);
            QImage picture = photoLike(size.width(), size.height(), unsigned(i));
            // TIFF is converted to 8-bit RGB and written uncompressed, with no metadata step. JPEG
            // is written at quality 92 and then gets the EXIF block.
            if (format == "tiff") {
                picture.convertTo(QImage::Format_RGB888);
                writer.setCompression(0);
            } else {
                writer.setQuality(92);
            }
            // For JPEG, the metadata goes into the .part file itself, before the rename.
            const bool written = writer.write(picture) && (format == "tiff" || addCameraExif(writer.fileName(), picture, unsigned(i)));
            if (written)
                QFile::rename(path + QStringLiteral(".part"), path);
            else
                QFile::remove(path + QStringLiteral(".part"));
        });
    }
    pool.waitForDone();
    return made;
}

} // namespace kelvara::bench
