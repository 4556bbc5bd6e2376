#include "batch/batchSetting.h"

#include "batch/batchWin.h"
#include "batch/colorSelectButton.h"
#include "common/numField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

namespace kelvara {

void batchSetting::setValues(batchWin& w) const
{
    w.PopupMenu1->setCurrentIndex(format);
    w.Slider1->setValue(quality);
    w.CheckBox3->setChecked(scaling);
    w.PopupMenu2->setCurrentIndex(scalingMode);
    w.CheckBox4->setChecked(constrainProportions);
    w.EditField2->setText(QString::number(scalingWidth));
    w.EditField3->setText(QString::number(scalingHeight));
    w.CheckBox1->setChecked(setResolution);
    w.EditField1->setText(QString::number(resolution));
    w.CheckBox2->setChecked(resKeepScale);
    // The menus first: each rewrites its field, which then gets the stored text.
    for (std::size_t k = 0; k < 3; ++k)
        w.SuPop[k]->setCurrentIndex(suffixMode[k]);
    for (std::size_t k = 0; k < 3; ++k)
        w.SuField[k]->setText(suffixString[k]);
    for (std::size_t k = 0; k < 3; ++k)
        w.PrPop[k]->setCurrentIndex(prefixMode[k]);
    for (std::size_t k = 0; k < 3; ++k)
        w.PrField[k]->setText(prefixString[k]);
    w.CheckBox5->setChecked(nameSeparator);
    w.CheckBox6->setChecked(embedColorSyncProfile);
    (colorSyncProfileMode == 0 ? w.RadioButton1 : w.RadioButton2)->setChecked(true);
    w.PopupMenu4->setCurrentIndex(colorSyncProfile < w.PopupMenu4->count() ? colorSyncProfile : -1);
    if (rawWhiteBalance == 0)
        w.RadioButton3->setChecked(true);
    else if (rawWhiteBalance == 1)
        w.RadioButton5->setChecked(true);
    else
        w.RadioButton4->setChecked(true);
    w.Slider2->setValue(rawRed);
    w.Slider3->setValue(rawBlue);
    w.Slider4->setValue(rawBrightness);
    w.CheckBox7->setChecked(flip);
    w.CheckBox8->setChecked(rotate);
    w.PopupMenu3->setCurrentIndex(flipMode);
    w.PopupMenu5->setCurrentIndex(rotateMode);
    w.CheckBox9->setChecked(textEnable);
    w.EditField4->setText(textString);
    w.colorSelectButton1->currentColor = textContourColor;
    w.colorSelectButton2->currentColor = textFillColor;
    w.colorSelectButton1->setColorIcon();
    w.colorSelectButton2->setColorIcon();
    w.Slider5->setValue(textTransparency);
    w.PopupMenu6->setCurrentIndex(textPlacement);
}

void batchSetting::getValues(const batchWin& w)
{
    format = w.PopupMenu1->currentIndex();
    quality = w.Slider1->value();
    scaling = w.CheckBox3->isChecked();
    scalingMode = w.PopupMenu2->currentIndex();
    constrainProportions = w.CheckBox4->isChecked();
    scalingWidth = numField::wholeNumber(w.EditField2->text());
    scalingHeight = numField::wholeNumber(w.EditField3->text());
    setResolution = w.CheckBox1->isChecked();
    resolution = numField::wholeNumber(w.EditField1->text());
    resKeepScale = w.CheckBox2->isChecked();
    for (std::size_t k = 0; k < 3; ++k)
        suffixMode[k] = w.SuPop[k]->currentIndex();
    for (std::size_t k = 0; k < 3; ++k)
        suffixString[k] = w.SuField[k]->text();
    for (std::size_t k = 0; k < 3; ++k)
        prefixMode[k] = w.PrPop[k]->currentIndex();
    for (std::size_t k = 0; k < 3; ++k)
        prefixString[k] = w.PrField[k]->text();
    nameSeparator = w.CheckBox5->isChecked();
    embedColorSyncProfile = w.CheckBox6->isChecked();
    colorSyncProfileMode = w.RadioButton1->isChecked() ? 0 : 1;
    colorSyncProfile = w.PopupMenu4->currentIndex();
    rawWhiteBalance = w.RadioButton3->isChecked() ? 0 : (w.RadioButton4->isChecked() ? 2 : 1);
    rawRed = w.Slider2->value();
    rawBlue = w.Slider3->value();
    rawBrightness = w.Slider4->value();
    flip = w.CheckBox7->isChecked();
    rotate = w.CheckBox8->isChecked();
    flipMode = w.PopupMenu3->currentIndex();
    rotateMode = w.PopupMenu5->currentIndex();
    textEnable = w.CheckBox9->isChecked();
    textString = w.EditField4->text();
    textContourColor = w.colorSelectButton1->currentColor;
    textFillColor = w.colorSelectButton2->currentColor;
    textTransparency = w.Slider5->value();
    textPlacement = w.PopupMenu6->currentIndex();
}

} // namespace kelvara
