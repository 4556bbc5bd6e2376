/*
 * Locates the first image object in a PDF by searching its text for an image subtype. The
 * dictionary runs from the nearest "<<" before that match to the next "stream" keyword. For the
 * picture itself, the stream's bytes are decoded either as a JPEG or as zlib-deflated 8-bit RGB
 * rows.
 */
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>

namespace kelvara::test {

// The dictionary of the first picture a PDF holds ("<< /Type /XObject /Subtype /Image ..."),
// which names its filters; empty when there is none.
inline QString firstPdfPictureDictionary(const QByteArray& pdf)
{
    // fromLatin1 turns each byte into one character, so offsets found in text and offsets found in
    // pdf can be used interchangeably.
    const QString text = QString::fromLatin1(pdf);
    const qsizetype image = text.indexOf(QRegularExpression(QStringLiteral("/Subtype\\s*/Image")));
    if (image < 0)
        return QString();
    const qsizetype dictionaryStart = pdf.lastIndexOf("<<", image);
    const qsizetype streamAt = pdf.indexOf("stream", image);
    if (dictionaryStart < 0 || streamAt < 0)
        return QString();
    return text.mid(dictionaryStart, streamAt - dictionaryStart);
}

// The first picture a PDF holds, decoded from its stream (JPEG or deflated RGB samples);
// null when there is none.
inline QImage firstPdfPicture(const QByteArray& pdf)
{
    const QString text = QString::fromLatin1(pdf);
    const qsizetype image = text.indexOf(QRegularExpression(QStringLiteral("/Subtype\\s*/Image")));
    if (image < 0)
        return QImage();
    const qsizetype dictionaryStart = pdf.lastIndexOf("<<", image);
    const qsizetype streamAt = pdf.indexOf("stream", image);
    if (dictionaryStart < 0 || streamAt < 0)
        return QImage();
    const QString dictionary = text.mid(dictionaryStart, streamAt - dictionaryStart);
    auto number = [&](const char* key) {
        // A missing key gives 0, and a width or height of 0 later rejects a deflated stream.
        const auto match = QRegularExpression(QLatin1String(key) + QStringLiteral("\\s+(\\d+)")).match(dictionary);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    const int width = number("/Width");
    const int height = number("/Height");
    // Skips the six letters of "stream" and the line end after them to reach the first data byte.
    qsizetype dataAt = streamAt + 6;
    while (dataAt < pdf.size() && (pdf[dataAt] == '\r' || pdf[dataAt] == '\n'))
        ++dataAt;
    const QByteArray data = pdf.mid(dataAt, pdf.indexOf("endstream", dataAt) - dataAt);
    if (dictionary.contains(QLatin1String("/DCTDecode")))
        return QImage::fromData(data, "JPEG").convertToFormat(QImage::Format_RGB32);
    if (!dictionary.contains(QLatin1String("/FlateDecode")) || width <= 0 || height <= 0)
        return QImage();
    // qUncompress expects the uncompressed size as four big-endian bytes in front of the zlib
    // data; for a 10 by 4 picture, 120 is prepended.
    QByteArray sized(4, '\0');
    qToBigEndian(quint32(width * height * 3), sized.data());
    const QByteArray samples = qUncompress(sized + data);
    if (samples.size() < qsizetype(width) * height * 3)
        return QImage();
    // This QImage only borrows the buffer of samples, whose rows are width * 3 bytes with no
    // padding. convertToFormat makes an owning copy that outlives that buffer.
    return QImage(reinterpret_cast<const uchar*>(samples.constData()), width, height, width * 3, QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace kelvara::test
