#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace kelvara {

class BusyArrows;

// The camera-raw dialog, a sheet on the browser: the user chooses how the raw data is
// developed, "Open" decodes the file into a new viewer, "Cancel" closes it.
class RawWindow : public QDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one on `parent`.
    static RawWindow* instance(QWidget* parent);
    static RawWindow* existing();

    // The decoder "Open" calls (OpenRawImage); tests put a fake in its place, none restores it.
    using Decoder = std::function<QImage(const QString& file, int& width, int& height, int whiteBalance,
                                         double redMultiplier, double blueMultiplier, double brightness)>;
    static void setDecoder(Decoder decoder);

    double redMultiplier = 1.0;
    double blueMultiplier = 1.0;
    double brightness = 1.0;
    QString file;

    QLabel* NameText;
    QRadioButton* RadioButton1; // None
    QRadioButton* RadioButton2; // Camera
    QRadioButton* RadioButton3; // Auto
    QSlider* Slider1;           // red
    QSlider* Slider2;           // blue
    QSlider* Slider3;           // brightness
    QLabel* RedText;
    QLabel* BlueText;
    QLabel* BrightText;
    QPushButton* PushButton1; // Open
    QPushButton* PushButton2; // Cancel
    BusyArrows* ChasingArrows1;
    QLabel* StaticText11;

    void PushButton1_Action();
    void PushButton2_Action();

private:
    explicit RawWindow(QWidget* parent);
    void Open();
    static QPointer<RawWindow> current;
};

} // namespace kelvara
