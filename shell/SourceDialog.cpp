#include "shell/SourceDialog.h"

#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "shell/FileTests.h"

#include <QAction>
#include <QComboBox>
#include <QMenuBar>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvara {

SourceDialog::SourceDialog(const QString& title)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(Menu::instance().makeMenuBar(this));
    sourceMenu = new QComboBox(this);
    sourceMenu->addItems({QStringLiteral("Browser"), QStringLiteral("Folder")});
    sourceText = new QLabel(QStringLiteral("-"), this);
    sourceText->setTextFormat(Qt::PlainText);
    imgCountText = new QLabel(QStringLiteral("0 Images"), this);
    layout->addWidget(sourceMenu);
    layout->addWidget(sourceText);
    layout->addWidget(imgCountText);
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

void SourceDialog::chooseSource(const QString& given)
{
    fileArray.clear();
    QString folder = given;
    if (folder.isEmpty())
        folder = modalUi().chooseFolder(this, QStringLiteral("Choose a folder"));
    if (folder.isEmpty()) {
        sourceText->setText(QStringLiteral("-"));
        imgCountText->setText(QStringLiteral("0 Images"));
        return;
    }
    const QFileInfoList items = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& item : items) {
        const QString path = item.absoluteFilePath();
        if (globals::CheckImagefile(path) || globals::checkIfRaw(path))
            fileArray.append(path);
        sourceMenu->setCurrentIndex(1);
        turn();
    }
    sourceText->setText(QDir::cleanPath(folder));
    imgCountText->setText(QString::number(fileArray.size()) + QStringLiteral(" Images"));
}

} // namespace kelvara
