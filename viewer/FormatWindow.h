#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace kelvara {

class prevWin;

// The format dialog: format and quality for a viewer's Save of a file in a format that
// cannot be written, and for its Save As. It saves the viewer that asked, and only that one.
class FormatWindow : public QDialog {
    Q_OBJECT
public:
    // The dialog for `viewer`, with the design defaults (JPEG, 1024, "Lossless"). Shown
    // modally by the viewer through the modal-UI service.
    explicit FormatWindow(prevWin* viewer);

    QString getCodec() const;
    void setName();
    QString shownName() const;
    // Whether OK led to a written file.
    bool saved() const { return saved_; }

    QLabel* nameText;
    QComboBox* PopupMenu1;
    QSlider* Slider1;
    QLabel* StaticText7;
    QPushButton* PushButton1; // OK
    QPushButton* PushButton2; // Cancel

    void PopupMenu1_Change();
    void Slider1_ValueChanged();
    void PushButton1_Action();
    void PushButton2_Action();

private:
    void Open();

    QPointer<prevWin> viewer_;
    bool saved_ = false;
};

} // namespace kelvara
