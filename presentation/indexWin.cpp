/*
 * Builds the "Image Index" dialog and turns its controls into one drawing of an index sheet. OK
 * runs PushButton2_Action, which refuses a size or a column count below 1. startProcess then
 * copies every setting into the public members and into an IndexSheet::Job before the run starts.
 * The run's first part draws the sheet into sheet_ while reporting progress; its second part shows
 * that sheet in a viewer and clears it. The top text is kept in globals::topText from one dialog
 * to the next.
 */
#include "presentation/indexWin.h"

#include "common/SharedWindow.h"
#include "common/PlainLabel.h"
#include "common/fartThread.h"
#include "common/numField.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "viewer/OpenViewers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>


namespace kelvara {

namespace {


} // namespace

indexWin::indexWin() : SourceDialog(QStringLiteral("Image Index"))
{
    setObjectName(QStringLiteral("indexWin"));

    auto* textBox = new QGroupBox(QStringLiteral("Text"), this);
    textBox->setObjectName(QStringLiteral("GroupBox3"));
    auto* textGrid = new QGridLayout(textBox);
    textGrid->addWidget(plainLabel(QStringLiteral("Text Size:"), textBox), 0, 0);
    PopupMenu1 = new QComboBox(textBox);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addItems({QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14")});
    // Index 1 selects "10", which startProcess turns into the number 10 for tsize.
    PopupMenu1->setCurrentIndex(1);
    textGrid->addWidget(PopupMenu1, 0, 1);
    textGrid->addWidget(plainLabel(QStringLiteral("Text Font:"), textBox), 1, 0);
    PopupMenu2 = new QComboBox(textBox);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addItems({QStringLiteral("Geneva"), QStringLiteral("Monaco"), QStringLiteral("Times"),
                          QStringLiteral("Helvetica")});
    textGrid->addWidget(PopupMenu2, 1, 1);
    CheckBox1 = new QCheckBox(QStringLiteral("Top Text:"), textBox);
    textGrid->addWidget(CheckBox1, 2, 0);
    // Starts with the text of the last run and stays disabled while "Top Text:" is unchecked, as
    // it is at first; CheckBox1_Action keeps the two in step.
    EditField3 = new QLineEdit(globals::topText, textBox);
    EditField3->setObjectName(QStringLiteral("EditField3"));
    EditField3->setEnabled(false);
    textGrid->addWidget(EditField3, 2, 1);
    layout_->addWidget(textBox);

    auto* optionsBox = new QGroupBox(QStringLiteral("Options"), this);
    optionsBox->setObjectName(QStringLiteral("GroupBox2"));
    auto* options = new QGridLayout(optionsBox);
    options->addWidget(plainLabel(QStringLiteral("Max Size:"), optionsBox), 0, 0);
    EditField1 = new numField(optionsBox);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    // The thumbnails start at 200 pixels and the sheet at 3 columns.
    EditField1->setText(QStringLiteral("200"));
    options->addWidget(EditField1, 0, 1);
    options->addWidget(plainLabel(QStringLiteral("pixels"), optionsBox), 0, 2);
    options->addWidget(plainLabel(QStringLiteral("Columns:"), optionsBox), 1, 0);
    EditField2 = new numField(optionsBox);
    EditField2->setObjectName(QStringLiteral("EditField2"));
    EditField2->setText(QStringLiteral("3"));
    options->addWidget(EditField2, 1, 1);
    options->addWidget(plainLabel(QStringLiteral("Backdrop Color:"), optionsBox), 2, 0);
    PopupMenu3 = new QComboBox(optionsBox);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    // startProcess passes the index of the choice, 0 to 2, to IndexSheet::coloursForBackdrop, so
    // the order of these items must stay in step with it.
    PopupMenu3->addItems({QStringLiteral("White"), QStringLiteral("Grey"), QStringLiteral("Black")});
    options->addWidget(PopupMenu3, 2, 1, 1, 2);
    options->addWidget(plainLabel(QStringLiteral("Color Depth:"), optionsBox), 3, 0);
    auto* depths = new QHBoxLayout;
    RadioButton1 = new QRadioButton(QStringLiteral("8"), optionsBox);
    RadioButton2 = new QRadioButton(QStringLiteral("16"), optionsBox);
    RadioButton3 = new QRadioButton(QStringLiteral("32"), optionsBox);
    // 32 is checked at first; startProcess also uses 32 whenever neither 8 nor 16 is checked.
    RadioButton3->setChecked(true);
    depths->addWidget(RadioButton1);
    depths->addWidget(RadioButton2);
    depths->addWidget(RadioButton3);
    depths->addStretch(1);
    options->addLayout(depths, 3, 1, 1, 2);
    layout_->addWidget(optionsBox);

    auto* buttons = new QHBoxLayout;
    PushButton3 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2 = new QPushButton(QStringLiteral("OK"), this);
    PushButton2->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(PushButton3);
    buttons->addWidget(PushButton2);
    layout_->addLayout(buttons);

    connect(CheckBox1, &QCheckBox::toggled, this, &indexWin::CheckBox1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &indexWin::PushButton2_Action);
    connect(PushButton3, &QPushButton::clicked, this, &QWidget::close);

    fartThread1 = makeRunThread(PushButton2);
    resize(360, 441);
}

indexWin::~indexWin() = default;

indexWin* indexWin::instance()
{
    return SharedWindow<indexWin>::instance([] { return new indexWin; });
}

indexWin* indexWin::existing()
{
    return SharedWindow<indexWin>::existing();
}

void indexWin::CheckBox1_Action()
{
    // Runs on each toggle, so the field can be edited only while its text would be used.
    EditField3->setEnabled(CheckBox1->isChecked());
}

void indexWin::PushButton2_Action()
{
    // When mayStartRun refuses, the click does nothing more, not even the beep below.
    if (!mayStartRun())
        return;
    // A size or a column count of 0 makes no sheet.
    if (EditField1->cont < 1 || EditField2->cont < 1) {
        modalUi().beep();
        return;
    }
    startProcess();
}

void indexWin::startProcess()
{
    // Saved whether or not "Top Text:" is checked, so the next dialog starts with this text either
    // way.
    globals::topText = EditField3->text();
    // With RadioButton2 checked this gives 16; with neither of the first two checked it gives 32.
    pdepth = RadioButton1->isChecked() ? 8 : RadioButton2->isChecked() ? 16 : 32;
    const IndexSheet::Colours colours = IndexSheet::coloursForBackdrop(PopupMenu3->currentIndex());
    bcolor = colours.backdrop;
    tcolor = colours.text;
    size = EditField1->cont;
    cols = EditField2->cont;
    // The menu holds only numbers, so toInt gives 9, 10, 12 or 14.
    tsize = PopupMenu1->currentText().toInt();
    tfont = PopupMenu2->currentText();
    // An unchecked box gives an empty text, even when the field holds one.
    ttext = CheckBox1->isChecked() ? EditField3->text() : QString();
    // The run works from what is chosen now: a folder change in the browser does not reach it.
    IndexSheet::Job job{GroupBox1->snapshot(), size, cols, tsize, tfont, ttext, pdepth, colours};
    startRun({[job = std::move(job), this](const ProgressCountHooks& progress) {
                  IndexSheet::Hooks hooks;
                  // The sheet shows no "0 of n" before its first row.
                  hooks.started = progress.sized;
                  hooks.placeDone = progress.done;
                  hooks.stopRequested = progress.stopRequested;
                  // The draw's result is left in sheet_; an empty optional means the second part
                  // shows nothing.
                  sheet_ = IndexSheet::draw(job, hooks);
              },
              [this] {
                  if (sheet_)
                      globals::showPicture(sheet_->picture, QString());
                  // Cleared once shown, so the sheet's memory is freed and a later run that draws
                  // nothing cannot show this sheet again.
                  sheet_.reset();
              }});
}

} // namespace kelvara
