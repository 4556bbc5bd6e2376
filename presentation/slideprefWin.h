#pragma once

#include "shell/SourceDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kelvara {

class numField;

// The dialog "Slide Show": the pictures (the browser's or a folder's), automatic change and
// its period, the caption, looping and the backdrop; "OK" starts the show in the full-screen
// window. Nothing chosen here is kept: each opening starts from the defaults.
class slideprefWin : public SourceDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one.
    static slideprefWin* instance();
    // The open dialog, or none.
    static slideprefWin* existing();

    // "OK": the source check, then the period check, then the show.
    void PushButton1_Action();
    // Starts the show from the dialog's controls and closes the dialog.
    void startProcess();
    void CheckBox2_Action();

    QGroupBox* GroupBox2 = nullptr;
    QCheckBox* CheckBox2 = nullptr;  // "Change automatically every"
    numField* EditField1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // "Show File Name"
    QCheckBox* CheckBox4 = nullptr;  // "Loop"
    QLabel* StaticText8 = nullptr;
    QComboBox* PopupMenu3 = nullptr; // "Black", "Grey", "White"
    QLabel* StaticText3 = nullptr;
    QPushButton* PushButton2 = nullptr; // "Cancel"
    QPushButton* PushButton1 = nullptr; // "OK"

protected:
    // Escape leaves the dialog open: "Cancel" is pressed by hand only.
    void keyPressEvent(QKeyEvent* event) override;

private:
    slideprefWin();
};

} // namespace kelvara
