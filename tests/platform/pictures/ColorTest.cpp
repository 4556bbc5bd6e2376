#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/ColorProfiles.h"
#include "platform/pictures/ColorWorld.h"
#include "platform/pictures/PictureImporter.h"

#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/SavedProfile.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>

using namespace kelvara;
using namespace kelvara::test;

namespace {

QByteArray greyProfileBytes()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const QByteArray bytes = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// An RGB profile with much wider primaries than sRGB.
QByteArray wideProfileBytes()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const QByteArray bytes = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// An RGB profile whose header claims CMYK data, as a CMYK profile embedded by mistake is.
QByteArray cmykClaimingBytes()
{
    QByteArray bytes = srgbProfileBytes();
    bytes.replace(16, 4, "CMYK");
    return bytes;
}

class InstalledProfiles : public TempHomeTest {};

} // namespace

TEST_F(InstalledProfiles, ListedFromTheUserAndSystemFoldersInPathOrder)
{
    const QString userFolder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/icc");
    ASSERT_TRUE(QDir().mkpath(userFolder + QStringLiteral("/nested")));
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral(".color/icc"))));
    ASSERT_TRUE(writeFile(userFolder + QStringLiteral("/Generic RGB Profile.icc"), srgbProfileBytes()));
    ASSERT_TRUE(writeFile(userFolder + QStringLiteral("/nested/wide.ICM"), wideProfileBytes()));
    ASSERT_TRUE(writeFile(userFolder + QStringLiteral("/broken.icc"), "not a profile"));
    ASSERT_TRUE(writeFile(userFolder + QStringLiteral("/notes.txt"), srgbProfileBytes()));
    ASSERT_TRUE(writeFile(home.file(QStringLiteral(".color/icc/grey.icc")), greyProfileBytes()));

    EXPECT_EQ(ColorProfiles::folders(),
              QStringList({userFolder, home.file(QStringLiteral(".color/icc")), QStringLiteral("/usr/share/color/icc")}));
    const QList<ColorProfiles::Entry> entries = ColorProfiles::installed();
    QStringList paths;
    for (const ColorProfiles::Entry& entry : entries)
        paths.append(entry.path);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_TRUE(paths.contains(userFolder + QStringLiteral("/Generic RGB Profile.icc")));
    EXPECT_TRUE(paths.contains(userFolder + QStringLiteral("/nested/wide.ICM")));
    EXPECT_TRUE(paths.contains(home.file(QStringLiteral(".color/icc/grey.icc"))));
    EXPECT_FALSE(paths.contains(userFolder + QStringLiteral("/broken.icc")));
    EXPECT_FALSE(paths.contains(userFolder + QStringLiteral("/notes.txt")));
    EXPECT_EQ(ColorProfiles::installed().size(), entries.size());

    const auto generic = ColorProfiles::findByFileName(QStringLiteral("generic rgb profile.ICC"));
    ASSERT_TRUE(generic.has_value());
    EXPECT_EQ(generic->path, userFolder + QStringLiteral("/Generic RGB Profile.icc"));
    EXPECT_EQ(generic->name, QStringLiteral("sRGB built-in"));
    EXPECT_TRUE(generic->rgb);
    EXPECT_FALSE(ColorProfiles::findByFileName(QStringLiteral("No Such Profile.icc")).has_value());
}

TEST(ColorProfile, NamesAndKinds)
{
    struct Case {
        const char* what;
        ColorProfile profile;
        bool null, rgb;
    };
    const Case cases[] = {
        {"built-in sRGB", ColorProfile::builtInSrgb(), false, true},
        {"wide RGB", ColorProfile::fromBytes(wideProfileBytes()), false, true},
        {"grey", ColorProfile::fromBytes(greyProfileBytes()), false, false},
        {"claims CMYK", ColorProfile::fromBytes(cmykClaimingBytes()), false, false},
        {"broken", ColorProfile::fromBytes("definitely not a profile"), true, false},
        {"none", ColorProfile(), true, false},
        {"missing file", ColorProfile::fromFile(QStringLiteral("/nonexistent/x.icc")), true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.profile.isNull(), row.null);
        EXPECT_EQ(row.profile.isRgb(), row.rgb);
    }
    EXPECT_EQ(ColorProfile::builtInSrgb().name(), QStringLiteral("sRGB built-in"));
    EXPECT_EQ(withFixedDate(ColorProfile::builtInSrgb().bytes()), srgbProfileBytes());
}

TEST(ColorWorld, MatchesFromOneProfileToAnother)
{
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(200, 30, 30));
    picture.setPixel(1, 0, qRgb(128, 128, 128));

    // sRGB to itself changes nothing worth seeing.
    QImage same = picture;
    ASSERT_TRUE(ColorWorld(ColorProfile::builtInSrgb(), ColorProfile::builtInSrgb()).matchPicture(same));
    EXPECT_LE(meanDifference(same, picture), 1.0);

    // A saturated red of sRGB is a less saturated red in a wide-gamut space; grey stays grey.
    QImage wide = picture;
    ASSERT_TRUE(ColorWorld(ColorProfile::builtInSrgb(), ColorProfile::fromBytes(wideProfileBytes())).matchPicture(wide));
    const QRgb red = wide.pixel(0, 0);
    EXPECT_LT(qRed(red) - qGreen(red), 200 - 30);
    const QRgb grey = wide.pixel(1, 0);
    EXPECT_LE(std::abs(qRed(grey) - qGreen(grey)), 2);
    EXPECT_LE(std::abs(qBlue(grey) - qGreen(grey)), 2);
    EXPECT_EQ(qAlpha(red), 255);

    // A picture in another format is converted first and matched all the same.
    QImage rgb888 = picture.convertToFormat(QImage::Format_RGB888);
    ASSERT_TRUE(ColorWorld(ColorProfile::builtInSrgb(), ColorProfile::fromBytes(wideProfileBytes())).matchPicture(rgb888));
    EXPECT_EQ(rgb888.pixel(0, 0), red);
}

// A profile that cannot be used leaves the picture as it is: "not matched", never "no picture".
TEST(ColorWorld, UnusableProfilesMatchNothing)
{
    const ColorProfile unusable[] = {
        ColorProfile::fromBytes(greyProfileBytes()),
        ColorProfile::fromBytes(cmykClaimingBytes()),
        ColorProfile::fromBytes("broken"),
        ColorProfile(),
    };
    const QImage picture = patternPicture();
    for (const ColorProfile& profile : unusable) {
        for (const bool asSource : {true, false}) {
            const ColorWorld world(asSource ? profile : ColorProfile::builtInSrgb(),
                                   asSource ? ColorProfile::builtInSrgb() : profile);
            EXPECT_FALSE(world.isValid());
            QImage copy = picture;
            EXPECT_FALSE(world.matchPicture(copy));
            EXPECT_EQ(copy, picture);
        }
    }
}

TEST(ColorWorld, PictureWithAnUnusableEmbeddedProfileStillOpens)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cmyk-profile.jpg"));
    ASSERT_TRUE(quadrantPicture().save(path, "JPEG", 95));
    ASSERT_TRUE(addMetadata(path, {}, cmykClaimingBytes()));

    PictureImporter importer(path);
    ASSERT_EQ(importer.error(), PictureImporter::NoError);
    EXPECT_EQ(importer.iccProfile(), cmykClaimingBytes());
    QImage picture = importer.makePicture();
    ASSERT_FALSE(picture.isNull());
    const ColorWorld world(ColorProfile::fromBytes(importer.iccProfile()), ColorProfile::builtInSrgb());
    EXPECT_FALSE(world.matchPicture(picture));
    EXPECT_LE(meanDifference(picture, quadrantPicture()), 4);
}
