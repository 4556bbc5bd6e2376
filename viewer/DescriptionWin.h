#pragma once

#include "platform/pictures/MetadataItems.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QGroupBox;
class QLabel;
class QPushButton;

namespace kelvara {

// The information window "Image Description": the name, size, picture description and
// embedded profile of one file at a time, with "Next" and "Previous" through a list of files
// and the EXIF drawer beside it.
//
// How files are handed over: a list is put in `files` (replacing whatever the window held,
// so an earlier selection never mixes in) and init() shows the first; a single file goes
// to GetImageDescription(), which also forgets any earlier list.
class DescriptionWin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 497;
    static constexpr int kHeight = 507;

    // The open window, or a new one with an empty list.
    static DescriptionWin* instance();
    // The open window, or none.
    static DescriptionWin* existing();

    QStringList files; // walked by Next and Previous
    int current = 0;   // index in `files` of the file shown
    bool showingexif = false;

    // Shows the first file of `files`, with "Next" and "Previous" when it holds several.
    void init();
    // Shows one file or folder handed over on its own (empty: "-" throughout).
    void GetImageDescription(const QString& file);

    QList<QLabel*> LableText;
    QList<QLabel*> valueText;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QPushButton* PushButton1; // OK
    QPushButton* PushButton2; // Next
    QPushButton* PushButton3; // Previous
    QPushButton* PushButton4; // EXIF

public slots:
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DescriptionWin();
    void addRow(int row, QWidget* group, int labelLeft, int labelWidth, int valueLeft, int valueWidth, int top);
    void describe(const QString& file);
    void showDrawer();
    void closeDrawer();
    void placeDrawer();

    void PushButton1_Action();
    void PushButton2_Action();
    void PushButton3_Action();
    void PushButton4_Action();

    MetadataItems metadata; // the camera data of the file shown
};

} // namespace kelvara
