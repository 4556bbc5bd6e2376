#include "platform/export/PictureExporter.h"
#include "platform/export/ProfileChunks.h"
#include "tests/platform/export/ExportTestSupport.h"

#include <QColorSpace>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::test;

TEST(ProfileChunks, APngProfileReplacesTheOldOneAndDropsContradictingChunks)
{
    const QByteArray png = encodePicture(ExportFormat::Png, patternPicture(5, 4), {});
    const QByteArray first = makeIccProfile(false), second = makeIccProfile(true);
    const auto once = ProfileChunks::pngWithIccProfile(png, first);
    ASSERT_TRUE(once);
    const auto twice = ProfileChunks::pngWithIccProfile(*once, second);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->count("iCCP"), 1);
    EXPECT_FALSE(twice->contains("sRGB"));
    // libpng (through Qt) accepts the chunk: name, CRC and compression are right.
    QImage read;
    ASSERT_TRUE(read.loadFromData(*twice, "PNG"));
    EXPECT_EQ(read.colorSpace().iccProfile(), second);
    EXPECT_EQ(largestChannelDifference(read, patternPicture(5, 4)), 0);
}

TEST(ProfileChunks, DamagedFilesAreRefusedWithoutACrash)
{
    const QByteArray profile = makeIccProfile();
    const QByteArray png = encodePicture(ExportFormat::Png, patternPicture(9, 7), {});
    const QByteArray psd = encodePicture(ExportFormat::Photoshop, patternPicture(9, 7), {});
    ASSERT_TRUE(ProfileChunks::pngWithIccProfile(png, profile));
    ASSERT_TRUE(ProfileChunks::psdWithIccProfile(psd, profile));
    // Cut short anywhere in what is read: refused. (A Photoshop file's pixel data after its
    // resources is copied, not read.)
    for (qsizetype n = 0; n < png.size(); n += 7)
        EXPECT_FALSE(ProfileChunks::pngWithIccProfile(png.left(n), profile)) << n;
    const qsizetype modeLength = qFromBigEndian<quint32>(psd.constData() + 26);
    const qsizetype resourcesEnd =
        34 + modeLength + qFromBigEndian<quint32>(psd.constData() + 30 + modeLength);
    for (qsizetype n = 0; n < resourcesEnd; ++n)
        EXPECT_FALSE(ProfileChunks::psdWithIccProfile(psd.left(n), profile)) << n;
    // Bytes changed at random in the structure: an answer or a refusal, never a crash.
    QRandomGenerator random(20240601);
    for (int round = 0; round < 2000; ++round) {
        QByteArray damagedPng = png, damagedPsd = psd;
        for (int k = 0; k < 4; ++k) {
            damagedPng[random.bounded(int(std::min<qsizetype>(damagedPng.size(), 64)))] = char(random.bounded(256));
            damagedPsd[random.bounded(int(std::min<qsizetype>(damagedPsd.size(), 96)))] = char(random.bounded(256));
        }
        ProfileChunks::pngWithIccProfile(damagedPng, profile);
        ProfileChunks::psdWithIccProfile(damagedPsd, profile);
    }
}

TEST(ProfileChunks, AJpegProfileIsAddedOnlyWhereThereIsNone)
{
    const QByteArray profile = makeIccProfile();
    const QByteArray jpeg = encodePicture(ExportFormat::Jpeg, patternPicture(9, 7), {});
    ASSERT_FALSE(ProfileChunks::jpegHasIccProfile(jpeg));
    const auto tagged = ProfileChunks::jpegWithIccProfile(jpeg, profile);
    ASSERT_TRUE(tagged);
    EXPECT_TRUE(ProfileChunks::jpegHasIccProfile(*tagged));
    QImage read;
    ASSERT_TRUE(read.loadFromData(*tagged, "JPG"));
    EXPECT_EQ(read.colorSpace().iccProfile(), profile);
    // The compressed picture is copied unchanged behind the new segment.
    EXPECT_TRUE(tagged->endsWith(jpeg.mid(jpeg.indexOf("\xFF\xDB"))));
    EXPECT_FALSE(ProfileChunks::jpegWithIccProfile(*tagged, profile));
    // Cut short anywhere before its compressed data, or not a JPEG at all: refused.
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    for (qsizetype n = 0; n < scan; n += 5)
        EXPECT_FALSE(ProfileChunks::jpegWithIccProfile(jpeg.left(n), profile)) << n;
    EXPECT_FALSE(ProfileChunks::jpegWithIccProfile("GIF89a", profile));
}
