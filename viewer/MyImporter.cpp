#include "viewer/MyImporter.h"

#include "shell/WorkBehindSheet.h"

#include <cmath>
#include <new>

namespace kelvara {

void MyImporter::ProgressOpen()
{
    percent_ = 0;
}

bool MyImporter::ProgressUpdatePercent(double fraction)
{
    percent_ = static_cast<int>(std::trunc(fraction * 100.0));
    return stop_ && *stop_;
}

void MyImporter::ProgressClose() {}

int MyImporter::noPictureError() const
{
    if (error() == TooLarge)
        return 19;
    if (changed)
        return 23;
    return outOfMemory ? 1 : 2;
}

bool MyImporter::openFileBehindSheet(const QString& path, const QString& readFrom)
{
    stoped = false;
    bool opened = false;
    if (!workBehindSheet(sheetParent, SheetWork{}, [&](const std::atomic<bool>&) {
            // The metadata too: the viewer's information and profile come from it.
            opened = openFile(path, readFrom);
            if (opened)
                metadataBlock();
        })) {
        stoped = true;
        close();
        return false;
    }
    return opened;
}

QImage MyImporter::makePictureBehindSheet(QSize size)
{
    stoped = false;
    changed = false;
    // Progress reports are what lets Stop end the decoding part way.
    setReportsProgress(true);
    SheetWork sheet;
    sheet.showAtOnce = ShowProgress;
    sheet.maximum = 100;
    sheet.value = &percent_;
    const QSize made = size.isValid() ? size : bounds();
    // Kept alpha and 16-bit samples may take eight bytes a pixel: twice a picture's share.
    sheet.pixels = qint64(made.width()) * made.height() * (keepsStoredPixels() ? 2 : 1);
    QImage picture;
    const bool finished = workBehindSheet(sheetParent, sheet, [&](const std::atomic<bool>& stop) {
        stop_ = &stop;
        try {
            picture = makePicture(size);
            // Failed or not: a file rewritten under the decoder may read as damaged.
            changed = !stop && unchanged && !unchanged();
            if (changed)
                picture = QImage();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    });
    stop_ = nullptr;
    setReportsProgress(false);
    if (!finished || aborted()) {
        stoped = true;
        return QImage();
    }
    return picture;
}

} // namespace kelvara
