#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

namespace kelvara {

// The information window "Image Description". A stand-in that names the file shown and
// walks the list; the picture's description comes with the viewer's own work.
class DescriptionWin : public QDialog {
    Q_OBJECT
public:
    // The open window, or a new one with an empty list.
    static DescriptionWin* instance();
    // The open window, or none.
    static DescriptionWin* existing();

    QStringList files; // walked by Next and Previous

    // Shows the first file of the list (the list holds at least one).
    void init();
    // Fills the window for one file or folder.
    void GetImageDescription(const QString& file);

    QLabel* NameText;
    QPushButton* NextButton;
    QPushButton* PreviousButton;

private:
    DescriptionWin();
    void step(int by);
    int shown_ = 0;
};

} // namespace kelvara
