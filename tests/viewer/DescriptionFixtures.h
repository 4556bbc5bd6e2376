#pragma once

#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/SavedProfile.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

namespace kelvara::test {

// An sRGB profile under a name of our own, so that the name shown can only come from it.
inline QByteArray namedProfileBytes(const char* name)
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", name);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    return savedProfile(profile);
}

// A 64 x 32 JPEG at 300 pixels per inch with camera data naming `model` and, when given, an
// embedded profile.
inline QString cameraJpeg(const QString& path, const QString& model, const QByteArray& icc = {})
{
    QImage picture = quadrantPicture();
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(11811);
    EXPECT_TRUE(picture.save(path, "JPEG"));
    EXPECT_TRUE(addMetadata(path,
                            {{"Exif.Image.Make", "Lens Works"},
                             {"Exif.Image.Model", model},
                             {"Exif.Photo.ExposureTime", "1/250"},
                             {"Exif.Photo.MeteringMode", "5"},
                             {"Exif.Photo.PixelXDimension", "4000"}},
                            icc));
    return path;
}

inline QString textFile(const QString& path, qint64 size = 0)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture\n");
    if (size > 0) {
        EXPECT_TRUE(file.resize(size));
    }
    return path;
}

inline QString fifo(const QString& path)
{
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

} // namespace kelvara::test
