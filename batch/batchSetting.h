#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace kelvara {

class batchWin;

// One complete group of conversion settings of the batch window: the window keeps one for
// unmarked pictures and one for each of the nine marks. Settings are never stored anywhere:
// a new window starts again from these defaults.
//
// The names of the two name-part sides are swapped against the window's captions:
// suffixMode/suffixString are the parts before the base name (shown under "Prefix:"),
// prefixMode/prefixString those after it (shown under "Suffix:").
class batchSetting {
public:
    batchSetting() = default;

    // Copies this setting into the window's controls; their handlers run as values change.
    void setValues(batchWin& window) const;
    // Copies the window's controls back into this setting.
    void getValues(const batchWin& window);

    int format = 0; // row of the export format table
    int quality = 1024;
    bool scaling = false;
    int scalingMode = 1; // 0 percent, 1 pixels
    bool constrainProportions = true;
    int scalingWidth = 400;
    int scalingHeight = 100;
    bool setResolution = false;
    bool resKeepScale = false;
    // Left parts: 0 text, 1 date, 2-4 running number in 1, 2, 3 digits, 5 none.
    std::array<int, 3> suffixMode{0, 5, 5};
    // Right parts: 0 text, 1 extension, 2 date, 3-5 running number in 1, 2, 3 digits, 6 none.
    std::array<int, 3> prefixMode{1, 6, 6};
    std::array<QString, 3> suffixString{QStringLiteral("LOW"), QStringLiteral("None"), QStringLiteral("None")};
    std::array<QString, 3> prefixString{QStringLiteral("Extension"), QStringLiteral("None"), QStringLiteral("None")};
    bool nameSeparator = true;
    bool embedColorSyncProfile = true;
    int colorSyncProfileMode = 0; // 0 the source's own profile, 1 the installed one chosen
    int colorSyncProfile = 0;     // row of the installed-profile popup
    int rawWhiteBalance = 0;      // 0 none, 1 automatic, 2 camera
    int rawRed = 100;             // multipliers and brightness, times 100
    int rawBlue = 100;
    int rawBrightness = 100;
    int resolution = 300; // pixels per inch
    bool flip = false;
    bool rotate = false;
    int flipMode = 0;   // 0 vertical, 1 horizontal
    int rotateMode = 0; // 0 clockwise, 1 counter-clockwise, 2 half a turn
    bool textEnable = false;
    QString textString;
    QColor textContourColor{0, 0, 0};
    QColor textFillColor{255, 255, 255};
    int textTransparency = 45; // the stamp's opacity in percent
    int textPlacement = 0;     // 0 top left, 1 top right, 2 centre, 3 bottom left, 4 bottom right

    bool operator==(const batchSetting&) const = default;
};

} // namespace kelvara
