#pragma once

#include <QString>

// The arithmetic of the camera-raw dialog, apart from its window.
namespace kelvara::RawWindowRules {

// A slider's factor: its value (0 to 200) / 100.
double sliderFactor(int value);

// The label of a factor: the factor less 1 in the form "+#.00" (sign always, no leading zero
// before the point, two decimals): 1.0 reads "+.00", 0.63 "-.37", 2.0 "+1.00".
QString factorLabel(double factor);

// What the decoder is given for a factor: at least 0.01, as a multiplier or brightness of 0
// reads as "unset" to LibRaw or divides by zero.
double decoderFactor(double factor);

// The white balance code of the chosen radio button (None, Camera, Auto stand in that order,
// so the codes 0, 2, 1 do not follow it).
int whiteBalanceCode(bool cameraChosen, bool autoChosen);

} // namespace kelvara::RawWindowRules
