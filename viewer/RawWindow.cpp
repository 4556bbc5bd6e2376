#include "viewer/RawWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

QPointer<RawWindow> RawWindow::current;

RawWindow* RawWindow::instance(QWidget* parent)
{
    if (!current)
        current = new RawWindow(parent);
    return current;
}

RawWindow* RawWindow::existing()
{
    return current;
}

RawWindow::RawWindow(QWidget* parent) : QDialog(parent, Qt::Sheet)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    NameText = new QLabel(this);
    NameText->setTextFormat(Qt::PlainText);
    layout->addWidget(NameText);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(cancel);
}

} // namespace kelvara
