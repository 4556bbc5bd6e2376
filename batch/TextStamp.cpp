#include "batch/TextStamp.h"

#include "common/PictureScaler.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelvara {

namespace {

constexpr int kMargin = 10;

QFont stampFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(24);
    return font;
}

} // namespace

QSize stampSize(const QString& text)
{
    const QFontMetrics metrics(stampFont());
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.boundingRect(QRect(0, 0, 10000, 100000), Qt::TextWordWrap, text).height();
    return QSize(width + 2 * kMargin, height + 2 * kMargin);
}

std::optional<QPoint> stampPlace(int placement, QSize picture, QSize stamp)
{
    const int W = picture.width();
    const int H = picture.height();
    const int sw = stamp.width();
    const int sh = stamp.height();
    switch (placement) {
    case 0: return QPoint(0, 0);
    case 1: return QPoint(W - sw, 0);
    case 2: return QPoint(int(std::trunc(W / 2.0 - sw / 2.0)), int(std::trunc(H / 2.0 - sh / 2.0)));
    case 3: return QPoint(0, H - sh);
    case 4: return QPoint(W - sw, H - sh);
    default: return std::nullopt;
    }
}

void SetPictureText(QImage& picture, const batchSetting& s)
{
    if (!s.textEnable || picture.isNull())
        return;
    const QSize size = stampSize(s.textString);
    const int th = size.height() - 2 * kMargin;
    QImage stamp(size, QImage::Format_ARGB32_Premultiplied);
    if (stamp.isNull())
        return; // no room for the stamp: the picture goes without it
    stamp.fill(Qt::transparent);
    {
        QPainter painter(&stamp);
        painter.setRenderHint(QPainter::Antialiasing);
        // The text's baseline stands half its height above the box's bottom margin.
        const double baseline = size.height() - th / 2.0;
        QPainterPath path;
        path.addText(QPointF(kMargin, baseline), stampFont(), s.textString);
        // Fill first, then the outline over it; the opacity applies to the stamp as a whole, so
        // where the outline crosses the fill the text is no more opaque than elsewhere.
        painter.fillPath(path, QColor(s.textFillColor.red(), s.textFillColor.green(), s.textFillColor.blue()));
        painter.strokePath(path, QPen(QColor(s.textContourColor.red(), s.textContourColor.green(), s.textContourColor.blue()), 1.0));
    }
    const auto place = stampPlace(s.textPlacement, picture.size(), size);
    if (!place)
        return;
    // Coloured text on grey samples: they become colour, 16-bit ones keeping their depth.
    if (picture.format() == QImage::Format_Grayscale16)
        picture.convertTo(QImage::Format_RGBX64);
    else if (picture.format() == QImage::Format_Grayscale8 || picture.colorCount() > 0)
        picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Straight 16-bit samples with alpha are painted on premultiplied, as Qt paints them wrongly.
    const bool straight64 = picture.format() == QImage::Format_RGBA64;
    QImage canvas = straight64 ? PictureScaler::premultiplied64(picture) : picture;
    if (canvas.isNull())
        return;
    {
        QPainter painter(&canvas);
        painter.setOpacity(s.textTransparency / 100.0);
        painter.drawImage(*place, stamp);
    }
    if (straight64) {
        QImage painted = PictureScaler::unpremultiplied64(canvas);
        if (painted.isNull())
            return;
        painted.setDotsPerMeterX(picture.dotsPerMeterX());
        painted.setDotsPerMeterY(picture.dotsPerMeterY());
        picture = painted;
    } else {
        picture = canvas;
    }
}

} // namespace kelvara
