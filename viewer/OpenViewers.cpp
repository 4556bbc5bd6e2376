#include "viewer/OpenViewers.h"

#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/NilObjectError.h"
#include "shell/ErrorDialogs.h"
#include "viewer/prevWin.h"

#include <QImageReader>

namespace kelvara::globals {

QList<QPointer<prevWin>> openPrevWins;

namespace {

QImage readPicture(const QString& file)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

void showPicture(const QImage& picture, const QString& file)
{
    try {
        QImage shown = picture;
        if (shown.isNull() && !file.isEmpty())
            shown = readPicture(file);
        auto* viewer = new prevWin;
        openPrevWins.append(viewer);
        viewer->myIndex = int(openPrevWins.size()) - 1;
        viewer->file = file;
        viewer->rpict = shown;
        viewer->show();
        if (shown.isNull())
            throw NilObjectError("no picture");
        viewer->SetImage(shown);
    } catch (...) {
        rethrowIfUnwinding();
        // Whatever fails here is reported once; the viewer made so far stays open.
        showError(1);
    }
}

void removePrevWin(int index)
{
    if (index < 0 || index >= openPrevWins.size())
        return;
    for (qsizetype j = index; j + 1 < openPrevWins.size(); ++j) {
        openPrevWins[j] = openPrevWins[j + 1];
        if (openPrevWins[j])
            openPrevWins[j]->myIndex = int(j);
    }
    openPrevWins.removeLast();
}

void setWindowItemText(int, const QString&) {}

} // namespace kelvara::globals
