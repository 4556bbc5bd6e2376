/*
 * Tests the preferences dialog and the function that turns a chosen path into an editor name. The
 * fixture pushes a script onto ui.dialogScripts and then dispatches the "ApplePreferences" menu
 * command, so the dialog is shown but control comes back to the test. The test then works the
 * dialog's controls and checks the globals settings. Settings are put in globals before the dialog
 * is opened, because the dialog reads them when it is made; OK stores the edits back into globals
 * and Cancel leaves globals as they were. The last settings test goes further: it quits, checks
 * the enciphered prefs file, and starts again to read the settings back.
 */
#include "shell/PreferencesWin.h"

#include "shell/globals.h"
#include "tests/shell/AppFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Writes a one-line script body and then sets the given mode, so that two cases can differ only in
// their permission bits. It returns the path so the call can sit inline in a case table. It uses
// EXPECT rather than ASSERT because gtest's ASSERT cannot return a value from a non-void function.
QString makeFile(const QString& path, QFileDevice::Permissions permissions)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    EXPECT_TRUE(file.setPermissions(permissions));
    return path;
}

// kPlain gives the owner read and write; kExecutable adds the owner execute bit. The cases below
// take ".app" files and bare names only with the execute bit, and take ".desktop" files without
// it.
constexpr auto kPlain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kExecutable = kPlain | QFileDevice::ExeOwner;

class PreferencesWinTest : public AppTest {
protected:
    // The scripted seam hands the dialog back at once and leaves it open, so each test works
    // it as the user would while it is up.
    PreferencesWin* openPreferences()
    {
        ui.dialogScripts.push_back([](QDialog& dialog) {
            dialog.show();
            return QDialog::Rejected;
        });
        Menu::instance().dispatch(QStringLiteral("ApplePreferences"));
        PreferencesWin* preferences = PreferencesWin::existing();
        EXPECT_NE(preferences, nullptr);
        return preferences;
    }
    // Maps the control's origin into its top-level window, so a control on a tab page is placed
    // relative to the whole dialog rather than to the page it sits on.
    static QRect placeOf(QWidget* control)
    {
        return QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size());
    }
};

} // namespace

// In the cases, "TextEdit.app" gives "TextEdit", and the suffix matches in any case, so
// "Upper.APP" gives "Upper". "app.sh.app.x" is kept whole because it does not end in the suffix.
// ".desktop" is stripped even from a file that is only readable. A jpg, a missing path and a
// folder give nullopt.
TEST(EditorApplicationName, OnlyWhatCanBeLaunchedIsTaken)
{
    QTemporaryDir dir;
    // A directory carrying the ".app" suffix, used to show that a folder is refused whatever its
    // name.
    QDir(dir.path()).mkdir(QStringLiteral("Folder.app"));
    const struct {
        QString path;
        std::optional<QString> name;
    } cases[] = {
        {makeFile(dir.filePath(QStringLiteral("TextEdit.app")), kExecutable), QStringLiteral("TextEdit")},
        {makeFile(dir.filePath(QStringLiteral("Upper.APP")), kExecutable), QStringLiteral("Upper")},
        {makeFile(dir.filePath(QStringLiteral("gimp")), kExecutable), QStringLiteral("gimp")},
        {makeFile(dir.filePath(QStringLiteral("app.sh.app.x")), kExecutable), QStringLiteral("app.sh.app.x")},
        {makeFile(dir.filePath(QStringLiteral("org.gimp.GIMP.desktop")), kPlain), QStringLiteral("org.gimp.GIMP")},
        {makeFile(dir.filePath(QStringLiteral("Editor.DESKTOP")), kPlain), QStringLiteral("Editor")},
        {makeFile(dir.filePath(QStringLiteral("picture.jpg")), kPlain), std::nullopt},
        {dir.filePath(QStringLiteral("Folder.app")), std::nullopt},
        {dir.filePath(QStringLiteral("missing")), std::nullopt},
    };
    // Streaming the path into the failure message names the row that failed.
    for (const auto& c : cases)
        EXPECT_EQ(editorApplicationName(c.path), c.name) << c.path.toStdString();
}

TEST_F(PreferencesWinTest, OpensFromTheSettingsWithTheDesignedLayout)
{
    // markString is indexed from 1 and the fields from 0: markString[4] appears in markField[3],
    // and markText[8] is labelled "9th:".
    globals::preload = true;
    globals::subdir = false;
    globals::mEditAppPath.clear();
    globals::markString[4] = QStringLiteral("Fourth one");
    PreferencesWin* preferences = openPreferences();
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->windowTitle(), QStringLiteral("Preferences"));
    // The exact size and the placeOf rectangles pin the dialog's layout to the pixel.
    EXPECT_EQ(preferences->size(), QSize(402, 401));
    EXPECT_EQ(preferences->TabPanel1->currentIndex(), 0);
    EXPECT_EQ(preferences->TabPanel1->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(preferences->TabPanel1->tabText(1), QStringLiteral("Markings"));
    EXPECT_TRUE(preferences->CheckBox1->isChecked());
    EXPECT_FALSE(preferences->CheckBox2->isChecked());
    EXPECT_TRUE(preferences->StaticText4->text().isEmpty());
    EXPECT_TRUE(preferences->Canvas1->pixmap().isNull());
    EXPECT_EQ(preferences->markField[3]->text(), QStringLiteral("Fourth one"));
    EXPECT_EQ(preferences->markText[8]->text(), QStringLiteral("9th:"));
    EXPECT_EQ(placeOf(preferences->BevelButton1), QRect(47, 84, 60, 22));
    EXPECT_EQ(placeOf(preferences->CheckBox2), QRect(48, 184, 257, 22));
    EXPECT_EQ(placeOf(preferences->PushButton1), QRect(312, 365, 69, 20));
    EXPECT_TRUE(preferences->PushButton1->isDefault());
    // markField[2] sits on the second tab, so the test switches tabs before measuring it.
    preferences->TabPanel1->setCurrentIndex(1);
    EXPECT_EQ(placeOf(preferences->markField[2]), QRect(101, 121, 200, 22));

    // OK with nothing changed keeps the editor empty.
    preferences->PushButton1->click();
    // Clicking OK with nothing edited leaves mEditAppPath empty and preload still true.
    EXPECT_TRUE(globals::mEditAppPath.isEmpty());
    EXPECT_TRUE(globals::preload);
}

// Each row: what the chooser answers, then OK or Cancel; the editor setting afterwards.
TEST_F(PreferencesWinTest, SelectTakesOnlyAnApplicationAndOnlyOk)
{
    // For each row the chooser returns the chosen path and the test then clicks OK or Cancel.
    // StaticText4 shows the base name of what was accepted. For example, a picture leaves
    // "earlier" (from /usr/bin/earlier) on show, and the setting stays as it was.
    const QString folder = this->folder(QStringLiteral("apps"));
    const QString editor = makeFile(folder + QStringLiteral("/Retouch.app"), kExecutable);
    const QString desktop = makeFile(folder + QStringLiteral("/org.example.Paint.desktop"), kPlain);
    const QString picture = makePicture(folder + QStringLiteral("/picture.png"));
    const QString before = QStringLiteral("/usr/bin/earlier");
    const struct {
        QString chosen;
        bool ok;
        QString shown;
        QString setting;
    } cases[] = {
        {editor, true, QStringLiteral("Retouch"), editor},
        {desktop, true, QStringLiteral("org.example.Paint"), desktop},
        {editor, false, QStringLiteral("Retouch"), before},
        {picture, true, QStringLiteral("earlier"), before},
        {folder, true, QStringLiteral("earlier"), before},
        {QString(), true, QStringLiteral("earlier"), before}, // the chooser cancelled
    };
    for (const auto& c : cases) {
        // Reset on every pass, because the OK rows overwrite the setting.
        globals::mEditAppPath = before;
        PreferencesWin* preferences = openPreferences();
        ASSERT_TRUE(preferences);
        EXPECT_EQ(preferences->StaticText4->text(), QStringLiteral("earlier"));
        // Queues the answer that the file chooser opened by BevelButton1 will return.
        ui.fileAnswers.push_back(c.chosen);
        preferences->BevelButton1->click();
        EXPECT_EQ(preferences->StaticText4->text(), c.shown) << c.chosen.toStdString();
        // A pixmap is drawn only when an application was accepted; the rejected rows do not check
        // Canvas1.
        if (c.shown != QStringLiteral("earlier")) {
            EXPECT_FALSE(preferences->Canvas1->pixmap().isNull());
        }
        (c.ok ? preferences->PushButton1 : preferences->PushButton2)->click();
        // Runs the deferred deletions, so the closed dialog is really gone before existing() is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(PreferencesWin::existing(), nullptr);
        EXPECT_EQ(globals::mEditAppPath, c.setting) << c.chosen.toStdString();
    }
    // The chooser ran once per row, six in all, including the row where it was cancelled.
    EXPECT_EQ(ui.count(QStringLiteral("openFile")), 6);
}

TEST_F(PreferencesWinTest, CancelChangesNothingAndOkStoresEverySetting)
{
    open();
    globals::preload = false;
    globals::subdir = false;
    PreferencesWin* preferences = openPreferences();
    ASSERT_TRUE(preferences);
    preferences->CheckBox1->setChecked(true);
    preferences->markField[0]->setText(QStringLiteral("Zuerst"));
    // Cancel discards the ticked box and the edited field; preload and markString[1] stay as they
    // were.
    preferences->PushButton2->click();
    EXPECT_FALSE(globals::preload);
    EXPECT_EQ(globals::markString[1], QStringLiteral("First"));

    // The reopened dialog is built afresh from globals, so the earlier unsaved tick does not come
    // back.
    preferences = openPreferences();
    ASSERT_TRUE(preferences);
    EXPECT_FALSE(preferences->CheckBox1->isChecked()) << "made afresh from the settings";
    preferences->CheckBox1->setChecked(true);
    preferences->CheckBox2->setChecked(true);
    preferences->markField[0]->setText(QString::fromUtf8("Ünïcode ☃"));
    // Clearing markField[8] stores an empty markString[9]; it does not keep the old text.
    preferences->markField[8]->clear();
    preferences->PushButton1->click();
    EXPECT_TRUE(globals::preload);
    EXPECT_TRUE(globals::subdir);
    EXPECT_EQ(globals::markString[9], QString());

    // The file takes them at quit, and the next start reads them back.
    EXPECT_TRUE(program->Quit());
    // crypt carries the RC4 keystream on from call to call, so the cipher is keyed afresh before
    // the whole file is deciphered. The entry is "mark1", the 0x01 separator, and then the UTF-8
    // text.
    PrefsClass::RC4init(PrefsClass::cipherKey());
    const QByteArray plain = PrefsClass::crypt(readBytes(prefsPath()));
    EXPECT_TRUE(plain.contains(QByteArray("mark1\x01") + QString::fromUtf8("Ünïcode ☃").toUtf8()))
        << plain.toStdString();
    // Starting again and opening reads the stored settings back from the file.
    start();
    open();
    EXPECT_EQ(globals::markString[1], QString::fromUtf8("Ünïcode ☃"));
    EXPECT_EQ(globals::markString[9], QString());
    EXPECT_TRUE(globals::subdir);
}

// It was opened window-modal without a parent, which blocks nothing: a click in the browser
// changed the selection under it. It runs through the modal seam, application-modal, as a
// window of its own that can be moved.
TEST_F(PreferencesWinTest, OpensModalForTheWholeProgramThroughTheModalSeam)
{
    open();
    // Counts dialogs beforehand, so the check below sees exactly one dialog added by this command.
    const int dialogs = ui.count(QStringLiteral("dialog"));
    PreferencesWin* seen = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    // Records which dialog arrived and its modality, then rejects it so the menu command returns.
    ui.dialogScripts.push_back([&](QDialog& dialog) {
        seen = qobject_cast<PreferencesWin*>(&dialog);
        modality = dialog.isModal() ? Qt::ApplicationModal : dialog.windowModality();
        dialog.reject();
        return QDialog::Rejected;
    });
    Menu::instance().dispatch(QStringLiteral("ApplePreferences"));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(ui.count(QStringLiteral("dialog")), dialogs + 1);
    // Checked together with the dialog count: the dialog went through the scripted seam.
    EXPECT_EQ(ui.unscripted, 0);
}

