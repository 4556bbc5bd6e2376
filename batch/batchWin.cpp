#include "batch/batchWin.h"

#include "batch/BatchConvert.h"
#include "batch/BatchNaming.h"
#include "batch/RawFactors.h"
#include "batch/colorSelectButton.h"
#include "common/Injected.h"
#include "common/SharedWindow.h"
#include "common/PlainLabel.h"
#include "common/fartThread.h"
#include "common/numField.h"
#include "platform/formats/ExportFormats.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "shell/WorkBehindSheet.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>


namespace kelvara {

namespace {


Injected<std::function<QDate()>>& today()
{
    static Injected<std::function<QDate()>> instance(&QDate::currentDate);
    return instance;
}

const QStringList kLeftRows = {QStringLiteral("User Text"),
                               QStringLiteral("Date"),
                               QStringLiteral("1 Digit Serial Number"),
                               QStringLiteral("2 Digit Serial Number"),
                               QStringLiteral("3 Digit Serial Number"),
                               QStringLiteral("None")};

QStringList leftRows(int row)
{
    QStringList rows = kLeftRows;
    if (row > 0)
        rows[1] = QStringLiteral("date");
    return rows;
}

QStringList rightRows(int row)
{
    QStringList rows = {QStringLiteral("User Text"),
                        QStringLiteral("Extension"),
                        QStringLiteral("date"),
                        QStringLiteral("1 Digit Serial Number"),
                        QStringLiteral("2 Digit Serial Number"),
                        QStringLiteral("3 Digit Serial Number"),
                        QStringLiteral("None")};
    if (row == 1)
        rows[2] = QStringLiteral("Date");
    return rows;
}

QComboBox* popup(const QStringList& rows, QWidget* parent)
{
    auto* menu = new QComboBox(parent);
    menu->addItems(rows);
    return menu;
}

QSlider* slider(int maximum, int lineStep, int pageStep, int value, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, maximum);
    s->setSingleStep(lineStep);
    s->setPageStep(pageStep);
    s->setValue(value);
    s->setTracking(true);
    return s;
}

QFrame* separatorLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void enableAll(std::initializer_list<QWidget*> controls, bool enabled)
{
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

} // namespace

void batchWin::setToday(std::function<QDate()> date)
{
    today().set(std::move(date));
}

batchWin::batchWin() : SourceDialog(QStringLiteral("Batch"))
{
    setObjectName(QStringLiteral("batchWin"));
    makeControls();
    connectHandlers();
    open();
}

batchWin::~batchWin() = default;

batchWin* batchWin::instance()
{
    return SharedWindow<batchWin>::instance([] { return new batchWin; });
}

batchWin* batchWin::existing()
{
    return SharedWindow<batchWin>::existing();
}

void batchWin::makeControls()
{
    auto* settingsRow = new QHBoxLayout;
    StaticText3 = plainLabel(QStringLiteral("Settings For:"), this);
    markMenu = new QComboBox(this);
    markMenu->setObjectName(QStringLiteral("markMenu"));
    // Mark names are as long as the user typed them: the menu takes the row's width and no
    // more, so a long name cannot push the window's buttons off the screen.
    markMenu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    markMenu->setMinimumContentsLength(12);
    settingsRow->addWidget(StaticText3);
    settingsRow->addWidget(markMenu, 1);
    layout_->addLayout(settingsRow);

    PagePanel1 = new QTabWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->addTab(makeSizePage(), QStringLiteral("Size && Format"));
    PagePanel1->addTab(makeNamePage(), QStringLiteral("File Name"));
    PagePanel1->addTab(makeColorSyncPage(), QStringLiteral("ColorSync"));
    PagePanel1->addTab(makeOtherPage(), QStringLiteral("Other"));
    PagePanel1->addTab(makeRawPage(), QStringLiteral("Raw"));
    layout_->addWidget(PagePanel1, 1);

    auto* buttons = new QHBoxLayout;
    PushButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton5 = new QPushButton(QStringLiteral("OK"), this);
    PushButton5->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(PushButton1);
    buttons->addWidget(PushButton5);
    layout_->addLayout(buttons);

    batchThread = makeRunThread(PushButton5);
    resize(360, 425);
}

QWidget* batchWin::makeSizePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(plainLabel(QStringLiteral("Format:"), page), 0, 0);
    QStringList formats;
    for (int i = 0; i < exportFormatCount; ++i)
        formats.append(exportFormatMenuText(i));
    PopupMenu1 = popup(formats, page);
    grid->addWidget(PopupMenu1, 0, 1, 1, 3);
    grid->addWidget(plainLabel(QStringLiteral("Quality:"), page), 1, 0);
    Slider1 = slider(1024, 10, 10, 1024, page);
    grid->addWidget(Slider1, 1, 1, 1, 2);
    StaticText7 = plainLabel(qualityCaption(1024), page);
    QFont small = StaticText7->font();
    small.setPixelSize(10);
    StaticText7->setFont(small);
    grid->addWidget(StaticText7, 1, 3);
    grid->addWidget(separatorLine(page), 2, 0, 1, 4);

    CheckBox3 = new QCheckBox(QStringLiteral("Scaling:"), page);
    grid->addWidget(CheckBox3, 3, 0);
    PopupMenu2 = popup({QStringLiteral("Percent"), QStringLiteral("Pixels")}, page);
    PopupMenu2->setCurrentIndex(1);
    grid->addWidget(PopupMenu2, 3, 1);
    CheckBox4 = new QCheckBox(QStringLiteral("Constrain Proportions"), page);
    CheckBox4->setChecked(true);
    grid->addWidget(CheckBox4, 3, 2, 1, 2);
    StaticText8 = plainLabel(QStringLiteral("Size:"), page);
    grid->addWidget(StaticText8, 4, 0);
    EditField2 = new numField(page);
    EditField2->setText(QStringLiteral("400"));
    grid->addWidget(EditField2, 4, 1);
    StaticText10 = plainLabel(QStringLiteral("Height:"), page);
    grid->addWidget(StaticText10, 4, 2);
    EditField3 = new numField(page);
    EditField3->setText(QStringLiteral("100"));
    grid->addWidget(EditField3, 4, 3);
    enableAll({PopupMenu2, CheckBox4, StaticText8, EditField2, StaticText10, EditField3}, false);

    CheckBox1 = new QCheckBox(QStringLiteral("Resolution:"), page);
    grid->addWidget(CheckBox1, 5, 0);
    EditField1 = new numField(page);
    EditField1->setText(QStringLiteral("300"));
    grid->addWidget(EditField1, 5, 1);
    StaticText9 = plainLabel(QStringLiteral("DPI"), page);
    grid->addWidget(StaticText9, 5, 2);
    CheckBox2 = new QCheckBox(QStringLiteral("Keep Scale"), page);
    grid->addWidget(CheckBox2, 5, 3);
    enableAll({EditField1, StaticText9, CheckBox2}, false);
    grid->setRowStretch(6, 1);
    return page;
}

QWidget* batchWin::makeNamePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(plainLabel(QStringLiteral("Example:"), page), 0, 0);
    StaticText2 = plainLabel(QStringLiteral("LOW_MyFile.jpg"), page);
    grid->addWidget(StaticText2, 0, 1, 1, 3);
    grid->addWidget(plainLabel(QStringLiteral("Prefix:"), page), 1, 0, 1, 2);
    grid->addWidget(plainLabel(QStringLiteral("Suffix:"), page), 1, 2, 1, 2);
    for (int i = 0; i < 3; ++i) {
        const auto k = std::size_t(i);
        SuField[k] = new QLineEdit(i == 0 ? QStringLiteral("LOW") : QStringLiteral("None"), page);
        SuField[k]->setEnabled(i == 0);
        SuPop[k] = popup(leftRows(i), page);
        SuPop[k]->setCurrentIndex(i == 0 ? 0 : 5);
        PrField[k] = new QLineEdit(i == 0 ? QStringLiteral("Extension") : QStringLiteral("None"), page);
        PrField[k]->setEnabled(false);
        PrPop[k] = popup(rightRows(i), page);
        PrPop[k]->setCurrentIndex(i == 0 ? 1 : 6);
        grid->addWidget(SuField[k], 2 + i, 0);
        grid->addWidget(SuPop[k], 2 + i, 1);
        grid->addWidget(PrField[k], 2 + i, 2);
        grid->addWidget(PrPop[k], 2 + i, 3);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    CheckBox5 = new QCheckBox(QStringLiteral("Separator"), page);
    CheckBox5->setChecked(true);
    grid->addWidget(CheckBox5, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    return page;
}

QWidget* batchWin::makeColorSyncPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    CheckBox6 = new QCheckBox(QStringLiteral("Embed ColorSync Profile:"), page);
    CheckBox6->setChecked(true);
    grid->addWidget(CheckBox6, 0, 0, 1, 2);
    RadioButton1 = new QRadioButton(QStringLiteral("Use Original Profile"), page);
    RadioButton1->setChecked(true);
    grid->addWidget(RadioButton1, 1, 0, 1, 2);
    RadioButton2 = new QRadioButton(QStringLiteral("Other:"), page);
    grid->addWidget(RadioButton2, 2, 0);
    PopupMenu4 = new QComboBox(page);
    PopupMenu4->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    PopupMenu4->setMinimumContentsLength(20);
    grid->addWidget(PopupMenu4, 2, 1);
    auto* group = new QButtonGroup(page);
    group->addButton(RadioButton1);
    group->addButton(RadioButton2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget* batchWin::makeOtherPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    CheckBox7 = new QCheckBox(QStringLiteral("Flip:"), page);
    grid->addWidget(CheckBox7, 0, 0);
    PopupMenu3 = popup({QStringLiteral("Flip Vertical"), QStringLiteral("Flip Horizontal")}, page);
    grid->addWidget(PopupMenu3, 0, 1, 1, 3);
    CheckBox8 = new QCheckBox(QStringLiteral("Rotate:"), page);
    grid->addWidget(CheckBox8, 1, 0);
    PopupMenu5 = popup({QStringLiteral("Rotate 90° CW"), QStringLiteral("Rotate 90° CCW"), QStringLiteral("Rotate 180°")}, page);
    grid->addWidget(PopupMenu5, 1, 1, 1, 3);
    enableAll({PopupMenu3, PopupMenu5}, false);
    grid->addWidget(separatorLine(page), 2, 0, 1, 4);
    CheckBox9 = new QCheckBox(QStringLiteral("Text:"), page);
    grid->addWidget(CheckBox9, 3, 0);
    EditField4 = new QLineEdit(page);
    grid->addWidget(EditField4, 3, 1, 1, 3);
    StaticText19 = plainLabel(QStringLiteral("Contour Color:"), page);
    grid->addWidget(StaticText19, 4, 0);
    colorSelectButton1 = new colorSelectButton(page);
    colorSelectButton1->setObjectName(QStringLiteral("colorSelectButton1"));
    grid->addWidget(colorSelectButton1, 4, 1);
    StaticText20 = plainLabel(QStringLiteral("Fill Color:"), page);
    grid->addWidget(StaticText20, 4, 2);
    colorSelectButton2 = new colorSelectButton(page);
    colorSelectButton2->setObjectName(QStringLiteral("colorSelectButton2"));
    grid->addWidget(colorSelectButton2, 4, 3);
    StaticText21 = plainLabel(QStringLiteral("Transparency:"), page);
    grid->addWidget(StaticText21, 5, 0);
    Slider5 = slider(100, 1, 20, 45, page);
    grid->addWidget(Slider5, 5, 1, 1, 3);
    StaticText22 = plainLabel(QStringLiteral("Placement:"), page);
    grid->addWidget(StaticText22, 6, 0);
    PopupMenu6 = popup({QStringLiteral("Top Left"), QStringLiteral("Top Right"), QStringLiteral("Center"),
                        QStringLiteral("Bottom Left"), QStringLiteral("Bottom Right")},
                       page);
    grid->addWidget(PopupMenu6, 6, 1, 1, 3);
    enableAll({EditField4, StaticText19, StaticText20, colorSelectButton1, colorSelectButton2, StaticText21,
                StaticText22, Slider5, PopupMenu6},
               false);
    grid->setRowStretch(7, 1);
    return page;
}

QWidget* batchWin::makeRawPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(plainLabel(QStringLiteral("White Balance:"), page), 0, 0, 1, 3);
    RadioButton3 = new QRadioButton(QStringLiteral("None"), page);
    RadioButton3->setChecked(true);
    RadioButton4 = new QRadioButton(QStringLiteral("Camera"), page);
    RadioButton5 = new QRadioButton(QStringLiteral("Auto"), page);
    auto* group = new QButtonGroup(page);
    const std::array<QRadioButton*, 3> radios{RadioButton3, RadioButton4, RadioButton5};
    const QStringList explanations = {QStringLiteral("Do not correct white balance."),
                                      QStringLiteral("Use camera white balance, if possible."),
                                      QStringLiteral("Use automatic white balance.")};
    for (int i = 0; i < 3; ++i) {
        group->addButton(radios[std::size_t(i)]);
        grid->addWidget(radios[std::size_t(i)], 1, i);
        QLabel* explanation = plainLabel(explanations[i], page);
        explanation->setWordWrap(true);
        QFont small = explanation->font();
        small.setPixelSize(10);
        explanation->setFont(small);
        QPalette grey = explanation->palette();
        grey.setColor(QPalette::WindowText, QColor(102, 102, 102));
        explanation->setPalette(grey);
        grid->addWidget(explanation, 2, i);
    }
    grid->addWidget(separatorLine(page), 3, 0, 1, 3);
    const QStringList captions = {QStringLiteral("Red Multiplier:"), QStringLiteral("Blue Multiplier:"),
                                  QStringLiteral("Brightness:")};
    std::array<QSlider**, 3> sliders{&Slider2, &Slider3, &Slider4};
    std::array<QLabel**, 3> texts{&RedText, &BlueText, &BrightText};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(plainLabel(captions[i], page), 4 + i, 0);
        *sliders[std::size_t(i)] = slider(201, 1, 4, 100, page);
        grid->addWidget(*sliders[std::size_t(i)], 4 + i, 1);
        *texts[std::size_t(i)] = plainLabel(QString(), page);
        grid->addWidget(*texts[std::size_t(i)], 4 + i, 2);
    }
    grid->setRowStretch(7, 1);
    return page;
}

void batchWin::connectHandlers()
{
    connect(PushButton5, &QPushButton::clicked, this, &batchWin::PushButton5_Action);
    connect(PushButton1, &QPushButton::clicked, this, &QWidget::close);
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, &batchWin::PopupMenu1_Change);
    connect(Slider1, &QSlider::valueChanged, this, &batchWin::Slider1_ValueChanged);
    connect(CheckBox3, &QCheckBox::toggled, this, &batchWin::CheckBox3_Action);
    connect(CheckBox4, &QCheckBox::toggled, this, &batchWin::CheckBox4_Action);
    for (int i = 0; i < 3; ++i) {
        const auto k = std::size_t(i);
        connect(SuField[k], &QLineEdit::textChanged, this, &batchWin::updateExName);
        connect(SuPop[k], &QComboBox::currentIndexChanged, this, [this, i] { SuPop_Change(i); });
        connect(PrField[k], &QLineEdit::textChanged, this, &batchWin::updateExName);
        connect(PrPop[k], &QComboBox::currentIndexChanged, this, [this, i] { PrPop_Change(i); });
    }
    connect(CheckBox5, &QCheckBox::toggled, this, &batchWin::updateExName);
    connect(CheckBox1, &QCheckBox::toggled, this, &batchWin::CheckBox1_Action);
    connect(CheckBox2, &QCheckBox::toggled, this, &batchWin::CheckBox2_Action);
    connect(CheckBox6, &QCheckBox::toggled, this, &batchWin::CheckBox6_Action);
    connect(CheckBox7, &QCheckBox::toggled, this, &batchWin::CheckBox7_Action);
    connect(CheckBox8, &QCheckBox::toggled, this, &batchWin::CheckBox8_Action);
    connect(CheckBox9, &QCheckBox::toggled, this, &batchWin::CheckBox9_Action);
    const std::array<std::pair<QSlider*, QLabel*>, 3> raw{
        {{Slider2, RedText}, {Slider3, BlueText}, {Slider4, BrightText}}};
    const std::array<double*, 3> factors{&redMultiplier, &blueMultiplier, &brightness};
    for (std::size_t i = 0; i < 3; ++i) {
        connect(raw[i].first, &QSlider::valueChanged, this, [text = raw[i].second, factor = factors[i]](int value) {
            *factor = rawFactor(value);
            text->setText(rawFactorLabel(value));
        });
    }
    connect(markMenu, &QComboBox::currentIndexChanged, this, &batchWin::markMenu_Change);
    connect(GroupBox1, &SourceGroup::modeChanging, this, &batchWin::sourceMenu_Changing);
    connect(colorSelectButton1, &colorSelectButton::Open, this, [this] { colorSelectButton1->currentColor = QColor(0, 0, 0); });
    connect(colorSelectButton2, &colorSelectButton::Open, this,
            [this] { colorSelectButton2->currentColor = QColor(255, 255, 255); });
}

void batchWin::open()
{
    // The controls' own open steps come first.
    PopupMenu4_Open();
    colorSelectButton1->open();
    colorSelectButton2->open();

    for (batchSetting& setting : settings)
        setting = batchSetting();
    redMultiplier = blueMultiplier = brightness = 1.0;
    RedText->setText(rawFactorLabel(100));
    BlueText->setText(rawFactorLabel(100));
    BrightText->setText(rawFactorLabel(100));
    // The source group's open step ran when the group was made.
    markMenu->blockSignals(true);
    markMenu->clear();
    markMenu->addItem(QStringLiteral("Unmarked"));
    for (int i = 1; i <= 9; ++i)
        markMenu->addItem(QString::number(i) + QStringLiteral(" - ") + globals::markString[std::size_t(i)]);
    markMenu->setCurrentIndex(-1);
    markMenu->blockSignals(false);
    markMenu->setCurrentIndex(0);
}

void batchWin::PopupMenu4_Open()
{
    PopupMenu4->clear();
    PopupMenu4->addItems(installedProfileRows());
    PopupMenu4->setCurrentIndex(PopupMenu4->count() > 0 ? 0 : -1);
}

void batchWin::updateExName()
{
    batchSetting names;
    for (std::size_t k = 0; k < 3; ++k) {
        names.suffixMode[k] = SuPop[k]->currentIndex();
        names.suffixString[k] = SuField[k]->text();
        names.prefixMode[k] = PrPop[k]->currentIndex();
        names.prefixString[k] = PrField[k]->text();
    }
    names.nameSeparator = CheckBox5->isChecked();
    StaticText2->setText(exampleName(names, runDate(today().get()())));
}

void batchWin::PopupMenu1_Change()
{
    const bool hasQuality = PopupMenu1->currentIndex() == 0 || PopupMenu1->currentIndex() == 1;
    enableAll({Slider1, StaticText7}, hasQuality);
}

void batchWin::Slider1_ValueChanged()
{
    StaticText7->setText(qualityCaption(Slider1->value()));
}

void batchWin::CheckBox3_Action()
{
    if (CheckBox3->isChecked()) {
        enableAll({PopupMenu2, CheckBox4, EditField2, StaticText8}, true);
        enableAll({EditField3, StaticText10}, !CheckBox4->isChecked());
        CheckBox2->setChecked(false);
        return;
    }
    enableAll({PopupMenu2, CheckBox4, EditField2, EditField3, StaticText8, StaticText10}, false);
}

void batchWin::CheckBox4_Action()
{
    const bool constrain = CheckBox4->isChecked();
    enableAll({EditField3, StaticText10}, !constrain);
    StaticText8->setText(constrain ? QStringLiteral("Size:") : QStringLiteral("Width:"));
}

void batchWin::SuPop_Change(int index)
{
    QComboBox* row = SuPop[std::size_t(index)];
    QLineEdit* field = SuField[std::size_t(index)];
    field->setEnabled(row->currentIndex() == 0);
    field->setText(row->currentIndex() == 0 ? QString() : row->currentText());
    updateExName();
}

void batchWin::PrPop_Change(int index)
{
    QComboBox* row = PrPop[std::size_t(index)];
    QLineEdit* field = PrField[std::size_t(index)];
    field->setEnabled(row->currentIndex() == 0);
    field->setText(row->currentIndex() == 0 ? QString() : row->currentText());
    updateExName();
}

void batchWin::CheckBox1_Action()
{
    const bool on = CheckBox1->isChecked();
    enableAll({EditField1, StaticText9, CheckBox2}, on);
    if (!on)
        CheckBox2->setChecked(false);
}

void batchWin::CheckBox2_Action()
{
    if (CheckBox2->isChecked())
        CheckBox3->setChecked(false);
}

void batchWin::CheckBox6_Action()
{
    enableAll({RadioButton1, RadioButton2, PopupMenu4}, CheckBox6->isChecked());
}

void batchWin::CheckBox7_Action()
{
    PopupMenu3->setEnabled(CheckBox7->isChecked());
}

void batchWin::CheckBox8_Action()
{
    PopupMenu5->setEnabled(CheckBox8->isChecked());
}

void batchWin::CheckBox9_Action()
{
    enableAll({EditField4, StaticText19, StaticText20, colorSelectButton1, colorSelectButton2, StaticText21,
                StaticText22, Slider5, PopupMenu6},
               CheckBox9->isChecked());
}

void batchWin::markMenu_Change()
{
    const int r = markMenu->currentIndex();
    if (r < 0 || r > 9)
        return;
    settings[std::size_t(lastSetting)].getValues(*this);
    settings[std::size_t(r)].setValues(*this);
    lastSetting = r;
}

void batchWin::sourceMenu_Changing(bool folderMode)
{
    if (folderMode) {
        StaticText3->setEnabled(false);
        markMenu->setCurrentIndex(0);
        markMenu->setEnabled(false);
        return;
    }
    StaticText3->setEnabled(true);
    markMenu->setEnabled(true);
}

void batchWin::PushButton5_Action()
{
    if (mayStartRun())
        startProcess();
}

void batchWin::startProcess()
{
    if (!chooseWritableDestination())
        return;
    const int shown = markMenu->currentIndex();
    if (shown >= 0 && shown <= 9)
        settings[std::size_t(shown)].getValues(*this);
    // The run works from what is chosen now: a folder change in the browser or a setting
    // changed in this window while it runs does not reach it.
    curDate = runDate(today().get()());
    BatchJob job{GroupBox1->snapshot(), settings, destination, curDate};
    // Before anything is written, the user hears of a chosen profile a mark's format cannot
    // carry, of the transparency, 16-bit samples and inks it cannot hold, and of the JPEG
    // segments its files lose; a Stop or a Cancel starts nothing.
    const auto profiles = profilesLostByRun(job);
    if (!profiles.isEmpty() && !globals::askToSaveWithoutProfile(profiles))
        return;
    StoredPixels lost;
    StoredPixels byFormat;
    if (!workBehindSheet(this, QString(),
                         [&](const std::atomic<bool>& stop) { lost = lostByRun(job, stop, &byFormat); }))
        return;
    // What lies beside the pixels is lost by a format that cannot hold it, or else by what the
    // run changes.
    StoredPixels besides;
    besides.ownSegments = besides.imageResources = besides.unreadIptc = true;
    besides.trailer = besides.furtherPictures = true;
    const StoredPixels byChange = (lost & besides).without(byFormat);
    lost = lost.without(byChange);
    if ((lost | byChange).any() && !globals::askToSaveWithout(lost, byChange))
        return;
    startRun({[job = std::move(job), this](const ProgressCountHooks& progress) {
                  result_ = runBatch(job, {progress.started, progress.done, progress.stopRequested}, batchWorkers());
              },
              [this] {
                  // A folder gone since it was chosen is what failed the writes.
                  if (result_.failedWrites > 0)
                      globals::showError(QFileInfo::exists(destination) ? 14 : 22);
                  if (result_.unmade > 0)
                      globals::showError(19);
                  globals::showUnreadPictures(result_.unread);
              }});
}

} // namespace kelvara
