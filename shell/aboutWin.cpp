#include "shell/aboutWin.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvara {

int aboutWin::period = 5000;
QPointer<aboutWin> aboutWin::current;

aboutWin* aboutWin::instance()
{
    if (!current)
        current = new aboutWin;
    return current;
}

aboutWin::aboutWin() : QDialog(nullptr, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("aboutWin"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(615, 387);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("Kelvara"), this);
    name->setAlignment(Qt::AlignCenter);
    QFont font = name->font();
    font.setPixelSize(48);
    name->setFont(font);
    layout->addWidget(name);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &aboutWin::Timer1_Action);
    Timer1->start(period);
}

void aboutWin::Timer1_Action()
{
    if (!abouting)
        closeNow();
}

void aboutWin::mousePressEvent(QMouseEvent* event)
{
    QPointer<aboutWin> self(this);
    if (abouting)
        closeNow();
    if (self)
        QDialog::mousePressEvent(event);
}

void aboutWin::closeNow()
{
    // reject() does nothing here, so the window ends through done(), which also ends the
    // splash's modal loop.
    done(QDialog::Rejected);
}

} // namespace kelvara
