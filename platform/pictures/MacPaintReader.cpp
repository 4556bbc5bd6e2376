#include "platform/pictures/MacPaintReader.h"

namespace kelvara {

namespace {

constexpr int kHeaderSize = 512;
constexpr int kMacBinarySize = 128;
constexpr int kRowBytes = MacPaintReader::kWidth / 8;

bool hasMacBinaryHeader(const QByteArray& bytes)
{
    // Version byte 0, a file name of 1 to 63 characters, a zero byte at 74.
    return bytes.size() > kMacBinarySize + kHeaderSize && bytes[0] == 0 && quint8(bytes[1]) >= 1
        && quint8(bytes[1]) <= 63 && bytes[74] == 0;
}

} // namespace

QImage MacPaintReader::read(const QByteArray& bytes)
{
    const qsizetype start = (hasMacBinaryHeader(bytes) ? kMacBinarySize : 0) + kHeaderSize;
    if (bytes.size() < start)
        return QImage();
    QImage image(kWidth, kHeight, QImage::Format_Mono);
    if (image.isNull())
        return QImage();
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);

    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    qsizetype pos = start;
    const qsizetype end = bytes.size();
    // The rows form one PackBits stream; a run may cross the end of a row.
    const qsizetype total = qsizetype(kRowBytes) * kHeight;
    qsizetype written = 0;
    auto put = [&](uchar value) {
        image.scanLine(int(written / kRowBytes))[written % kRowBytes] = value;
        ++written;
    };
    while (written < total && pos < end) {
        const auto control = qint8(in[pos++]);
        if (control == -128)
            continue;
        if (control >= 0) {
            const qsizetype count = qMin<qsizetype>(control + 1, end - pos);
            for (qsizetype i = 0; i < count && written < total; ++i)
                put(in[pos + i]);
            pos += count;
        } else {
            if (pos >= end)
                break;
            const uchar value = in[pos++];
            for (int i = 0; i < 1 - control && written < total; ++i)
                put(value);
        }
    }
    return image;
}

} // namespace kelvara
