#pragma once

#include "platform/pictures/MetadataItems.h"
#include "viewer/EXIFWinRows.h"

#include <QWidget>

class QTreeWidget;

namespace kelvara {

// The EXIF drawer: a panel beside the information window listing the camera data of the
// picture shown there, a bold label and its decoded value on each line.
class EXIFWin : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 349;
    static constexpr int kHeight = 487;

    // The open drawer, or a new empty one that `owner` holds.
    static EXIFWin* instance(QWidget* owner);
    // The open drawer, or none.
    static EXIFWin* existing();

    // Empties the list and fills it from the camera data (an empty list for none).
    void GetExif(const MetadataItems& userData);

    QTreeWidget* ListBox1;

private:
    explicit EXIFWin(QWidget* owner);
    void ListBox1_Open();
    void addData(const EXIFRow& row);
};

} // namespace kelvara
