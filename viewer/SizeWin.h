#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QPushButton;

namespace kelvara {

class numField;
class prevWin;

// The image size dialog: a new pixel size and resolution for a viewer's picture. Typing in
// one field drives the others from the values the dialog opened with, as the two check boxes
// allow; "OK" hands the three numbers to the viewer that opened it.
class SizeWin : public QDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one; shown window-modal on `viewer` and filled from it. The
    // caller does not wait.
    static SizeWin* showFor(prevWin* viewer);
    static SizeWin* existing();

    int Owidth = 0;
    int Oheight = 0;
    int CurEF = 0; // the field being typed in: 0 none, 1 width, 2 height, 3 resolution
    int oDPI = 0;

    numField* EditField1; // width
    numField* EditField2; // height
    numField* EditField3; // resolution
    QCheckBox* CheckBox1; // Constrain Proportions
    QCheckBox* CheckBox2; // Resample Image
    QPushButton* PushButton1; // OK
    QPushButton* PushButton2; // Cancel

    void PushButton1_Action();
    void PushButton2_Action();

private:
    explicit SizeWin(QWidget* parent);
    void fieldChanged(int field);
    void writeOpeningValues();
    void CheckBox1_Action();
    void CheckBox2_Action();

    QPointer<prevWin> opener_;
    static QPointer<SizeWin> current;
};

} // namespace kelvara
