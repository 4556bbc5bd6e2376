#pragma once

#include <QByteArray>

namespace Exiv2 {
class IptcData;
}

namespace kelvara {

// IPTC times as their file stated them. Exiv2 reads a time of no zone ("HHMMSS") as one at
// +00:00 and writes it back so; the datasets of `raw`, the IPTC it read, that state no zone
// are put back in `data` as they were, so that what is written of it states none either.
void keepStatedIptcTimes(Exiv2::IptcData& data, const QByteArray& raw);

} // namespace kelvara
