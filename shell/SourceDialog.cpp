#include "shell/SourceDialog.h"

#include "common/fartThread.h"
#include "shell/ErrorDialogs.h"
#include "shell/FileTests.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace kelvara {

SourceDialog::SourceDialog(const QString& title)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    layout_ = new QVBoxLayout(this);
    layout_->setMenuBar(Menu::instance().makeMenuBar(this));
    GroupBox1 = new SourceGroup([](const QString& file) { return globals::CheckImagefile(file) || globals::checkIfRaw(file); },
                                this);
    layout_->addWidget(GroupBox1);
    GroupBox1->open();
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

void SourceDialog::closeAfterRun()
{
    finishing_ = true;
    close();
}

void SourceDialog::closeEvent(QCloseEvent* event)
{
    if (runThread_ && runThread_->isRunning() && !finishing_) {
        event->ignore();
        hide();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kelvara
