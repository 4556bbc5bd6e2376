#include "platform/export/PictureTransforms.h"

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

} // namespace kelvara
