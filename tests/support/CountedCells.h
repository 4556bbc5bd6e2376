#pragma once

#include "common/SourceGroup.h"

#include <QString>

namespace kelvara::test {

// A browser stand-in that only tells how many pictures it shows: enough for a dialog that
// reads the count for its source choice and takes its files from a folder instead.
class CountedCells : public SourceCells {
public:
    int pictures = 0;
    int pictureCount() const override { return pictures; }
    int bilder() const override { return 0; }
    QString cellFile(int) const override { return QString(); }
    bool cellIsFolder(int) const override { return false; }
    int cellMark(int) const override { return 0; }
};

} // namespace kelvara::test
