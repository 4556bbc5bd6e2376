#include "browser/SaveSelected.h"

#include "platform/runtime/AtomicFile.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/FileTests.h"
#include "shell/proggWin.h"

#include <cstdio>

namespace kelvara::SaveSelected {

namespace {

// Closes the sheet however the copying ends, a run unwound with its window included.
struct SheetCloser {
    ProgressJob& progress;
    ~SheetCloser() { progress.close(); }
};

} // namespace

QString CopyFileorFolder(const QString& source, const QString& destination,
                         const std::function<void()>& betweenPieces)
{
    QString error;
    const QString copy = copyFileInto(source, destination, &globals::getNewFile, betweenPieces, &error);
    if (copy.isEmpty())
        std::fprintf(stderr, "kelvara: %s\n", qPrintable(error));
    return copy;
}

void copyIntoChosenFolder(QWidget* parent, const QStringList& files, const QString& shownFolder)
{
    const int n = int(files.size());
    if (n == 0)
        return;
    const QString destination = modalUi().chooseFolder(parent, QString(), shownFolder);
    if (destination.isEmpty())
        return;
    ProgressJob progress;
    const SheetCloser closer{progress};
    progress.show(parent);
    progress.setMaximum(n);
    int failed = 0;
    for (int k = 1; k <= n; ++k) {
        if (CopyFileorFolder(files[k - 1], destination, [] { turn(); }).isEmpty())
            ++failed;
        progress.setText(QString::number(k) + QStringLiteral(" of ") + QString::number(n));
        progress.setValue(k);
        // The turn comes first, so a Stop pressed while this count shows ends the run here.
        turn();
        if (progress.stoping())
            break;
    }
    progress.close();
    if (failed > 0)
        globals::showError(14);
}

} // namespace kelvara::SaveSelected
