#pragma once

#include <QByteArray>

#include <optional>
#include <utility>

namespace kelvara::ProfileChunks {

// The PNG file with `profile` as its one iCCP chunk (named "ICC profile", right after IHDR);
// any iCCP, sRGB or gAMA chunk it had goes, since they would contradict the profile. None
// when the bytes are not a well-formed PNG.
std::optional<QByteArray> pngWithIccProfile(const QByteArray& png, const QByteArray& profile);

// The PNG file with `exif` (a TIFF-structured EXIF block) as its one eXIf chunk, right after
// IHDR, where every reader looks for it. None when the bytes are not a well-formed PNG.
std::optional<QByteArray> pngWithExif(const QByteArray& png, const QByteArray& exif);

// Where a Photoshop file's image resources lie: from the first byte after their length to the
// end. None when the bytes are not a well-formed PSD.
std::optional<std::pair<qsizetype, qsizetype>> psdResourceSection(const QByteArray& psd);

// The Photoshop file with `profile` as its ICC image resource (1039), replacing any it had;
// the pixel data is copied unchanged. None when the bytes are not a well-formed PSD.
std::optional<QByteArray> psdWithIccProfile(const QByteArray& psd, const QByteArray& profile);

// Whether the JPEG file carries an ICC profile (an APP2 "ICC_PROFILE" segment).
bool jpegHasIccProfile(const QByteArray& jpeg);

// The JPEG file with `profile` in APP2 "ICC_PROFILE" segments after its APP0/APP1 segments;
// the compressed picture is copied unchanged. None when the bytes are not a well-formed JPEG,
// it already carries a profile, or the profile's colour model is not its frame's (grey for
// one component, RGB for three, CMYK for four).
std::optional<QByteArray> jpegWithIccProfile(const QByteArray& jpeg, const QByteArray& profile);

} // namespace kelvara::ProfileChunks
