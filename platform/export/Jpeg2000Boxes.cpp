#include "platform/export/Jpeg2000Boxes.h"

#include "platform/pictures/PictureHeaders.h"

#include <QtEndian>

#include <cmath>

namespace kelvara::Jpeg2000Boxes {

namespace {

QByteArray boxOf(const char* type, const QByteArray& content)
{
    QByteArray box(8, '\0');
    qToBigEndian(quint32(8 + content.size()), box.data());
    box.replace(4, 4, type, 4);
    return box + content;
}

// Pixels per inch as grid points per metre, ppi x 5000 / 127, written N / 127 x 10^E with
// N in 16 bits: exact for every whole resolution up to 13107 ppi.
QByteArray perMetre(double ppi)
{
    int exponent = 0;
    double numerator = ppi * 5000;
    while (std::round(numerator) > 65535) {
        numerator /= 10;
        ++exponent;
    }
    QByteArray value(5, '\0');
    qToBigEndian(quint16(std::max(1.0, std::round(numerator))), value.data());
    qToBigEndian(quint16(127), value.data() + 2);
    value[4] = char(qint8(exponent));
    return value;
}

// A capture or display resolution: vertical numerator and denominator, horizontal ones, then
// the vertical and horizontal exponents.
QByteArray resolutionContent(double horizontalPpi, double verticalPpi)
{
    const QByteArray v = perMetre(verticalPpi);
    const QByteArray h = perMetre(horizontalPpi);
    return v.left(4) + h.left(4) + v.mid(4, 1) + h.mid(4, 1);
}

} // namespace

std::optional<QByteArray> withResolution(const QByteArray& jp2, double horizontalPpi, double verticalPpi)
{
    if (!(horizontalPpi > 0 && verticalPpi > 0 && std::isfinite(horizontalPpi) && std::isfinite(verticalPpi)))
        return std::nullopt;
    qint64 at = 0;
    while (const auto box = PictureHeaders::jp2Box(jp2, at, jp2.size())) {
        at = box->end;
        if (box->type == "jp2c")
            break;
        if (box->type != "jp2h")
            continue;
        QByteArray header;
        qint64 inner = box->content;
        while (const auto sub = PictureHeaders::jp2Box(jp2, inner, box->end)) {
            if (sub->type != "res ")
                header += jp2.mid(sub->start, sub->end - sub->start);
            inner = sub->end;
        }
        // Nothing of a header box is left behind, not even bytes it cannot make a box of.
        if (inner != box->end)
            return std::nullopt;
        const QByteArray content = resolutionContent(horizontalPpi, verticalPpi);
        header += boxOf("res ", boxOf("resc", content) + boxOf("resd", content));
        return jp2.left(box->start) + boxOf("jp2h", header) + jp2.mid(box->end);
    }
    return std::nullopt;
}

} // namespace kelvara::Jpeg2000Boxes
