#pragma once

#include <QByteArray>

#include <lcms2.h>

namespace kelvara::test {

// LittleCMS stamps the time of saving into a profile's header (bytes 24 to 35), so two profiles
// made a second apart differ. Fixtures get one fixed date instead, so a profile compares equal to
// itself made again.
inline QByteArray withFixedDate(QByteArray bytes)
{
    static const char date[12] = {0x07, char(0xE4), 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}; // 2020-01-01 00:00:00
    if (bytes.size() >= 36)
        bytes.replace(24, 12, QByteArray(date, 12));
    return bytes;
}

// The bytes of a profile, which is closed.
inline QByteArray savedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    QByteArray bytes;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return withFixedDate(bytes);
}

} // namespace kelvara::test
