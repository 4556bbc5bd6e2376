// Pictures whose 16-bit samples take more memory than their files state a pixel: grey kept at
// 16 bits becomes 16-bit colour, and grey with alpha is decoded as 16-bit colour with alpha.
// Both are refused by the size they would take, before that memory is asked for.
#include "platform/pictures/PictureImporter.h"
#include "tests/platform/pictures/AllocationHook.h"
#include "tests/platform/pictures/PictureFixtures.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

constexpr std::size_t kHeaderWorkBytes = std::size_t(64) << 20;

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc.data());
    return out + crc;
}

// A 16-bit PNG of `colourType` (0 grey, 4 grey with alpha) whose header states `stated` while
// its data holds `real` pixels of mid grey.
QByteArray deepPng(int colourType, QSize real, QSize stated)
{
    const int channels = colourType == 4 ? 2 : 1;
    QByteArray rows;
    for (int y = 0; y < real.height(); ++y) {
        rows.append('\0'); // no filter
        for (int x = 0; x < real.width() * channels; ++x)
            rows.append("\x80\x40", 2);
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
             uLong(rows.size()));
    packed.resize(qsizetype(packedSize));
    QByteArray header(13, '\0');
    qToBigEndian(quint32(stated.width()), header.data());
    qToBigEndian(quint32(stated.height()), header.data() + 4);
    header[8] = 16;
    header[9] = char(colourType);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", {});
}

QImage decode(const QString& path, bool keep)
{
    PictureImporter importer(path);
    importer.setKeepsStoredPixels(keep);
    return importer.makePicture();
}

} // namespace

TEST(KeptDepthMemory, SixteenBitPicturesAreBoundedByWhatTheyWouldTake)
{
    // 400 million pixels: within the bound at 4 bytes a pixel, past it at 8.
    const QSize huge(20000, 20000);
    const struct {
        const char* name;
        int colourType;
        bool keep;
    } cases[] = {
        {"grey kept at 16 bits", 0, true},
        {"grey and alpha", 4, false},
        {"grey and alpha kept", 4, true},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("lying.png"));
        ASSERT_TRUE(writeFile(path, deepPng(c.colourType, QSize(64, 48), huge)));
        EXPECT_EQ(PictureImporter(path).error(), PictureImporter::NoError) << "the header alone passes";
        resetLargestAllocation();
        EXPECT_TRUE(decode(path, c.keep).isNull());
        if (allocationHookInstalled()) {
            EXPECT_LT(largestAllocation(), kHeaderWorkBytes);
        }

        // At its true size the same kind of file decodes, 16 bits deep when kept.
        const QString small = dir.filePath(QStringLiteral("true.png"));
        ASSERT_TRUE(writeFile(small, deepPng(c.colourType, QSize(64, 48), QSize(64, 48))));
        const QImage picture = decode(small, c.keep);
        ASSERT_EQ(picture.size(), QSize(64, 48));
        EXPECT_EQ(picture.depth() == 64 || picture.format() == QImage::Format_Grayscale16, c.keep);
    }
}
