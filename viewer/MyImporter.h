#pragma once

#include "platform/pictures/PictureImporter.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>

namespace kelvara {

// The importer that opens a picture for viewing. makePictureBehindSheet() decodes off the
// window's thread behind the progress sheet on sheetParent: at once with ShowProgress set (a
// big file), else only once the decoding outlasts a moment. The bar follows the decoder's
// progress, and Stop ends the decoding.
class MyImporter : public PictureImporter {
public:
    MyImporter() = default;

    bool ShowProgress = false; // show the progress sheet from the start
    bool stoped = false;       // the user pressed Stop during the decoding
    bool outOfMemory = false;  // a decoding was refused the memory it asked for
    QPointer<QWidget> sheetParent;
    // Whether the file still holds what was read, asked on the decoding thread once a picture
    // is decoded: a file another program wrote into meanwhile gives no picture (changed is set).
    std::function<bool()> unchanged;
    bool changed = false;

    // openFile() off the window's thread, behind the sheet on sheetParent should it outlast
    // a moment: some formats' headers say their orientation only in metadata that may lie
    // past the pixels of a file of hundreds of megabytes. False when the file cannot be
    // opened or the user stopped it (stoped then tells).
    // `readFrom` as openFile() takes it.
    bool openFileBehindSheet(const QString& path, const QString& readFrom = QString());

    // The picture as makePicture(size) makes it, null when it could not be had or the user
    // stopped it (stoped then tells).
    QImage makePictureBehindSheet(QSize size = QSize());

    // The error an open that made no picture reports: 19 for a picture beyond the limits, 1
    // when memory was refused, 23 when another program wrote into the file as it was read,
    // else 2: the file could not be read as a picture (damaged, cut short), which freeing
    // memory would not mend.
    int noPictureError() const;

    // The decoder's progress events, on the decoding thread: the bar's value is the part done
    // in percent, cut to a whole number.
    void ProgressOpen();
    // Answers true to abort the decoding: the user pressed Stop.
    bool ProgressUpdatePercent(double fraction);
    void ProgressClose();
    int percent() const { return percent_; }

protected:
    void progressOpen() override { ProgressOpen(); }
    bool progressUpdatePercent(double fraction) override { return ProgressUpdatePercent(fraction); }
    void progressClose() override { ProgressClose(); }

private:
    std::atomic<int> percent_{0};
    const std::atomic<bool>* stop_ = nullptr; // set while a decoding runs behind the sheet
};

} // namespace kelvara
