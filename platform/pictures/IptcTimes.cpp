#include "platform/pictures/IptcTimes.h"

#include <QtEndian>

#include <exiv2/exiv2.hpp>

#include <map>
#include <utility>

namespace kelvara {

void keepStatedIptcTimes(Exiv2::IptcData& data, const QByteArray& raw)
{
    // Each dataset: 0x1c, record, number, a 16-bit size (one with its top bit set gives the
    // size of a longer size, never a time's), then its bytes.
    std::map<std::pair<int, int>, int> seen;
    qsizetype at = 0;
    while (at + 5 <= raw.size() && raw[at] == 0x1c) {
        const int record = quint8(raw[at + 1]);
        const int number = quint8(raw[at + 2]);
        const quint16 size = qFromBigEndian<quint16>(raw.constData() + at + 3);
        if (size & 0x8000)
            break;
        const qsizetype valueAt = at + 5;
        if (valueAt + size > raw.size())
            break;
        const int occurrence = seen[{record, number}]++;
        if (size == 6 && Exiv2::IptcDataSets::dataSetType(uint16_t(number), uint16_t(record)) == Exiv2::time) {
            int found = 0;
            for (auto datum = data.begin(); datum != data.end(); ++datum) {
                if (datum->record() != record || datum->tag() != number || found++ != occurrence)
                    continue;
                const Exiv2::StringValue stated(raw.mid(valueAt, size).toStdString());
                datum->setValue(&stated);
                break;
            }
        }
        at = valueAt + size;
    }
}

} // namespace kelvara
