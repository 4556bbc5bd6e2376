/*
 * Builds the preferences dialog, fills it from the settings in globals and writes them back only
 * on OK. instance() makes a dialog when none is open. The constructor lays out the controls
 * through place(), which records each control's place in dialog coordinates, and then fills them
 * through Open(). showEvent() moves each control under its tab page once the pages have their
 * geometry. Select keeps the chosen editor in EAP until OK, and done() clears the shared pointer
 * whatever the result.
 */
#include "shell/PreferencesWin.h"

#include "platform/runtime/ModalUi.h"
#include "shell/globals.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace kelvara {

std::optional<QString> editorApplicationName(const QString& path)
{
    const QFileInfo info(path);
    // Folders are refused: a folder cannot be launched here.
    if (!info.isFile())
        return std::nullopt;
    // A ".desktop" file is accepted before the executable check, so it need not be executable:
    // "Notes.desktop" shows as "Notes", while an executable "Editor.app" shows as "Editor".
    QString name = info.fileName();
    if (name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) {
        // Eight is the length of ".desktop".
        name.chop(8);
        return name;
    }
    if (!info.isExecutable())
        return std::nullopt;
    if (name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// The QPointer turns null once the dialog is deleted (WA_DeleteOnClose), so instance() then builds
// a fresh one.
QPointer<PreferencesWin> PreferencesWin::current;

PreferencesWin* PreferencesWin::instance()
{
    if (!current)
        current = new PreferencesWin;
    return current;
}

PreferencesWin::PreferencesWin() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("PreferencesWin"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Preferences"));
    setModal(true);
    setFixedSize(402, 401);

    TabPanel1 = new QTabWidget(this);
    TabPanel1->setGeometry(20, 14, 361, 339);
    auto* general = new QWidget;
    auto* markings = new QWidget;
    TabPanel1->addTab(general, QStringLiteral("General"));
    TabPanel1->addTab(markings, QStringLiteral("Markings"));

    GroupBox1 = new QGroupBox(QStringLiteral("Editor Application"), general);
    // Rectangles given to place() are in dialog coordinates, not in the holder's; placeAll()
    // converts them.
    place(GroupBox1, {35, 59, 331, 86});
    BevelButton1 = new QPushButton(QStringLiteral("Select"), GroupBox1);
    place(BevelButton1, {47, 84, 60, 22});
    Canvas1 = new QLabel(GroupBox1);
    place(Canvas1, {49, 117, 16, 16});
    StaticText4 = new QLabel(GroupBox1);
    StaticText4->setTextFormat(Qt::PlainText);
    // The application's name in a size smaller than the dialog's text.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() - 1);
    StaticText4->setFont(small);
    place(StaticText4, {71, 116, 240, 20});
    CheckBox1 = new QCheckBox(QStringLiteral("Preload Images in Browser"), general);
    place(CheckBox1, {48, 157, 257, 22});
    CheckBox2 = new QCheckBox(QStringLiteral("Scan Subdirectories in Browser"), general);
    place(CheckBox2, {48, 184, 257, 22});

    static const char* const kLabels[] = {"1st:", "2nd:", "3rd:", "4th:", "5th:", "6th:", "7th:", "8th:", "9th:"};
    static const char* const kNames[] = {"First", "Second", "Third",   "Fourth", "Fifth",
                                         "Sixth", "Seventh", "Eighth", "Ninth"};
    for (int k = 0; k < 9; ++k) {
        markText[k] = new QLabel(QString::fromLatin1(kLabels[k]), markings);
        // Rows are 32 pixels apart: k = 2 puts "3rd:" at y = 58 + 64 = 122.
        place(markText[k], {48, 58 + 32 * k, 41, 20});
        markField[k] = new QLineEdit(QString::fromLatin1(kNames[k]), markings);
        markField[k]->setObjectName(QStringLiteral("markField%1").arg(k));
        place(markField[k], {101, 57 + 32 * k, 200, 22});
    }

    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    place(PushButton2, {221, 365, 69, 20});
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setDefault(true);
    place(PushButton1, {312, 365, 69, 20});

    connect(BevelButton1, &QPushButton::clicked, this, &PreferencesWin::BevelButton1_Action);
    connect(PushButton1, &QPushButton::clicked, this, &PreferencesWin::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &PreferencesWin::PushButton2_Action);
    Open();
}

void PreferencesWin::place(QWidget* control, const QRect& inDialog)
{
    places_.emplace_back(control, inDialog);
    control->setGeometry(inDialog);
}

// If a holder's origin lands at (35, 59) in the dialog, a control placed at (47, 84) is set to
// (12, 25) inside it.
void PreferencesWin::placeAll()
{
    // The tab pages get their place only once the tab panel is laid out; the controls keep
    // their places in the dialog, so each is shifted by where its holder landed.
    for (const auto& [control, inDialog] : places_)
        control->setGeometry(inDialog.translated(-control->parentWidget()->mapTo(this, QPoint(0, 0))));
}

void PreferencesWin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base class has shown the dialog, when the tab pages have been laid out.
    placeAll();
}

void PreferencesWin::Open()
{
    CheckBox1->setChecked(globals::preload);
    CheckBox2->setChecked(globals::subdir);
    // An empty setting leaves EAP empty and the name and icon blank.
    if (!globals::mEditAppPath.isEmpty()) {
        EAP = globals::mEditAppPath;
        showApplication(EAP);
    }
    for (int k = 0; k < 9; ++k)
        markField[k]->setText(globals::markString[std::size_t(k + 1)]);
}

void PreferencesWin::showApplication(const QString& path)
{
    // When editorApplicationName() refuses the path, for example a folder, the plain file name is
    // shown instead.
    QString name = QFileInfo(path).fileName();
    if (const auto shown = editorApplicationName(path))
        name = *shown;
    StaticText4->setText(name);
    // A missing file still shows its name but gets no icon.
    if (!QFileInfo::exists(path))
        return;
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    if (!icon.isNull())
        Canvas1->setPixmap(icon.pixmap(16, 16));
}

void PreferencesWin::BevelButton1_Action()
{
    const QString chosen = modalUi().openFile(this, QStringLiteral("Select"), QString());
    // A cancelled picker returns an empty path. A refused item leaves both EAP and the shown name
    // unchanged.
    if (chosen.isEmpty() || !editorApplicationName(chosen))
        return;
    showApplication(chosen);
    EAP = chosen;
}

void PreferencesWin::PushButton1_Action()
{
    globals::preload = CheckBox1->isChecked();
    globals::subdir = CheckBox2->isChecked();
    globals::mEditAppPath = EAP;
    // Mark names are kept as typed, in UTF-8 throughout, so they come back from the
    // preferences file unchanged.
    for (int i = 1; i <= 9; ++i)
        globals::markString[std::size_t(i)] = markField[i - 1]->text();
    accept();
}

void PreferencesWin::done(int result)
{
    // Only this dialog's own entry is cleared, so a newer dialog that took its place stays
    // current.
    if (current == this)
        current = nullptr;
    QDialog::done(result);
}

void PreferencesWin::PushButton2_Action()
{
    // reject() goes through done(), so globals stay as they were and the shared pointer is
    // cleared.
    reject();
}

} // namespace kelvara
