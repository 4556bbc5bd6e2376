#include "viewer/DescriptionWin.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

namespace {
QPointer<DescriptionWin> g_window;
}

DescriptionWin* DescriptionWin::instance()
{
    if (!g_window)
        g_window = new DescriptionWin;
    return g_window;
}

DescriptionWin* DescriptionWin::existing()
{
    return g_window;
}

DescriptionWin::DescriptionWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("DescriptionWin"));
    setWindowTitle(QStringLiteral("Image Description"));
    auto* layout = new QVBoxLayout(this);
    NameText = new QLabel(QStringLiteral("-"), this);
    NameText->setTextFormat(Qt::PlainText);
    layout->addWidget(NameText);
    auto* buttons = new QHBoxLayout;
    PreviousButton = new QPushButton(QStringLiteral("Previous"), this);
    NextButton = new QPushButton(QStringLiteral("Next"), this);
    PreviousButton->hide();
    NextButton->hide();
    buttons->addWidget(PreviousButton);
    buttons->addWidget(NextButton);
    layout->addLayout(buttons);
    connect(NextButton, &QPushButton::clicked, this, [this] { step(1); });
    connect(PreviousButton, &QPushButton::clicked, this, [this] { step(-1); });
}

void DescriptionWin::init()
{
    if (files.size() > 1) {
        NextButton->show();
        PreviousButton->show();
        PreviousButton->setEnabled(false);
    }
    shown_ = 0;
    if (!files.isEmpty())
        GetImageDescription(files.first());
}

void DescriptionWin::step(int by)
{
    shown_ = qBound(0, shown_ + by, int(files.size()) - 1);
    PreviousButton->setEnabled(shown_ > 0);
    NextButton->setEnabled(shown_ + 1 < files.size());
    GetImageDescription(files.value(shown_));
}

void DescriptionWin::GetImageDescription(const QString& file)
{
    NameText->setText(file.isEmpty() ? QStringLiteral("-") : QFileInfo(file).fileName());
}

} // namespace kelvara
