/*
 * A fixed window that downloads a camera's pictures into a chosen folder through an ImporterThread
 * it owns. Select sets the destination. Import zeroes the thread's counters, disables itself and
 * starts the run. When the thread raises Begin, the window hands over the folder and both check
 * boxes, and each NextFile shows the new thumbnail and the progress. The thread's finished signal
 * re-enables Import and reports according to how the run ended. One window is shared through
 * SharedWindow.
 */
#include "import/ImportWin.h"

#include "common/SharedWindow.h"
#include "common/BusyArrows.h"
#include "common/FolderItemExtras.h"
#include "import/ImporterThread.h"
#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace kelvara {

namespace {


QFont pixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

// Plain text, so a folder path or camera file name containing markup characters is shown as
// written.
QLabel* plainLabel(QWidget* parent, int pixels)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(pixels));
    return label;
}

} // namespace

ImportWin::ImportWin()
{
    // Closing deletes the window and, with it, the ImporterThread created with the window as
    // parent.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ImportWin"));
    setWindowTitle(QStringLiteral("Import"));
    // Fixed, because every control below is placed at absolute pixel positions.
    setFixedSize(520, 218);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);

    GroupBox2 = new QGroupBox(QStringLiteral("Current Image"), this);
    GroupBox2->setGeometry(16, 12, 160, 164);
    Canvas1 = new QLabel(GroupBox2);
    Canvas1->setGeometry(16, 26, 128, 128);
    Canvas1->setAlignment(Qt::AlignCenter);

    GroupBox1 = new QGroupBox(QStringLiteral("Destination Folder"), this);
    GroupBox1->setGeometry(192, 12, 312, 72);
    BevelButton1 = new QToolButton(GroupBox1);
    BevelButton1->setText(QStringLiteral("Select"));
    BevelButton1->setFont(pixelFont(12));
    BevelButton1->setGeometry(12, 30, 70, 24);
    StaticText3 = plainLabel(GroupBox1, 11);
    StaticText3->setGeometry(92, 33, 208, 18);
    StaticText3->setText(QStringLiteral("-"));

    CheckBox1 = new QCheckBox(QStringLiteral("Delete Images From Camera"), this);
    CheckBox1->setGeometry(200, 96, 300, 20);
    CheckBox2 = new QCheckBox(QStringLiteral("Embed ColorSync Profile"), this);
    CheckBox2->setGeometry(200, 122, 300, 20);
    CheckBox2->setChecked(true);

    ChasingArrows1 = new BusyArrows(this);
    ChasingArrows1->setGeometry(16, 188, 16, 16);
    ChasingArrows1->hide();
    StaticText4 = plainLabel(this, 10);
    StaticText4->setGeometry(40, 187, 270, 18);
    StaticText4->hide();

    PushButton2 = new QPushButton(QStringLiteral("Close"), this);
    PushButton2->setGeometry(330, 182, 80, 26);
    PushButton2->setAutoDefault(false);
    PushButton1 = new QPushButton(QStringLiteral("Import"), this);
    PushButton1->setGeometry(424, 182, 80, 26);
    PushButton1->setDefault(true);

    ImporterThread1 = new ImporterThread(this);

    connect(BevelButton1, &QToolButton::clicked, this, [this] { guarded("Select", [this] { BevelButton1_Action(); }); });
    connect(PushButton1, &QPushButton::clicked, this, [this] { guarded("Import", [this] { PushButton1_Action(); }); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { guarded("Close", [this] { PushButton2_Action(); }); });
    connect(ImporterThread1, &ImporterThread::Begin, this, &ImportWin::ImporterThread1_Begin);
    connect(ImporterThread1, &ImporterThread::NextFile, this, &ImportWin::ImporterThread1_NextFile);
    connect(ImporterThread1, &ImporterThread::Done, this, &ImportWin::ImporterThread1_Done);
    // finished comes at every end of a run, failed ones included, so re-enabling Import and the
    // final report happen there rather than in Done.
    connect(ImporterThread1, &ImporterThread::finished, this,
            [this] { guarded("import end", [this] { importerFinished(); }); });
}

ImportWin* ImportWin::instance()
{
    return SharedWindow<ImportWin>::instance([] { return new ImportWin; });
}

ImportWin* ImportWin::existing()
{
    return SharedWindow<ImportWin>::existing();
}

void ImportWin::showWindow()
{
    ImportWin* window = instance();
    window->show();
    window->raise();
    window->activateWindow();
}

void ImportWin::BevelButton1_Action()
{
    // A cancelled chooser leaves no destination, also when one had been chosen before.
    destFolder = modalUi().chooseFolder(this, QString());
    if (destFolder.isEmpty()) {
        StaticText3->setText(QStringLiteral("-"));
        return;
    }
    // An unwritable choice is reported and dropped, so Import beeps instead of starting a run that
    // could not write.
    if (!FolderItemExtras::writableFolder(destFolder)) {
        globals::showUnwritableFolder(destFolder);
        destFolder.clear();
        StaticText3->setText(QStringLiteral("-"));
        return;
    }
    destFolder = FolderItemExtras::PosixPath(destFolder);
    StaticText3->setText(destFolder);
}

void ImportWin::PushButton1_Action()
{
    if (destFolder.isEmpty()) {
        modalUi().beep();
        return;
    }
    // A second click while a run is under way does nothing.
    if (ImporterThread1->isRunning())
        return;
    ChasingArrows1->show();
    StaticText4->show();
    // Zeroed here, so the progress text and the final tally count this run only.
    ImporterThread1->count = 0;
    ImporterThread1->NumOfFiles = 0;
    // One run at a time: a second one would download every picture twice.
    PushButton1->setEnabled(false);
    ImporterThread1->Run();
}

void ImportWin::PushButton2_Action()
{
    // Closing deletes the window, which unwinds a run after the download under way.
    close();
}

void ImportWin::ImporterThread1_Begin(int)
{
    // The options are read when the thread reports its start, so a box changed between the click
    // and Begin still counts.
    ImporterThread1->dlFolder = destFolder;
    ImporterThread1->deleteFiles = CheckBox1->isChecked();
    ImporterThread1->embedProfile = CheckBox2->isChecked();
}

void ImportWin::ImporterThread1_NextFile(const QString& name)
{
    // curThumb is the icon of the file just handled, and a null one blanks the picture.
    Canvas1->setPixmap(QPixmap::fromImage(ImporterThread1->curThumb));
    StaticText4->setText(QStringLiteral("Importing: %1 (%2 of %3)")
                             .arg(name)
                             .arg(ImporterThread1->count)
                             .arg(ImporterThread1->NumOfFiles));
}

void ImportWin::ImporterThread1_Done()
{
    Canvas1->clear();
    // Also called from importerFinished for NoPictures, and hiding and clearing twice leaves the
    // same state.
    hideBusyDisplay();
    MessageRequest request;
    request.icon = MessageIcon::Caution;
    request.message = QStringLiteral("Done.");
    request.explanation = QStringLiteral("Downloaded %1 pictures.").arg(ImporterThread1->count);
    request.cancelCaption = QStringLiteral("Cancel");
    modalUi().message(this, request);
}

void ImportWin::importerFinished()
{
    hideBusyDisplay();
    PushButton1->setEnabled(true);
    // The run is over whichever way it ended: no picture is "current" any more.
    Canvas1->clear();
    // NoPictures shows the same Done message, a write failure and a lost camera each get their own
    // error dialog, and Failed and Finished show nothing here.
    switch (ImporterThread1->ending()) {
    case ImporterThread::Ending::NoPictures:
        ImporterThread1_Done();
        break;
    case ImporterThread::Ending::WriteFailed:
        globals::showError(14);
        break;
    case ImporterThread::Ending::CameraLost:
        globals::showError(16);
        break;
    case ImporterThread::Ending::Failed:
    case ImporterThread::Ending::Finished:
        break;
    }
}

void ImportWin::hideBusyDisplay()
{
    ChasingArrows1->hide();
    StaticText4->hide();
}

} // namespace kelvara
