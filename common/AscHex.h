#pragma once

#include <QByteArray>
#include <QString>

namespace kelvara::AscHex {

// Turns a text of hexadecimal digits into bytes, four digits at a time from the start: a
// group's value of 256 or more gives its two bytes, most significant first ("829a" gives
// 0x82 0x9A), a smaller value one byte. A group is read as far as its digits go, so a short
// last group counts and a group that starts with something else gives nothing.
QByteArray hex2asc(const QString& hex);

} // namespace kelvara::AscHex
