#include "platform/export/PictureTransforms.h"

#include "platform/pictures/StoredPixels.h"

#include <QPainter>
#include <QTransform>

namespace kelvara {

namespace {

// Whole quarter turns take Qt's exact pixel-moving path: no resampling, no smoothing.
QImage turned(const QImage& picture, int degrees)
{
    if (picture.isNull())
        return {};
    QImage result = picture.transformed(QTransform().rotate(degrees), Qt::FastTransformation);
    result.setDotsPerMeterX(degrees == 180 ? picture.dotsPerMeterX() : picture.dotsPerMeterY());
    result.setDotsPerMeterY(degrees == 180 ? picture.dotsPerMeterY() : picture.dotsPerMeterX());
    return result;
}

} // namespace

QImage mic_Rotate90(const QImage& picture)
{
    return turned(picture, 90);
}

QImage mic_Rotate180(const QImage& picture)
{
    return turned(picture, 180);
}

QImage mic_Rotate270(const QImage& picture)
{
    return turned(picture, 270);
}

QImage mic_FlipH(const QImage& picture)
{
    return picture.mirrored(true, false);
}

QImage mic_FlipV(const QImage& picture)
{
    return picture.mirrored(false, true);
}

QImage laidOnWhite(const QImage& picture, bool deep)
{
    if (!deep && !holdsDeepSamples(picture.format())) {
        QImage pixels(picture.size(), QImage::Format_RGB32);
        if (pixels.isNull())
            return pixels;
        pixels.fill(Qt::white);
        QPainter painter(&pixels);
        painter.drawImage(0, 0, picture);
        return pixels;
    }
    QImage pixels = picture.convertToFormat(QImage::Format_RGBA64);
    if (pixels.isNull())
        return pixels;
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const quint32 alpha = line[x].alpha();
            const quint32 white = 65535 * (65535 - alpha);
            auto mixed = [&](quint16 c) { return quint16((quint32(c) * alpha + white + 32767) / 65535); };
            line[x] = QRgba64::fromRgba64(mixed(line[x].red()), mixed(line[x].green()), mixed(line[x].blue()), 0xFFFF);
        }
    }
    pixels.reinterpretAsFormat(QImage::Format_RGBX64);
    return deep ? pixels : pixels.convertToFormat(QImage::Format_RGB32);
}

} // namespace kelvara
