/*
 * Builds a fixed-size, window-modal dialog with a file name line, a format menu, a quality slider
 * with its caption, and Cancel and OK buttons. The constructor places each widget at fixed window
 * coordinates, connects the handlers, and then calls Open. Open takes the name from the viewer's
 * file and adapts it to the selected format's extension. Changing the format enables or disables
 * the quality controls and renames again. OK first closes the dialog, then calls the viewer's Save
 * As or Save with the codec, quality and shown name, and records the result in saved_.
 */
#include "viewer/FormatWindow.h"

#include "platform/formats/ExportFormats.h"
#include "viewer/ViewerSaving.h"
#include "viewer/prevWin.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace kelvara {

namespace {

// The label is owned by parent and placed in window coordinates.
QLabel* rightAligned(const QString& caption, QWidget* parent, const QRect& place)
{
    auto* label = new QLabel(caption, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(place);
    return label;
}

} // namespace

FormatWindow::FormatWindow(prevWin* viewer) : QDialog(viewer), viewer_(viewer)
{
    setObjectName(QStringLiteral("FormatWindow"));
    setWindowTitle(QStringLiteral("Untitled"));
    setWindowModality(Qt::WindowModal);
    // Every geometry below is absolute within this 350×195 window.
    setFixedSize(350, 195);

    rightAligned(QStringLiteral("Save:"), this, {20, 14, 71, 20});
    nameText = new QLabel(this);
    nameText->setObjectName(QStringLiteral("nameText"));
    nameText->setTextFormat(Qt::PlainText);
    nameText->setGeometry(101, 14, 229, 20);

    auto* group = new QGroupBox(QStringLiteral("Options"), this);
    group->setGeometry(20, 46, 310, 101);
    // The group's controls are placed in window coordinates, as designed.
    rightAligned(QStringLiteral("Format:"), this, {36, 76, 71, 20});
    PopupMenu1 = new QComboBox(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Menu positions match export format indices, since getCodec, setName and the handlers all
    // pass currentIndex on.
    for (int i = 0; i < exportFormatCount; ++i)
        PopupMenu1->addItem(exportFormatMenuText(i));
    PopupMenu1->setGeometry(117, 77, 80, 20);
    PopupMenu1->adjustSize();
    // Re-centres a combo taller than its 20-pixel row. A height of 26 puts it at y = 77 - 3 = 74.
    PopupMenu1->move(117, 77 - (PopupMenu1->height() - 20) / 2);

    rightAligned(QStringLiteral("Quality:"), this, {36, 105, 71, 20});
    Slider1 = new QSlider(Qt::Horizontal, this);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    // Quality runs from 0 to 1024. Single and page steps both move it by 10.
    Slider1->setRange(0, 1024);
    Slider1->setSingleStep(10);
    Slider1->setPageStep(10);
    Slider1->setTracking(true);
    // Set before the handler is connected, so the caption is written directly from 1024 below.
    Slider1->setValue(1024);
    Slider1->setGeometry(117, 109, 100, 16);
    StaticText7 = new QLabel(qualityCaption(1024), this);
    StaticText7->setObjectName(QStringLiteral("StaticText7"));
    QFont small = StaticText7->font();
    small.setPixelSize(10);
    StaticText7->setFont(small);
    StaticText7->setGeometry(228, 105, 102, 20);

    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setGeometry(180, 159, 69, 20);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(261, 159, 69, 20);
    PushButton1->setDefault(true);

    // Connected after the items are added, so the index change caused by the first addItem does
    // not reach PopupMenu1_Change.
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, &FormatWindow::PopupMenu1_Change);
    connect(Slider1, &QSlider::valueChanged, this, &FormatWindow::Slider1_ValueChanged);
    connect(PushButton1, &QPushButton::clicked, this, &FormatWindow::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &FormatWindow::PushButton2_Action);
    // Runs last, because setName reads both nameText and the format menu.
    Open();
}

void FormatWindow::Open()
{
    // A viewer that is gone, or has no file, shows "Untitled".
    const QString file = viewer_ ? viewer_->file : QString();
    nameText->setText(file.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(file).fileName());
    setName();
}

QString FormatWindow::getCodec() const
{
    return exportFormatType(PopupMenu1->currentIndex());
}

QString FormatWindow::shownName() const
{
    return nameText->text();
}

void FormatWindow::setName()
{
    // Applies setNameRule to the name currently shown, so each format change works on the name as
    // the previous change left it.
    nameText->setText(setNameRule(nameText->text(), exportFormatExtension(PopupMenu1->currentIndex())));
}

void FormatWindow::PopupMenu1_Change()
{
    const auto format = exportFormatAt(PopupMenu1->currentIndex());
    // An index with no export format disables the quality controls.
    const bool quality = format && exportFormatRow(*format).qualityChosen;
    Slider1->setEnabled(quality);
    StaticText7->setEnabled(quality);
    setName();
}

void FormatWindow::Slider1_ValueChanged()
{
    StaticText7->setText(qualityCaption(Slider1->value()));
}

void FormatWindow::PushButton1_Action()
{
    const auto format = exportFormatAt(PopupMenu1->currentIndex());
    // Without a format, 1024 is passed on.
    const int quality = format ? effectiveQuality(*format, Slider1->value()) : 1024;
    // The dialog is closed before the viewer saves: a save dialog or an error message then
    // stands over the viewer, not over this sheet.
    accept();
    // viewer_ is a QPointer and reads null once the viewer has been destroyed. saved_ then stays
    // false.
    if (!viewer_)
        return;
    // Reading the controls after accept() is fine, because accept only hides the dialog and its
    // widgets still exist.
    saved_ = viewer_->SaveItAs ? viewer_->SaveTheFileAs(getCodec(), quality, shownName())
                               : viewer_->SaveTheFile(getCodec(), quality, shownName());
}

void FormatWindow::PushButton2_Action()
{
    reject();
}

} // namespace kelvara
