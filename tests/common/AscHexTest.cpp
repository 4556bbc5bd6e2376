#include "common/AscHex.h"

#include <gtest/gtest.h>

using namespace kelvara;

TEST(AscHex, Hex2ascTurnsGroupsOfFourDigitsIntoBytes)
{
    const struct {
        const char* hex;
        QByteArray bytes;
    } cases[] = {
        {"", QByteArray()},
        {"829a", QByteArray("\x82\x9a", 2)},
        {"829a9003", QByteArray("\x82\x9a\x90\x03", 4)},
        {"A217", QByteArray("\xa2\x17", 2)},
        // Below 256 a group is one byte, and a short last group is read as it stands.
        {"0041", QByteArray("A")},
        {"829a12", QByteArray("\x82\x9a\x12", 3)},
        // A group is read as far as its digits go.
        {"82g0", QByteArray("\x82", 1)},
        // A group without digits gives nothing; a group of zeros gives a zero byte.
        {"zz9a0041", QByteArray("A")},
        {"0000", QByteArray(1, '\0')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AscHex::hex2asc(QString::fromLatin1(c.hex)).toHex(), c.bytes.toHex()) << c.hex;
}
