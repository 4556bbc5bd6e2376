#pragma once

#include "batch/BatchRun.h"
#include "batch/batchSetting.h"
#include "shell/SourceDialog.h"

#include <QPointer>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace kelvara {

class colorSelectButton;
class fartThread;
class numField;

// The batch window "Batch": the source, ten groups of conversion settings (unmarked pictures
// and the nine marks) shown one at a time on five pages, and the run that converts every
// picture of the source with its mark's settings.
class batchWin : public SourceDialog {
    Q_OBJECT
public:
    // The open window, or a new one.
    static batchWin* instance();
    // The open window, or none.
    static batchWin* existing();
    ~batchWin() override;

    // Rebuilds the example name from the name rows and "Separator".
    void updateExName();
    // Starts a run: destination, settings, then the thread behind the progress sheet.
    void startProcess();

    QString curDate;
    double redMultiplier = 1.0;
    double blueMultiplier = 1.0;
    double brightness = 1.0;
    std::array<batchSetting, 10> settings;
    int lastSetting = 0;

    // Outside the pages.
    QLabel* StaticText3 = nullptr;
    QComboBox* markMenu = nullptr;
    QTabWidget* PagePanel1 = nullptr;
    QPushButton* PushButton1 = nullptr; // "Cancel"
    QPushButton* PushButton5 = nullptr; // "OK"
    fartThread* batchThread = nullptr;

    // "Size & Format".
    QComboBox* PopupMenu1 = nullptr;
    QSlider* Slider1 = nullptr;
    QLabel* StaticText7 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QComboBox* PopupMenu2 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QLabel* StaticText8 = nullptr;
    numField* EditField2 = nullptr;
    QLabel* StaticText10 = nullptr;
    numField* EditField3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    numField* EditField1 = nullptr;
    QLabel* StaticText9 = nullptr;
    QCheckBox* CheckBox2 = nullptr;

    // "File Name".
    QLabel* StaticText2 = nullptr; // the example name
    std::array<QLineEdit*, 3> SuField{};
    std::array<QComboBox*, 3> SuPop{};
    std::array<QLineEdit*, 3> PrField{};
    std::array<QComboBox*, 3> PrPop{};
    QCheckBox* CheckBox5 = nullptr;

    // "ColorSync".
    QCheckBox* CheckBox6 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QComboBox* PopupMenu4 = nullptr;

    // "Other".
    QCheckBox* CheckBox7 = nullptr;
    QComboBox* PopupMenu3 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QComboBox* PopupMenu5 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QLineEdit* EditField4 = nullptr;
    QLabel* StaticText19 = nullptr;
    colorSelectButton* colorSelectButton1 = nullptr;
    QLabel* StaticText20 = nullptr;
    colorSelectButton* colorSelectButton2 = nullptr;
    QLabel* StaticText21 = nullptr;
    QSlider* Slider5 = nullptr;
    QLabel* StaticText22 = nullptr;
    QComboBox* PopupMenu6 = nullptr;

    // "Raw".
    QRadioButton* RadioButton3 = nullptr; // "None"
    QRadioButton* RadioButton4 = nullptr; // "Camera"
    QRadioButton* RadioButton5 = nullptr; // "Auto"
    QSlider* Slider2 = nullptr;
    QSlider* Slider3 = nullptr;
    QSlider* Slider4 = nullptr;
    QLabel* RedText = nullptr;
    QLabel* BlueText = nullptr;
    QLabel* BrightText = nullptr;

    // Where runs take their date from (tests fix it); none restores the calendar's.
    static void setToday(std::function<QDate()> today);

private:
    batchWin();
    void makeControls();
    QWidget* makeSizePage();
    QWidget* makeNamePage();
    QWidget* makeColorSyncPage();
    QWidget* makeOtherPage();
    QWidget* makeRawPage();
    void connectHandlers();
    void open();

    void PushButton5_Action();
    void PopupMenu1_Change();
    void Slider1_ValueChanged();
    void CheckBox3_Action();
    void CheckBox4_Action();
    void SuPop_Change(int index);
    void PrPop_Change(int index);
    void CheckBox1_Action();
    void CheckBox2_Action();
    void PopupMenu4_Open();
    void CheckBox6_Action();
    void markMenu_Change();
    void CheckBox7_Action();
    void CheckBox8_Action();
    void CheckBox9_Action();
    void sourceMenu_Changing(bool folderMode);

    BatchRunResult result_; // what came of the last run
};

} // namespace kelvara
