#include "batch/RawFactors.h"

#include <algorithm>
#include <cmath>

namespace kelvara {

double rawFactor(int sliderValue)
{
    return sliderValue / 100.0;
}

double rawDecoderFactor(int sliderValue)
{
    return std::max(0.01, rawFactor(sliderValue));
}

QString rawFactorLabel(int sliderValue)
{
    // Whole hundredths keep 0.63 - 1 from printing as -.37000000001 or rounding the wrong way.
    const int hundredths = sliderValue - 100;
    QString digits = QString::number(std::abs(hundredths) / 100.0, 'f', 2);
    if (digits.startsWith(QLatin1String("0.")))
        digits.remove(0, 1);
    return (hundredths < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits;
}

} // namespace kelvara
