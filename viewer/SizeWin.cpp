/*
 * Runs the image size sheet. showFor reuses the one open dialog, which is held in a QPointer that
 * empties once the close-deleted dialog goes. It moves the dialog to the asking viewer and refills
 * the opening width, height and resolution from that viewer's picture. A key press in a field sets
 * CurEF, and the following text change calls fieldChanged, which writes SizeWinRules::driven
 * values into the other fields. OK checks the values with SizeWinRules::acceptable before closing
 * and handing them to the opener.
 */
#include "viewer/SizeWin.h"

#include "common/numField.h"
#include "platform/runtime/ModalUi.h"
#include "viewer/SizeWinRules.h"
#include "viewer/prevWin.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kelvara {

namespace {

void label(const QString& text, QWidget* parent, const QRect& place)
{
    auto* shown = new QLabel(text, parent);
    shown->setGeometry(place);
}

} // namespace

QPointer<SizeWin> SizeWin::current;

SizeWin* SizeWin::existing()
{
    return current;
}

SizeWin* SizeWin::showFor(prevWin* viewer)
{
    if (!current)
        current = new SizeWin(viewer);
    SizeWin* dialog = current;
    // Opened from another viewer while up: it moves to that one.
    if (dialog->parentWidget() != viewer)
        dialog->setParent(viewer, dialog->windowFlags());
    dialog->opener_ = viewer;
    // Shown after any reparenting, because setParent hides a widget.
    dialog->show();
    // CurEF is cleared before the three opening values are written, so fieldChanged ignores the
    // text changes that those writes cause.
    dialog->CurEF = 0;
    // Every later driven value is scaled from these opening values, not from what was typed last.
    dialog->Owidth = viewer->rpict.width();
    dialog->Oheight = viewer->rpict.height();
    dialog->oDPI = viewer->info.HorizResolution;
    dialog->writeOpeningValues();
    return dialog;
}

SizeWin::SizeWin(QWidget* parent) : QDialog(parent, Qt::Sheet)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Untitled"));
    setFixedSize(361, 277);

    auto* group = new QGroupBox(QStringLiteral("Size"), this);
    group->setGeometry(20, 14, 320, 152);
    // The group's children are placed in window coordinates less the group's corner.
    const QPoint in(20, 14);
    label(QStringLiteral("Width:"), group, QRect(QPoint(36, 44) - in, QSize(100, 20)));
    label(QStringLiteral("Pixels"), group, QRect(QPoint(240, 45) - in, QSize(100, 20)));
    label(QStringLiteral("Height:"), group, QRect(QPoint(36, 76) - in, QSize(100, 20)));
    label(QStringLiteral("Pixels"), group, QRect(QPoint(240, 76) - in, QSize(100, 20)));
    label(QStringLiteral("Resolution:"), group, QRect(QPoint(36, 108) - in, QSize(100, 20)));
    label(QStringLiteral("Pixels/Inch"), group, QRect(QPoint(240, 108) - in, QSize(100, 20)));
    EditField1 = new numField(group);
    EditField1->setGeometry(QRect(QPoint(148, 44) - in, QSize(80, 22)));
    EditField2 = new numField(group);
    EditField2->setGeometry(QRect(QPoint(148, 75) - in, QSize(80, 22)));
    EditField3 = new numField(group);
    EditField3->setGeometry(QRect(QPoint(148, 107) - in, QSize(80, 22)));

    CheckBox1 = new QCheckBox(QStringLiteral("Constrain Proportions"), this);
    CheckBox1->setGeometry(36, 178, 192, 20);
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("Resample Image"), this);
    CheckBox2->setGeometry(36, 202, 192, 20);
    CheckBox2->setChecked(true);
    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2->setGeometry(191, 237, 69, 20);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setGeometry(272, 237, 69, 20);
    PushButton1->setDefault(true);

    const numField* fields[] = {EditField1, EditField2, EditField3};
    // n counts from 1 to match CurEF's numbering; fields is indexed from 0.
    for (int n = 1; n <= 3; ++n) {
        connect(fields[n - 1], &numField::KeyDown, this, [this, n] { CurEF = n; });
        connect(fields[n - 1], &numField::TextChanged, this, [this, n] { fieldChanged(n); });
    }
    connect(CheckBox1, &QCheckBox::clicked, this, &SizeWin::CheckBox1_Action);
    connect(CheckBox2, &QCheckBox::clicked, this, &SizeWin::CheckBox2_Action);
    connect(PushButton1, &QPushButton::clicked, this, &SizeWin::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &SizeWin::PushButton2_Action);
}

void SizeWin::fieldChanged(int field)
{
    // Only typing drives: what one update writes into the other fields comes back here while
    // CurEF still names the typed field, and is let be.
    if (CurEF != field)
        return;
    const auto write = [](numField* target, std::optional<int> value) {
        if (value)
            target->setText(QString::number(*value));
    };
    // For example, with an opening size of 4000 x 3000, typing 2000 as the width writes
    // driven(3000, 4000, 2000) = 1500 into the height.
    if (field == 1 && CheckBox1->isChecked())
        write(EditField2, SizeWinRules::driven(Oheight, Owidth, EditField1->cont));
    else if (field == 2 && CheckBox1->isChecked())
        write(EditField1, SizeWinRules::driven(Owidth, Oheight, EditField2->cont));
    else if (field == 3 && CheckBox2->isChecked()) {
        // Resolution drives both pixel sizes: at an opening 300 DPI and 4000 pixels wide, typing
        // 150 writes 2000.
        write(EditField1, SizeWinRules::driven(Owidth, oDPI, EditField3->cont));
        write(EditField2, SizeWinRules::driven(Oheight, oDPI, EditField3->cont));
    }
    // Until the next key press, any text change, typed or written, drives nothing.
    CurEF = 0;
}

void SizeWin::writeOpeningValues()
{
    EditField1->setText(QString::number(Owidth));
    EditField2->setText(QString::number(Oheight));
    EditField3->setText(QString::number(oDPI));
}

void SizeWin::CheckBox1_Action()
{
    // Toggling the constraint discards what was typed and restores the opening values.
    writeOpeningValues();
}

void SizeWin::CheckBox2_Action()
{
    // With Resample off, only the resolution can be edited, and the pixel sizes go back to their
    // opening values.
    const bool resample = CheckBox2->isChecked();
    EditField1->setEnabled(resample);
    EditField2->setEnabled(resample);
    writeOpeningValues();
}

void SizeWin::PushButton1_Action()
{
    const int width = EditField1->cont;
    const int height = EditField2->cont;
    const int resolution = EditField3->cont;
    // A rejected size beeps and leaves the dialog open for correction.
    if (!SizeWinRules::acceptable(width, height, resolution)) {
        modalUi().beep();
        return;
    }
    // Gone before the picture is resampled behind the viewer's sheet: its OK pressed again
    // meanwhile would resample it a second time inside the first.
    const QPointer<prevWin> opener = opener_;
    // The opener is copied and checked after close, because the viewer may have gone while the
    // dialog was up.
    close();
    if (opener)
        opener->changeSize(width, height, resolution);
}

void SizeWin::PushButton2_Action()
{
    close();
}

} // namespace kelvara
