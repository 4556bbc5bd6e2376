#include "common/PictureScaler.h"

#include "platform/pictures/StoredPixels.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

namespace kelvara::PictureScaler {

namespace {

// Well above any picture the program opens (the decoders stop at 2 GiB), and below what
// makes QImage print its own out-of-memory warning.
constexpr double kMaxBytes = 2048.0 * 1024 * 1024;

// trunc(side / divisor * factor), in this order: the order decides the lost pixel. A side
// that a positive factor shrinks below one pixel keeps one, so a 1 x 5000 picture still
// scales; a factor of 0 or less asks for nothing and gets nothing.
double scaledSide(int side, double divisor, int factor)
{
    const double scaled = std::trunc(side / divisor * factor);
    return factor > 0 && side > 0 ? std::max(1.0, scaled) : scaled;
}

bool possible(double width, double height, int bytesPerPixel = 4)
{
    if (!(width >= 1 && height >= 1))
        return false;
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
        return false;
    return width * height * bytesPerPixel <= kMaxBytes;
}

// The picture without its text: QImage::scaled and convertToFormat keep the source's text
// (comments, another program's thumbnail keys), which a result must not carry on into a
// thumbnail or an exported file. Resolution and colour space stay.
QImage withoutText(const QImage& picture)
{
    if (picture.textKeys().isEmpty())
        return picture;
    QImage bare =
        QImage(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(), picture.format()).copy();
    bare.setDotsPerMeterX(picture.dotsPerMeterX());
    bare.setDotsPerMeterY(picture.dotsPerMeterY());
    bare.setOffset(picture.offset());
    bare.setColorSpace(picture.colorSpace());
    return bare;
}

// The source's alpha and 16-bit samples kept through the resampling. Qt averages colours
// weighted by their alpha only on premultiplied pixels: a transparent black pixel would
// otherwise darken its opaque neighbours. Premultiplied at 16 bits, a faint pixel keeps its
// colour too.
QImage stretchKept(const QImage& source, int w, int h)
{
    const bool alpha = source.hasAlphaChannel();
    const bool sixteen = holdsDeepSamples(source.format());
    const QImage::Format kept = source.format() == QImage::Format_Grayscale16 ? QImage::Format_Grayscale16
                              : sixteen ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                        : QImage::Format_ARGB32;
    const QImage full = alpha ? premultiplied64(source) : source.convertToFormat(QImage::Format_RGBX64);
    if (full.isNull())
        return QImage();
    QImage scaled = (full.width() == w && full.height() == h)
                        ? full
                        : full.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return QImage();
    if (alpha)
        scaled = unpremultiplied64(scaled);
    QImage result = withoutText(scaled.convertToFormat(kept));
    result.setDotsPerMeterX(source.dotsPerMeterX());
    result.setDotsPerMeterY(source.dotsPerMeterY());
    return result;
}

// A fresh opaque picture of the given size holding the whole source, smoothly resampled.
QImage stretch(const QImage& source, double width, double height, Samples samples = Samples::Opaque)
{
    const bool keeps = samples == Samples::AsStored && (source.hasAlphaChannel() || holdsDeepSamples(source.format()));
    if (source.isNull() || !possible(width, height, keeps ? 8 : 4))
        return QImage();
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (keeps)
        return stretchKept(source, w, h);
    // Qt scales an indexed picture back into a palette of its own, dithering flat colours;
    // the answer is 32 bits anyway, so the work is done on 32 bits from the start.
    const QImage full = source.colorCount() == 0 ? source
                                                 : source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                                   : QImage::Format_RGB32);
    // QImage::scaled averages over the source area when shrinking, which keeps thumbnails of
    // large photographs free of the aliasing a bilinear draw would give.
    const QImage scaled = (full.width() == w && full.height() == h)
                              ? full
                              : full.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return QImage();
    if (!scaled.hasAlphaChannel())
        return withoutText(scaled.convertToFormat(QImage::Format_RGB32));
    QImage result(w, h, QImage::Format_RGB32);
    if (result.isNull())
        return QImage();
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(0, 0, scaled);
    return result;
}

template <typename Make>
QImage guarded(Make make)
{
    try {
        return make();
    } catch (const std::exception&) {
        DisplayError();
        return QImage();
    }
}

} // namespace

QImage premultiplied64(const QImage& source)
{
    const QImage straight = source.convertToFormat(QImage::Format_RGBA64);
    QImage result(straight.size(), QImage::Format_RGBA64_Premultiplied);
    if (straight.isNull() || result.isNull())
        return QImage();
    for (int y = 0; y < straight.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgba64*>(straight.constScanLine(y));
        auto* to = reinterpret_cast<QRgba64*>(result.scanLine(y));
        for (int x = 0; x < straight.width(); ++x)
            to[x] = from[x].premultiplied();
    }
    return result;
}

QImage unpremultiplied64(const QImage& premultiplied)
{
    QImage result(premultiplied.size(), QImage::Format_RGBA64);
    if (result.isNull())
        return QImage();
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgba64*>(premultiplied.constScanLine(y));
        auto* to = reinterpret_cast<QRgba64*>(result.scanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x)
            to[x] = from[x].unpremultiplied();
    }
    return result;
}

QImage ScaleInPixels(const QImage& picture, int width, int height, Samples samples)
{
    return guarded([&] { return stretch(picture, width, height, samples); });
}

QSize SizeInPercent(QSize size, int percentX, int percentY)
{
    const double width = scaledSide(size.width(), 100.0, percentX);
    const double height = scaledSide(size.height(), 100.0, percentY);
    if (!(width >= 1 && height >= 1) || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max())
        return QSize();
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

QImage ScaleInPercent(const QImage& picture, int percentX, int percentY, Samples samples)
{
    return guarded([&] {
        return stretch(picture, scaledSide(picture.width(), 100.0, percentX),
                       scaledSide(picture.height(), 100.0, percentY), samples);
    });
}

QImage RatioScaleInPixels(const QImage& picture, int size, Samples samples)
{
    return guarded([&] {
        const int w = picture.width();
        const int h = picture.height();
        if (w <= 0 || h <= 0)
            return QImage();
        if (w >= h)
            return stretch(picture, size, scaledSide(h, w, size), samples);
        return stretch(picture, scaledSide(w, h, size), size, samples);
    });
}

QSize SizeInPixels(QSize size, int longer)
{
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0)
        return QSize();
    const double width = w >= h ? longer : scaledSide(w, h, longer);
    const double height = w >= h ? scaledSide(h, w, longer) : longer;
    if (!possible(width, height))
        return QSize();
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

QImage RatioScaleInPercent(const QImage& picture, int percent, Samples samples)
{
    return ScaleInPercent(picture, percent, percent, samples);
}

double printPercent(int dpi)
{
    if (dpi <= 0)
        dpi = 72;
    const double whole = std::trunc(72.0 / dpi * 100);
    // A whole per cent of 0 would print a blank page.
    return whole > 0 ? whole : 72.0 / dpi * 100;
}

void ScaleInDPI(const QImage& picture, int dpi, int x, int y, QPainter& graphics)
{
    try {
        if (picture.isNull() || !graphics.isActive())
            return;
        const double f = printPercent(dpi);
        // Below one per cent the picture is drawn at its exact size, which may be under a point.
        const bool exact = f < 1;
        const double width = exact ? picture.width() / 100.0 * f : scaledSide(picture.width(), 100.0, int(f));
        const double height = exact ? picture.height() / 100.0 * f : scaledSide(picture.height(), 100.0, int(f));
        if (!(width > 0 && height > 0) || width > std::numeric_limits<int>::max()
            || height > std::numeric_limits<int>::max())
            return;
        graphics.save();
        graphics.setRenderHint(QPainter::SmoothPixmapTransform);
        // The whole source goes to the device, so a printer keeps the picture's detail; a PDF
        // holds it deflated, not JPEG-compressed once more.
        graphics.setRenderHint(QPainter::LosslessImageRendering);
        graphics.drawImage(QRectF(x, y, width, height), picture);
        graphics.restore();
    } catch (const std::exception&) {
        DisplayError();
    }
}

void DisplayError() {}

} // namespace kelvara::PictureScaler
