#include "viewer/OpenViewers.h"

#include "platform/pictures/PictureImporter.h"
#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/NilObjectError.h"
#include "shell/ErrorDialogs.h"
#include "shell/Menu.h"
#include "viewer/prevWin.h"


namespace kelvara::globals {

QList<QPointer<prevWin>> openPrevWins;

namespace {

QImage readPicture(const QString& file)
{
    PictureImporter importer(file);
    return importer.makePicture();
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
        if (viewer->myIndex > 0)
            Menu::instance().addWindowItem();
        setWindowItemText(viewer->myIndex, viewer->windowTitle());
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
    const int last = int(openPrevWins.size()) - 1;
    if (index < 0 || index > last)
        return;
    // No turns in here: this runs in a closing viewer's close step.
    for (int j = index; j < last; ++j) {
        openPrevWins[j] = openPrevWins[j + 1];
        if (openPrevWins[j])
            openPrevWins[j]->myIndex = j;
        setWindowItemText(j, windowItemText(j + 1));
    }
    if (last != 0)
        Menu::instance().closeLastWindowItem();
    else
        setWindowItemText(0, QStringLiteral("None Open"));
    openPrevWins.removeLast();
    Menu::instance().update();
}

} // namespace kelvara::globals
