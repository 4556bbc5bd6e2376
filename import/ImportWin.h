#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace kelvara {

class BusyArrows;
class ImporterThread;

// The camera import window "Import": the destination folder, the two options, and the
// progress of the importer thread it runs.
class ImportWin : public QDialog {
    Q_OBJECT
public:
    // The open window, or a new one.
    static ImportWin* instance();
    // The open window, or none.
    static ImportWin* existing();
    // Shows the open window in front, or a new one.
    static void showWindow();

    QGroupBox* GroupBox2;
    QLabel* Canvas1;
    QGroupBox* GroupBox1;
    QToolButton* BevelButton1;
    QLabel* StaticText3;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    BusyArrows* ChasingArrows1;
    QLabel* StaticText4;
    QPushButton* PushButton2;
    QPushButton* PushButton1;
    ImporterThread* ImporterThread1;

    QString destFolder; // empty: none chosen

    void BevelButton1_Action();
    void PushButton1_Action();
    void PushButton2_Action();
    void ImporterThread1_Begin(int count);
    void ImporterThread1_Done();
    void ImporterThread1_NextFile(const QString& name);

private:
    ImportWin();
    // The end of every run, with or without Done.
    void importerFinished();
    void hideBusyDisplay();
};

} // namespace kelvara
