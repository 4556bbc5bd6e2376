#pragma once

#include <QString>

namespace kelvara {

// A raw slider's value (0 to 201) as the factor it stands for (value / 100).
double rawFactor(int sliderValue);
// The factor handed to the raw decoder: never below 0.01, since 0 reads as "unset" there.
double rawDecoderFactor(int sliderValue);
// The label beside a raw slider: the factor less 1, with its sign always and no zero before the
// point ("+.00", "-.37", "+1.01", "-1.00").
QString rawFactorLabel(int sliderValue);

} // namespace kelvara
