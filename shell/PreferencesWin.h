#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kelvara {

// The name under which a chosen editor application is shown: its file name less ".app" or
// ".desktop" (letter case ignored). None when the item cannot be launched as an editor:
// only an executable regular file or a .desktop file can.
std::optional<QString> editorApplicationName(const QString& path);

// The settings dialog: the browser's two switches, the editor application of "Open with"
// and the nine mark names. It reads and changes only the settings in globals; the
// preferences file takes them at quit. Made afresh for each opening.
class PreferencesWin : public QDialog {
    Q_OBJECT
public:
    // The open dialog, or a new one filled from the settings.
    static PreferencesWin* instance();
    static PreferencesWin* existing() { return current; }

    // The editor application chosen here; it becomes the setting on OK.
    QString EAP;

    QTabWidget* TabPanel1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* BevelButton1 = nullptr;
    QLabel* Canvas1 = nullptr;
    QLabel* StaticText4 = nullptr;
    std::array<QLabel*, 9> markText{};
    std::array<QLineEdit*, 9> markField{};
    QPushButton* PushButton1 = nullptr; // OK
    QPushButton* PushButton2 = nullptr; // Cancel

    void BevelButton1_Action();
    void PushButton1_Action();
    void PushButton2_Action();

    // Closing lets go of the shared instance at once, so the next opening starts afresh
    // even before this one is deleted.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    PreferencesWin();
    void Open();
    void showApplication(const QString& path);
    // Places a control at its place in the dialog, whatever widget holds it.
    void place(QWidget* control, const QRect& inDialog);
    void placeAll();

    std::vector<std::pair<QWidget*, QRect>> places_;
    static QPointer<PreferencesWin> current;
};

} // namespace kelvara
