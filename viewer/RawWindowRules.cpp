/*
 * Turns the raw dialog's slider positions into factors, on-screen labels and decoder inputs, and
 * maps its white balance radio buttons to a decoder code. Each function stands alone and keeps no
 * state.
 */
#include "viewer/RawWindowRules.h"

#include "platform/pictures/RawDecoder.h"

#include <QtMath>

#include <algorithm>

namespace kelvara::RawWindowRules {

double sliderFactor(int value)
{
    return value / 100.0;
}

QString factorLabel(double factor)
{
    // In hundredths, rounded half away from zero, so that binary fractions such as 0.63 - 1
    // do not lose a hundredth.
    const long long hundredths = qRound64((factor - 1.0) * 100.0);
    // The magnitude is split rather than the signed value, so division and remainder agree for
    // negatives: 0.63 gives hundredths -37, whole 0, cents 37, and the label "-.37".
    const long long whole = (hundredths < 0 ? -hundredths : hundredths) / 100;
    const long long cents = (hundredths < 0 ? -hundredths : hundredths) % 100;
    QString text = hundredths < 0 ? QStringLiteral("-") : QStringLiteral("+");
    if (whole != 0)
        text += QString::number(whole);
    text += QLatin1Char('.') + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
    return text;
}

double decoderFactor(double factor)
{
    return std::max(factor, 0.01);
}

int whiteBalanceCode(bool cameraChosen, bool autoChosen)
{
    int code = RawWhiteBalanceNone;
    if (cameraChosen)
        code = RawWhiteBalanceCamera;
    // Auto is tested last, so it wins when both flags are set.
    if (autoChosen)
        code = RawWhiteBalanceAuto;
    return code;
}

} // namespace kelvara::RawWindowRules
