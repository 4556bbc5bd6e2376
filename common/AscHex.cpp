/*
 * Decodes a text of hexadecimal digits into bytes, four characters at a time, each group read by
 * groupValue() through hexDigit().
 */
#include "common/AscHex.h"

#include <algorithm>

namespace kelvara::AscHex {

namespace {

int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// The group's leading hexadecimal digits as a number; -1 when it starts with none.
int groupValue(QStringView group)
{
    int value = -1;
    for (const QChar c : group) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        // At the first digit max() turns the starting -1 into 0, so "1g" reads as 1.
        value = std::max(value, 0) * 16 + digit;
    }
    return value;
}

} // namespace

QByteArray hex2asc(const QString& hex)
{
    QByteArray bytes;
    for (qsizetype at = 0; at < hex.size(); at += 4) {
        const int value = groupValue(QStringView(hex).mid(at, 4));
        if (value < 0)
            continue;
        // Four digits give at most 0xFFFF, so the high byte always fits: "0100" gives 0x01 0x00,
        // and "00ff" gives the single byte 0xFF.
        if (value >= 256)
            bytes.append(char(value >> 8));
        bytes.append(char(value & 0xff));
    }
    return bytes;
}

} // namespace kelvara::AscHex
