#pragma once

#include "common/SourceGroup.h"
#include "shell/Menu.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QVBoxLayout;

namespace kelvara {

class fartThread;

// What the batch, index-sheet, web-gallery and slide-show dialogs share: the source group, the
// source check of "OK" and File > "Close".
class SourceDialog : public QDialog, public MenuHandler {
    Q_OBJECT
public:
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

protected:
    explicit SourceDialog(const QString& title);
    // The dialog's own controls go below the source group.
    QVBoxLayout* layout_ = nullptr;

    // For a dialog whose OK starts a run on thread: shown again during the run, the dialog
    // goes back into hiding, since its run still needs it; the run closes it at its end
    // with closeAfterRun().
    void setRunThread(fartThread* thread) { runThread_ = thread; }
    void closeAfterRun();
    void closeEvent(QCloseEvent* event) override;

private:
    fartThread* runThread_ = nullptr;
    bool finishing_ = false; // the run closes the dialog
};

} // namespace kelvara
