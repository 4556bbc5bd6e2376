/*
 * Gives the batch-style dialogs a menu bar, a source group that accepts picture or camera-raw
 * files, and a single run driven by "OK". makeRunThread must come first, since startRun starts
 * runThread_. On "OK", a dialog calls mayStartRun and chooseWritableDestination. startRun then
 * stores the run, disables "OK", hides the dialog and starts the thread. runBody works behind its
 * own progress sheet and reports failure as error 1, or else calls finish. It then closes the
 * dialog through closeAfterRun, whose flag lets closeEvent accept the close.
 */
#include "shell/SourceDialog.h"

#include "common/Injected.h"
#include "common/PlainLabel.h"
#include "common/fartThread.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/FileTests.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace kelvara {

namespace {

Injected<std::function<void(int, int)>>& stepWatcher()
{
    // The watcher starts empty, so runBody calls nothing extra until a test installs one.
    static Injected<std::function<void(int, int)>> watcher{std::function<void(int, int)>()};
    return watcher;
}

} // namespace

SourceDialog::SourceDialog(const QString& title)
{
    // Closing destroys the dialog, which is why the destructor cancels a run still going.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    layout_ = new QVBoxLayout(this);
    layout_->setMenuBar(Menu::instance().makeMenuBar(this));
    GroupBox1 = new SourceGroup([](const QString& file) { return globals::CheckImagefile(file) || globals::checkIfRaw(file); },
                                this);
    layout_->addWidget(GroupBox1);
    GroupBox1->open();
}

SourceDialog::~SourceDialog()
{
    // The run's body must not outlive the dialog it belongs to.
    if (runThread_)
        runThread_->cancel();
}

void SourceDialog::EnableMenuItems()
{
    FileClose()->setEnabled(true);
}

void SourceDialog::MenuAction(const QString& name, int)
{
    if (name == QLatin1String("FileClose"))
        close();
}

void SourceDialog::chooseSource(const QString& folder)
{
    GroupBox1->chooseSource(folder);
}

bool SourceDialog::checkSource()
{
    if (GroupBox1->hasPictures())
        return true;
    globals::showError(11);
    return false;
}

void SourceDialog::SelectDest()
{
    destination = modalUi().chooseFolder(this, QStringLiteral("Select destination folder."));
}

bool SourceDialog::runUnderWay() const
{
    return runThread_ && runThread_->isRunning();
}

void SourceDialog::setRunStepWatcher(std::function<void(int k, int n)> watcher)
{
    stepWatcher().set(std::move(watcher));
}

fartThread* SourceDialog::makeRunThread(QPushButton* ok)
{
    ok_ = ok;
    runThread_ = new fartThread(this);
    // The body runs on the thread, not in this call; it reads run_, which startRun sets just
    // before Run().
    runThread_->setBody([this] { runBody(); });
    // A quit ends the run where it stands, between two pictures: what was written stays.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { runThread_->cancel(); });
    return runThread_;
}

bool SourceDialog::mayStartRun()
{
    // "OK" is disabled while the run works; a click that comes all the same starts nothing.
    if (runUnderWay())
        return false;
    return checkSource();
}

bool SourceDialog::chooseWritableDestination()
{
    SelectDest();
    if (destination.isEmpty())
        return false;
    const QFileInfo folder(destination);
    if (!folder.isDir() || !folder.isWritable()) {
        globals::showUnwritableFolder(destination);
        return false;
    }
    return true;
}

void SourceDialog::startRun(Run run)
{
    run_ = std::move(run);
    if (ok_)
        ok_->setEnabled(false);
    if (!underWay_) {
        underWay_ = plainLabel(QStringLiteral("A run from this window is under way."), this);
        layout_->addWidget(underWay_);
    }
    underWay_->show();
    hide();
    runThread_->Run();
}

void SourceDialog::runBody()
{
    // The dialog may be destroyed while the work runs; the pointer then reads null and the final
    // close is skipped.
    QPointer<SourceDialog> self(this);
    // The body's own copy: what the work holds lives on the run's stack.
    const Run run = run_;
    ProgressJob progress;
    progress.showPlain(sheetOwner_);
    ProgressCountHooks hooks = countingHooks(progress);
    // The sheet's own count is updated first, so a watcher holding the run sees the sheet already
    // advanced.
    hooks.done = [done = hooks.done](int k, int n) {
        done(k, n);
        if (const auto& watcher = stepWatcher().get())
            watcher(k, n);
    };
    bool failed = false;
    try {
        // Only std::exception is caught here; a caught exception means finish is skipped.
        run.work(hooks);
    } catch (const std::exception&) {
        // A failure ends the run; what was written stays.
        failed = true;
    }
    progress.close();
    if (failed)
        globals::showError(1);
    else if (run.finish)
        run.finish();
    if (self)
        closeAfterRun();
}

void SourceDialog::closeAfterRun()
{
    // The thread is still running at this point, so without this flag closeEvent would only hide
    // the dialog again.
    finishing_ = true;
    close();
}

void SourceDialog::closeEvent(QCloseEvent* event)
{
    // A user's close during the run hides the dialog instead, keeping it alive for runBody.
    if (runUnderWay() && !finishing_) {
        event->ignore();
        hide();
        return;
    }
    QDialog::closeEvent(event);
}

void SourceDialog::showEvent(QShowEvent* event)
{
    // The label shows only while the run is under way; it stays hidden once the run has ended.
    if (underWay_)
        underWay_->setVisible(runUnderWay());
    QDialog::showEvent(event);
}

} // namespace kelvara
