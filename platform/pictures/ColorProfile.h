#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara {

// An ICC colour profile held as its bytes: embedded in a picture, installed on the system,
// or LittleCMS's built-in sRGB.
class ColorProfile {
public:
    ColorProfile() = default;
    static ColorProfile fromBytes(const QByteArray& bytes);
    // A profile file; a null profile when it cannot be read.
    static ColorProfile fromFile(const QString& path);
    static ColorProfile builtInSrgb();
    // Adobe RGB (1998) made by LittleCMS from its published primaries, white point and
    // gamma: what a camera means by EXIF ColorSpace "uncalibrated" with InteropIndex "R03".
    static ColorProfile builtInAdobeRgb();
    // The press profile taken for inks whose file names none: coated offset paper as the
    // FOGRA39 characterisation data measures it (made with ArgyllCMS from those data).
    static ColorProfile builtInPress();

    // True when there are no bytes or LittleCMS cannot read them.
    bool isNull() const { return !valid_; }
    // True for an RGB profile that can take part in matching a picture.
    bool isRgb() const { return rgb_; }
    // True for a profile of CMYK colours.
    bool isCmyk() const { return cmyk_; }
    // True for a profile of grey colours that can take part in matching a picture.
    bool isGrey() const { return grey_; }
    QByteArray bytes() const { return bytes_; }
    // The profile's description, empty when it has none.
    QString name() const { return name_; }

private:
    QByteArray bytes_;
    QString name_;
    bool valid_ = false;
    bool rgb_ = false;
    bool cmyk_ = false;
    bool grey_ = false;
};

} // namespace kelvara
