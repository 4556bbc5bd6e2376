#include "platform/export/MacPaintWriter.h"

#include <QPainter>

namespace kelvara {

QByteArray packBits(const QByteArray& row)
{
    QByteArray out;
    const int n = int(row.size());
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out.append(char(257 - run));
            out.append(row[i]);
            i += run;
            continue;
        }
        // A literal stretch ends where a run of two or more begins.
        int length = 1;
        while (i + length < n && length < 128
               && !(i + length + 1 < n && row[i + length] == row[i + length + 1]))
            ++length;
        out.append(char(length - 1));
        out.append(row.mid(i, length));
        i += length;
    }
    return out;
}

namespace MacPaintWriter {

QImage fitToPage(const QImage& picture)
{
    QImage page(pageWidth, pageHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    if (picture.isNull())
        return {};
    QImage source = picture;
    if (source.width() > pageWidth || source.height() > pageHeight)
        source = source.scaled(pageWidth, pageHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QPainter painter(&page);
        painter.drawImage(0, 0, source);
    }

    QImage mono(pageWidth, pageHeight, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    for (int y = 0; y < pageHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < pageWidth; ++x)
            if (qGray(line[x]) < 128)
                mono.setPixel(x, y, 1);
    }
    mono.setDotsPerMeterX(qRound(72 / 0.0254));
    mono.setDotsPerMeterY(qRound(72 / 0.0254));
    return mono;
}

QByteArray encode(const QImage& picture)
{
    const QImage page = fitToPage(picture);
    if (page.isNull())
        return {};
    // Version 0 tells a reader to use its own default patterns; the rest of the header is zero.
    QByteArray file(512, '\0');
    constexpr int rowBytes = pageWidth / 8;
    for (int y = 0; y < pageHeight; ++y) {
        // Format_Mono keeps the leftmost pixel in the high bit, as MacPaint does; colour
        // index 1 is black, which MacPaint stores as a set bit.
        const QByteArray row(reinterpret_cast<const char*>(page.constScanLine(y)), rowBytes);
        file += packBits(row);
    }
    return file;
}

} // namespace MacPaintWriter

} // namespace kelvara
