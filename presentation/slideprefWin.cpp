/*
 * Builds the "Slide Show" dialog on a white background, adding the options, caption, backdrop and
 * buttons to the layout it inherits, and on OK hands the choices to the full-screen window.
 * PushButton1_Action checks the source and then the period; startProcess then opens the window
 * through the fade, copies each setting onto it and asks for the first picture before closing the
 * dialog. Every opening builds the controls anew, so earlier choices are not carried over.
 */
#include "presentation/slideprefWin.h"

#include "common/SharedWindow.h"
#include "common/numField.h"
#include "platform/runtime/ModalUi.h"
#include "presentation/slideWin.h"
#include "presentation/slideWinLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvara {

namespace {
}

// Defaults: automatic change on at 10 seconds, loop and caption off, backdrop Black as the first
// item.
slideprefWin::slideprefWin() : SourceDialog(QStringLiteral("Slide Show"))
{
    setObjectName(QStringLiteral("slideprefWin"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    GroupBox2 = new QGroupBox(QStringLiteral("Options"), this);
    auto* options = new QVBoxLayout(GroupBox2);
    auto* every = new QHBoxLayout;
    CheckBox2 = new QCheckBox(QStringLiteral("Change automatically every"), GroupBox2);
    CheckBox2->setChecked(true);
    EditField1 = new numField(GroupBox2);
    EditField1->setText(QStringLiteral("10"));
    EditField1->setFixedWidth(48);
    StaticText2 = new QLabel(QStringLiteral("Second"), GroupBox2);
    every->addWidget(CheckBox2);
    every->addWidget(EditField1);
    every->addWidget(StaticText2);
    every->addStretch();
    options->addLayout(every);
    CheckBox4 = new QCheckBox(QStringLiteral("Loop"), GroupBox2);
    options->addWidget(CheckBox4);
    layout_->addWidget(GroupBox2);

    CheckBox1 = new QCheckBox(QStringLiteral("Show File Name"), this);
    layout_->addWidget(CheckBox1);

    auto* backdrop = new QHBoxLayout;
    StaticText8 = new QLabel(QStringLiteral("Backdrop Color:"), this);
    StaticText8->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PopupMenu3 = new QComboBox(this);
    // These texts are what backdropColor matches; any other text would give black.
    PopupMenu3->addItems({QStringLiteral("Black"), QStringLiteral("Grey"), QStringLiteral("White")});
    backdrop->addWidget(StaticText8);
    backdrop->addWidget(PopupMenu3);
    backdrop->addStretch();
    layout_->addLayout(backdrop);

    StaticText3 = new QLabel(QStringLiteral("Hold down the Ctrl key to show the cursor."), this);
    QFont small = StaticText3->font();
    small.setPointSize(10);
    StaticText3->setFont(small);
    QPalette grey = StaticText3->palette();
    grey.setColor(QPalette::WindowText, QColor(102, 102, 102));
    StaticText3->setPalette(grey);
    layout_->addWidget(StaticText3);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    // OK is the default button, so Enter presses it; Cancel never becomes default on focus.
    PushButton2->setAutoDefault(false);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setDefault(true);
    buttons->addWidget(PushButton2);
    buttons->addWidget(PushButton1);
    layout_->addLayout(buttons);

    // CheckBox2 is connected after setChecked, so the initial state emits nothing; the field is
    // enabled either way.
    connect(CheckBox2, &QCheckBox::toggled, this, &slideprefWin::CheckBox2_Action);
    connect(PushButton2, &QPushButton::clicked, this, &QWidget::close);
    connect(PushButton1, &QPushButton::clicked, this, &slideprefWin::PushButton1_Action);
}

slideprefWin* slideprefWin::instance()
{
    return SharedWindow<slideprefWin>::instance([] { return new slideprefWin; });
}

slideprefWin* slideprefWin::existing()
{
    return SharedWindow<slideprefWin>::existing();
}

void slideprefWin::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed here so the base dialog never sees it and the dialog stays open.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    SourceDialog::keyPressEvent(event);
}

void slideprefWin::CheckBox2_Action()
{
    EditField1->setEnabled(CheckBox2->isChecked());
}

void slideprefWin::PushButton1_Action()
{
    // A failing source check leaves the dialog open as it is.
    if (!checkSource())
        return;
    // A repeating timer of no length would step as fast as the event loop turns.
    if (CheckBox2->isChecked() && slideLayout::timerPeriod(EditField1->text()) < 1000) {
        modalUi().beep();
        EditField1->setFocus();
        EditField1->selectAll();
        return;
    }
    startProcess();
}

void slideprefWin::startProcess()
{
    // The fade processes events before returning, so this dialog or the window may be gone
    // afterwards; the QPointer and the existing() check stop the setup then.
    QPointer<slideprefWin> self(this);
    globals::fadeSlideWin();
    slideWin* show = slideWin::existing();
    if (!self || !show)
        return;
    show->source = GroupBox1->source;
    // Without automatic change no period is set, and the show moves only when stepped by hand.
    if (CheckBox2->isChecked())
        show->timeSlides(slideLayout::timerPeriod(EditField1->text()));
    show->setBackColor(slideLayout::backdropColor(PopupMenu3->currentText()));
    show->texxt = CheckBox1->isChecked();
    show->llop = CheckBox4->isChecked();
    // Browser mode reads the browser's cells, so the dialog's file list is not copied.
    if (GroupBox1->useBrowser) {
        show->readFromBrowser = true;
    } else {
        show->readFromBrowser = false;
        show->fileList = GroupBox1->fileArray;
    }
    // A first picture that cannot be shown closes the window again without the closing fade.
    if (!show->changePic(true))
        show->close();
    // The dialog closes whether or not the first picture appeared.
    close();
}

} // namespace kelvara
