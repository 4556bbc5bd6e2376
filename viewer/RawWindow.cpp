/*
 * Builds the camera-raw dialog, one at a time as a sheet, and turns its choices into a decode.
 * Widgets are placed in window coordinates and then moved into their group boxes. Each slider's
 * moves rewrite its factor member and the label beside it. On Open, the factors and the
 * white-balance choice go to the injected decoder off the window's thread. The dialog then closes,
 * and the picture, scaled to the size the decoder reported, opens in a new viewer through
 * showPicture.
 */
#include "viewer/RawWindow.h"

#include "common/BusyArrows.h"
#include "common/Injected.h"
#include "common/PictureScaler.h"
#include "platform/pictures/RawDecoder.h"
#include "shell/ErrorDialogs.h"
#include "viewer/OpenViewers.h"
#include "viewer/RawWindowRules.h"
#include "shell/WorkBehindSheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace kelvara {

namespace {

// One decoder for the process, OpenRawImage until setDecoder replaces it; PushButton1_Action reads
// it anew at each click.
Injected<RawWindow::Decoder>& decoderInUse()
{
    static Injected<RawWindow::Decoder> decoder(OpenRawImage);
    return decoder;
}

// A plain-text label, so a file name shown in it is never taken as rich text; a points value of 0
// or less keeps the default font size.
QLabel* label(const QString& text, QWidget* parent, const QRect& place, int points = 0)
{
    auto* shown = new QLabel(text, parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setGeometry(place);
    if (points > 0) {
        QFont font = shown->font();
        font.setPointSize(points);
        shown->setFont(font);
    }
    return shown;
}

// A grey, word-wrapped caption under a white-balance button, at window row 96 and 100 pixels wide;
// `left` is the button's own x, so the two line up.
QLabel* explanation(const QString& text, QWidget* parent, int left)
{
    // A little taller than designed: three lines of this font need 40 pixels here.
    QLabel* shown = label(text, parent, QRect(left, 96, 100, 42), 10);
    shown->setWordWrap(true);
    QPalette grey = shown->palette();
    grey.setColor(QPalette::WindowText, QColor(0x66, 0x66, 0x66));
    shown->setPalette(grey);
    return shown;
}

// Every slider has the same track, 0 to 200 starting at 100, and RawWindowRules::sliderFactor
// turns its value into the factor; only the row differs.
QSlider* slider(QWidget* parent, int top)
{
    auto* made = new QSlider(Qt::Horizontal, parent);
    made->setGeometry(148, top, 201, 16);
    made->setRange(0, 200);
    made->setValue(100);
    made->setSingleStep(1);
    made->setPageStep(4);
    return made;
}

// Places a child given in window coordinates inside a group box placed in them too.
void intoGroup(QWidget* child, QGroupBox* group)
{
    child->setParent(group);
    // The offset is taken away so the child keeps its place on screen: a radio button at (36, 76)
    // in a group at (20, 46) lands at (16, 30).
    child->move(child->pos() - group->pos());
}

} // namespace

// A QPointer, so it turns null once the dialog, deleted on close, is gone, and instance() then
// makes a fresh one.
QPointer<RawWindow> RawWindow::current;

RawWindow* RawWindow::instance(QWidget* parent)
{
    if (!current)
        current = new RawWindow(parent);
    return current;
}

RawWindow* RawWindow::existing()
{
    return current;
}

void RawWindow::setDecoder(Decoder decoder)
{
    decoderInUse().set(std::move(decoder));
}

RawWindow::RawWindow(QWidget* parent) : QDialog(parent, Qt::Sheet)
{
    // Every way out (Open, Cancel or Stop) closes and so deletes the dialog, which clears current.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Raw"));
    setFixedSize(418, 332);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    label(QStringLiteral("Raw Image Settings:"), this, QRect(20, 14, 200, 20));
    NameText = label(QString(), this, QRect(158, 14, 240, 20));

    auto* balance = new QGroupBox(QStringLiteral("White Balance"), this);
    balance->setGeometry(20, 46, 378, 94);
    RadioButton1 = new QRadioButton(QStringLiteral("None"), this);
    RadioButton1->setGeometry(36, 76, 80, 20);
    RadioButton2 = new QRadioButton(QStringLiteral("Camera"), this);
    RadioButton2->setGeometry(158, 76, 80, 20);
    RadioButton3 = new QRadioButton(QStringLiteral("Auto"), this);
    RadioButton3->setGeometry(284, 76, 102, 20);
    RadioButton1->setChecked(true);
    // The children are made on the dialog at window coordinates, then moved into the box.
    for (QWidget* child : {static_cast<QWidget*>(RadioButton1), static_cast<QWidget*>(RadioButton2),
                           static_cast<QWidget*>(RadioButton3),
                           static_cast<QWidget*>(explanation(QStringLiteral("Do not correct white balance."), this, 36)),
                           static_cast<QWidget*>(explanation(QStringLiteral("Use camera white balance, if possible."), this, 158)),
                           static_cast<QWidget*>(explanation(QStringLiteral("Use automatic white balance."), this, 284))})
        intoGroup(child, balance);

    auto* colour = new QGroupBox(QStringLiteral("Color and Brightness"), this);
    colour->setGeometry(20, 152, 378, 130);
    const QString captions[] = {QStringLiteral("Red Multiplier:"), QStringLiteral("Blue Multiplier:"),
                                QStringLiteral("Brightness:")};
    // Captions 32 pixels apart at rows 180, 212 and 244, each four pixels above its slider's row.
    for (int i = 0; i < 3; ++i)
        intoGroup(label(captions[i], this, QRect(36, 180 + 32 * i, 100, 20)), colour);
    Slider1 = slider(this, 184);
    Slider2 = slider(this, 216);
    Slider3 = slider(this, 248);
    RedText = label(QString(), this, QRect(356, 180, 30, 20), 10);
    BlueText = label(QString(), this, QRect(356, 212, 30, 20), 10);
    BrightText = label(QString(), this, QRect(356, 244, 30, 20), 10);
    for (QWidget* child : {static_cast<QWidget*>(Slider1), static_cast<QWidget*>(Slider2),
                           static_cast<QWidget*>(Slider3), static_cast<QWidget*>(RedText),
                           static_cast<QWidget*>(BlueText), static_cast<QWidget*>(BrightText)})
        intoGroup(child, colour);

    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2->setGeometry(248, 294, 69, 20);
    PushButton1 = new QPushButton(QStringLiteral("Open"), this);
    PushButton1->setGeometry(329, 294, 69, 20);
    PushButton1->setDefault(true);
    ChasingArrows1 = new BusyArrows(this);
    ChasingArrows1->setGeometry(28, 296, 16, 16);
    ChasingArrows1->hide();
    StaticText11 = label(QStringLiteral("Loading Image Data, Please wait..."), this, QRect(56, 294, 175, 20), 10);
    StaticText11->hide();

    // Each slider writes into its own member by reference and shows the factor beside it; the
    // slider is the connection's context, so the connection ends with it.
    const auto follow = [](QSlider* slider, double& factor, QLabel* shown) {
        connect(slider, &QSlider::valueChanged, slider, [&factor, shown](int value) {
            factor = RawWindowRules::sliderFactor(value);
            shown->setText(RawWindowRules::factorLabel(factor));
        });
    };
    follow(Slider1, redMultiplier, RedText);
    follow(Slider2, blueMultiplier, BlueText);
    follow(Slider3, brightness, BrightText);
    connect(PushButton1, &QPushButton::clicked, this, &RawWindow::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &RawWindow::PushButton2_Action);
    // Sets the three factors and their labels to 1.0 before the dialog is first shown.
    Open();
}

void RawWindow::Open()
{
    redMultiplier = blueMultiplier = brightness = 1.0;
    for (QLabel* shown : {RedText, BlueText, BrightText})
        shown->setText(RawWindowRules::factorLabel(1.0));
}

void RawWindow::PushButton1_Action()
{
    // Only Camera and Auto are asked; None is what is left when neither is checked.
    const int code = RawWindowRules::whiteBalanceCode(RadioButton2->isChecked(), RadioButton3->isChecked());
    ChasingArrows1->show();
    StaticText11->show();
    int width = 0;
    int height = 0;
    const Decoder& decoder = decoderInUse().get();
    // The factors are turned to the decoder's scale before the work starts, so the worker reads
    // only locals.
    const double red = RawWindowRules::decoderFactor(redMultiplier);
    const double blue = RawWindowRules::decoderFactor(blueMultiplier);
    const double bright = RawWindowRules::decoderFactor(brightness);
    // Decoded off the window's thread: the busy signs turn meanwhile, and a long decode gets
    // the sheet with Stop.
    QImage picture;
    const bool finished = workBehindSheet(this, SheetWork{}, [&](const std::atomic<bool>&) {
        picture = decoder(file, width, height, code, red, blue, bright);
    });
    // Not finished means the user pressed Stop: the dialog closes with no viewer and no error.
    if (!finished) {
        close();
        return;
    }
    // The dialog goes first: the new viewer comes to the front instead of the sheet.
    const QString decoded = file;
    // The file name was copied first, as close() leads to the dialog's deletion.
    close();
    // A null picture from the decoder reports error 10, after the dialog is gone.
    if (picture.isNull()) {
        globals::showError(10);
        return;
    }
    // Only a positive size that differs from the decoded picture's is scaled to; a zero width or
    // height leaves the picture as decoded.
    if (width > 0 && height > 0 && picture.size() != QSize(width, height))
        picture = PictureScaler::ScaleInPixels(picture, width, height);
    // showPicture makes the viewer; for a raw file it keeps no source open.
    globals::showPicture(picture, decoded);
}

void RawWindow::PushButton2_Action()
{
    close();
}

} // namespace kelvara
