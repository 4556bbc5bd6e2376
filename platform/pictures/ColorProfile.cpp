#include "platform/pictures/ColorProfile.h"

#include "platform/pictures/PictureSniffer.h"

#include <QFile>

#include <lcms2.h>

#include <vector>

// Outside any namespace: the resource's initialiser is declared where it is called.
static void initPressProfileResource()
{
    Q_INIT_RESOURCE(pictures);
}

namespace kelvara {

namespace {

// Larger than any real profile; a bigger "profile" file is not one.
constexpr qint64 kMaxProfileSize = 64 * 1024 * 1024;

QString descriptionOf(cmsHPROFILE profile)
{
    const cmsUInt32Number length = cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (length == 0)
        return QString();
    std::vector<wchar_t> text(length / sizeof(wchar_t) + 1, L'\0');
    cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", text.data(), cmsUInt32Number(text.size() * sizeof(wchar_t)));
    return QString::fromWCharArray(text.data()).trimmed();
}

bool usableClass(cmsProfileClassSignature profileClass)
{
    return profileClass == cmsSigInputClass || profileClass == cmsSigDisplayClass
        || profileClass == cmsSigOutputClass || profileClass == cmsSigColorSpaceClass;
}

// The profile's bytes; the profile is closed.
QByteArray savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    QByteArray data;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        data.resize(qsizetype(size));
        cmsSaveProfileToMem(profile, data.data(), &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return data;
}

} // namespace

ColorProfile ColorProfile::fromBytes(const QByteArray& bytes)
{
    ColorProfile result;
    result.bytes_ = bytes;
    if (bytes.isEmpty())
        return result;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    if (!profile)
        return result;
    result.valid_ = true;
    result.name_ = descriptionOf(profile);
    result.cmyk_ = cmsGetColorSpace(profile) == cmsSigCmykData;
    result.rgb_ = cmsGetColorSpace(profile) == cmsSigRgbData && usableClass(cmsGetDeviceClass(profile));
    result.grey_ = cmsGetColorSpace(profile) == cmsSigGrayData && usableClass(cmsGetDeviceClass(profile));
    cmsCloseProfile(profile);
    return result;
}

ColorProfile ColorProfile::fromFile(const QString& path)
{
    QFile file;
    if (!PictureSniffer::openRegularFile(file, path) || file.size() > kMaxProfileSize)
        return ColorProfile();
    return fromBytes(file.readAll());
}

ColorProfile ColorProfile::builtInSrgb()
{
    static const QByteArray bytes = savedProfile(cmsCreate_sRGBProfile());
    return fromBytes(bytes);
}

ColorProfile ColorProfile::builtInPress()
{
    static const QByteArray bytes = [] {
        initPressProfileResource();
        QFile file(QStringLiteral(":/kelvara/pictures/press-cmyk.icc"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return fromBytes(bytes);
}

ColorProfile ColorProfile::builtInAdobeRgb()
{
    static const QByteArray bytes = [] {
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE profile = gamma ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
        if (gamma)
            cmsFreeToneCurve(gamma);
        if (profile) {
            cmsMLU* description = cmsMLUalloc(nullptr, 1);
            cmsMLUsetASCII(description, "en", "US", "Adobe RGB (1998) compatible");
            cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
            cmsMLUfree(description);
        }
        return savedProfile(profile);
    }();
    return fromBytes(bytes);
}

} // namespace kelvara
