#pragma once

#include "common/SourceGroup.h"
#include "shell/Menu.h"
#include "shell/proggWin.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvara {

class fartThread;

// What the batch, index-sheet, web-gallery and slide-show dialogs share: the source group, the
// source check of "OK", File > "Close", and for the first three the run that "OK" starts.
//
// A run starts, shows its sheet and ends one way: "OK" is refused while the dialog's run is
// under way (its OK stays disabled and the dialog says why when shown again), the dialog
// hides, the work runs behind a progress sheet of its own that is modal to none (the browser
// and the viewers stay the user's) and stays above the browser, the sheet closes, error 1 is said for a failure or the
// dialog's own ending runs, and the run closes the dialog. The work holds what it works from,
// taken when it starts, so nothing the user does meanwhile reaches it.
class SourceDialog : public QDialog, public MenuHandler {
    Q_OBJECT
public:
    ~SourceDialog() override;

    // Makes folder the source: its picture and camera-raw files (not looking into
    // sub-folders) become fileArray. Without a folder the user is asked for one; when that is
    // cancelled the source shows "-" and "0 Images".
    void chooseSource(const QString& folder);
    // The files of the folder source, in the folder's order.
    const QStringList& fileArray() const { return GroupBox1->fileArray; }

    // The first step of "OK": true when the source has pictures; otherwise error 11 is shown.
    bool checkSource();

    // "Close" is the one menu item these dialogs enable and handle.
    bool handlesMenuItem(const QString& name) const override { return name == QLatin1String("FileClose"); }
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;

    SourceGroup* GroupBox1 = nullptr;

    // The destination folder last chosen for a run.
    QString destination;
    // Asks for the destination folder; empty when cancelled.
    void SelectDest();

    // The dialog's run is under way.
    bool runUnderWay() const;

    // The window that handed the dialog over (the browser): the sheet of a run started from the
    // dialog, which hides meanwhile, stays above it. None: the sheet stands on its own.
    void setSheetOwner(QWidget* window) { sheetOwner_ = window; }

    // Called on the run's stack after each item its work counted; tests hold a run there
    // (none: nothing is called).
    static void setRunStepWatcher(std::function<void(int k, int n)> watcher);

protected:
    explicit SourceDialog(const QString& title);
    // The dialog's own controls go below the source group.
    QVBoxLayout* layout_ = nullptr;

    // A run: its work, told of its progress through the hooks of its sheet (an exception
    // out of it ends the run with error 1), and what follows once the sheet has closed,
    // when the work did not fail.
    struct Run {
        std::function<void(const ProgressCountHooks& progress)> work;
        std::function<void()> finish;
    };
    // Makes the thread of the dialog's runs; `ok` is the dialog's "OK".
    fartThread* makeRunThread(QPushButton* ok);
    // The first step of "OK" for a dialog with a run: refused while its run is under way,
    // then checkSource().
    bool mayStartRun();
    // Asks for the destination folder: true when one was chosen and is a writable folder
    // (otherwise error 13 is shown).
    bool chooseWritableDestination();
    // Disables "OK", hides the dialog and starts the run.
    void startRun(Run run);

    // Shown again during the run, the dialog goes back into hiding, since its run still
    // needs it; the run closes it at its end.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void runBody();
    void closeAfterRun();

    fartThread* runThread_ = nullptr;
    QPointer<QPushButton> ok_;
    QPointer<QWidget> sheetOwner_;
    QLabel* underWay_ = nullptr; // says why "OK" is disabled
    Run run_;
    bool finishing_ = false; // the run closes the dialog
};

} // namespace kelvara
