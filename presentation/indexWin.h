#pragma once

#include "presentation/IndexSheet.h"
#include "shell/SourceDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelvara {

class fartThread;
class numField;

// The dialog "Image Index": the source, the text of the names and the header, the thumbnail
// size, the columns, the backdrop and the colour depth. "OK" hides it and draws the index
// sheet behind the progress sheet; the sheet opens in a viewer without a file.
class indexWin : public SourceDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one.
    static indexWin* instance();
    // The open dialog, or none.
    static indexWin* existing();
    ~indexWin() override;

    void ChooseSource(const QString& folder) { chooseSource(folder); }
    void startProcess();

    // The settings of the run under way.
    QColor tcolor;
    QColor bcolor;
    int size = 0;
    int cols = 0;
    int tsize = 0;
    QString tfont;
    QString ttext;
    int pdepth = 0;

    QComboBox* PopupMenu1 = nullptr; // text size
    QComboBox* PopupMenu2 = nullptr; // text font
    QCheckBox* CheckBox1 = nullptr;  // "Top Text:"
    QLineEdit* EditField3 = nullptr;
    numField* EditField1 = nullptr;  // "Max Size:"
    numField* EditField2 = nullptr;  // "Columns:"
    QComboBox* PopupMenu3 = nullptr; // backdrop
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QPushButton* PushButton3 = nullptr; // "Cancel"
    QPushButton* PushButton2 = nullptr; // "OK"
    fartThread* fartThread1 = nullptr;

private:
    indexWin();
    void PushButton2_Action();
    void CheckBox1_Action();

    std::optional<IndexSheet::Sheet> sheet_; // the sheet the last run drew, until it is shown
};

} // namespace kelvara
