/*
 * Drives the application object through start-up, document hand-over, error reporting and quit,
 * and checks each step against the shared globals, the open windows and the scripted modal UI.
 * Each test uses the AppTest fixture. open() runs the open step, and it can take a callback that
 * the tests call while the splash is up. settle() runs pending events, and exits counts how often
 * the program ended. ui records every message and dialog request and answers them from queued
 * answers or scripts, so tests count dialogs through ui.messages. The preferences file under the
 * temporary home is read at the open step and written at a quit that goes through, and start()
 * followed by open() begins another run that reads it back.
 */
#include "tests/shell/AppFixture.h"
#include "tests/support/BrowserControls.h"
#include "presentation/slideWin.h"

#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/MachineMemory.h"
#include "shell/aboutWin.h"
#include "platform/runtime/NilObjectError.h"
#include "shell/PrefsClass.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"
#include "viewer/OpenViewers.h"
#include "viewer/FullDecode.h"
#include "viewer/RawWindow.h"
#include "viewer/prevWin.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <cstdio>
#include <utility>
#include <sys/stat.h>

using namespace kelvara;
using kelvara::test::AppTest;
using namespace kelvara::test;

namespace {

// The file a first run writes at quit: the defaults in the close step's order, enciphered
// under the default key. Derived independently by golden_prefs.py beside this test.
const char kDefaultPrefsHex[] =
    "f244941b3151ce064226c92eb76cfe9d8b8df8403c462620949983623a3b876e76f72f1ee9ffff3b6835564afcc0cc2a99e63758ebed"
    "dfee969333309c049b8f9191c29cb467d3c2b11454100b2d780f62766fd350e0b9723d21a9c0e7fc19cc27e5ec24897cf9b08b5a5304"
    "4dd302f8ce5fa665dd3f9946380777b62bce82c98006e2915ed6faddf071d5e24f7280cad7bbedb9f55915e592f5a19698e67d9ca169"
    "5ea668c47bfa00e488a440343d4b785d6bedcec0a1e0a73e4c1c353d7d4364eb1a57a1332007922c3146f88b52cfffbda9f848ec635a"
    "a67c4d1b";

} // namespace

// No preferences file exists yet, so every global holds its default, and the quit must write
// exactly the enciphered default bytes and end the program once.
TEST_F(AppTest, FirstRunUsesTheDefaultsAndQuitWritesThemInOrder)
{
    open();
    EXPECT_EQ(readBytes(prefsPath()), QByteArray()) << "the first run makes an empty file";
    EXPECT_EQ(globals::defCreator, QStringLiteral("ogle"));
    EXPECT_TRUE(globals::topText.isEmpty());
    EXPECT_TRUE(globals::mEditAppPath.isEmpty());
    EXPECT_TRUE(globals::webEmailAdd.isEmpty() && globals::webAuthor.isEmpty() && globals::webText.isEmpty() &&
                globals::webTitle.isEmpty());
    EXPECT_FALSE(globals::preload);
    EXPECT_FALSE(globals::subdir);
    const QStringList names{"First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh", "Eighth", "Ninth"};
    // markString is read at indexes 1 to 9, so names[i - 1] maps index 1 to "First" and index 9 to
    // "Ninth". Slot 0 is not checked.
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(globals::markString[i], names[i - 1]);

    EXPECT_TRUE(program->Quit());
    // Comparing hex keeps a mismatch readable. The bytes must match exactly, so changing the
    // default or the order of any saved setting changes the constant above.
    EXPECT_EQ(readBytes(prefsPath()).toHex(), QByteArray(kDefaultPrefsHex));
    EXPECT_EQ(exits, 1);
}

TEST_F(AppTest, OpenStepReadsSettingsThenSplashThenShowsTheBrowser)
{
    QDir().mkpath(home.file(QStringLiteral("config")));
    // The cipher is RC4, a stream cipher, so one crypt call both enciphers and deciphers, and each
    // whole file must start from a freshly keyed state. That is why RC4init comes before every
    // crypt in these tests.
    PrefsClass::RC4init(PrefsClass::cipherKey());
    QFile file(prefsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Entries are names and values joined by byte 0x01. The literal is split after the last 0x01
    // because 'E' is a hex digit and would otherwise be taken into the escape.
    file.write(PrefsClass::crypt("mark2\x01Keep\x01subdir\x01true\x01" "EditAppPath\x01/usr/bin/gimp"));
    file.close();

    bool browserDuringSplash = true;
    QString markDuringSplash;
    // The callback runs while the splash is shown. It records whether a browser exists yet and
    // what mark 2 holds, which shows that settings are read before the splash and the browser
    // comes only after it.
    open([&] {
        browserDuringSplash = BrowserWin::existing() != nullptr;
        markDuringSplash = globals::markString[2];
    });
    EXPECT_EQ(splashName, QStringLiteral("aboutWin"));
    EXPECT_FALSE(browserDuringSplash);
    EXPECT_EQ(markDuringSplash, QStringLiteral("Keep"));
    EXPECT_TRUE(globals::subdir);
    EXPECT_EQ(globals::mEditAppPath, QStringLiteral("/usr/bin/gimp"));
    // Entries missing from the file keep their defaults, so mark 1 is still "First".
    EXPECT_EQ(globals::markString[1], QStringLiteral("First"));

    ASSERT_NE(BrowserWin::existing(), nullptr);
    EXPECT_TRUE(BrowserWin::existing()->isVisible());
    EXPECT_EQ(BrowserWin::existing()->windowTitle(), QStringLiteral("Browser"));
    EXPECT_TRUE(globals::openPrevWins.isEmpty());
    EXPECT_TRUE(program->appInited);
    // The open step leaves each of the three cursors with a pixmap.
    for (const QCursor* cursor : {&program->handUp, &program->handDown, &program->cur1})
        EXPECT_FALSE(cursor->pixmap().isNull());
}

TEST_F(AppTest, PreferencesFailureStillCompletesStartUp)
{
    // The preferences path is a folder, so both the read at start-up and the write at quit fail on
    // it.
    QDir().mkpath(prefsPath()); // a folder where the file belongs
    const QString picture = makePicture(home.file(QStringLiteral("queued.png")));
    // The item is handed over before the open step, so it waits in the queue until start-up ends
    // and then opens into a viewer.
    program->OpenDocument(picture);
    open();
    EXPECT_TRUE(program->appInited);
    ASSERT_NE(BrowserWin::existing(), nullptr);
    EXPECT_EQ(globals::markString[9], QStringLiteral("Ninth"));
    EXPECT_EQ(viewerFiles(), QStringList{QStringLiteral("queued.png")});

    // At quit the folder stays as it was and the failure is reported.
    EXPECT_TRUE(program->Quit());
    // Quit still returns true. The folder is left as it was and the failed write comes back as a
    // message with its reason.
    EXPECT_TRUE(QFileInfo(prefsPath()).isDir());
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Could not save the file."));
    // It says why, not only on stderr.
    EXPECT_TRUE(ui.messages.back().explanation.contains(QStringLiteral("is not a regular file")))
        << ui.messages.back().explanation.toStdString();
}

TEST_F(AppTest, QueuedDocumentsAreHandledInArrivalOrderAfterTheBrowserIsShown)
{
    const QString folderA = folder(QStringLiteral("A")), folderB = folder(QStringLiteral("B"));
    const QString one = makePicture(home.file(QStringLiteral("one.png")));
    const QString two = makePicture(home.file(QStringLiteral("two.png")));
    const QString three = makePicture(home.file(QStringLiteral("three.png")));
    const QString four = makePicture(home.file(QStringLiteral("four.png")));

    program->OpenDocument(folderA);
    program->OpenDocument(one);
    // Handed over while the first items are handled (at the turn after an item).
    bool queuedDuringPass = false;
    // A zero-delay timer fires at the first turn of the event loop, which here falls inside the
    // open step's pass over the queue. So appInited is still false there, and four is added behind
    // the items already waiting.
    QTimer::singleShot(0, program.get(), [&] {
        queuedDuringPass = !program->appInited;
        program->OpenDocument(four);
    });
    // These three arrive while the splash is up, after folderA and one but before four.
    open([&] { program->OpenDocument(folderB); program->OpenDocument(two); program->OpenDocument(three); });

    EXPECT_TRUE(queuedDuringPass);
    // Viewers appear in arrival order. Folders make no viewer.
    EXPECT_EQ(viewerFiles(), (QStringList{"one.png", "two.png", "three.png", "four.png"}));
    ASSERT_NE(BrowserWin::existing(), nullptr);
    // The last folder handed over wins: the browser shows folderB, and folderB is the last entry
    // in its folder popup.
    EXPECT_EQ(BrowserWin::existing()->currentFolder(), folderB);
    QComboBox* popup = test::PopupMenu1(BrowserWin::existing());
    EXPECT_EQ(popup->itemData(popup->count() - 1).toString(), folderB);
    // The queue is empty once the pass is over, and only then is appInited set.
    EXPECT_TRUE(program->filesToOpen.isEmpty());
    EXPECT_TRUE(program->appInited);
}

TEST_F(AppTest, DocumentsAfterStartUpAreRoutedAtOnce)
{
    open();
    const QString pictures = folder(QStringLiteral("Pictures/2024"));
    const QString picture = makePicture(home.file(QStringLiteral("beach.png")));
    const QString text = makeTextFile(home.file(QStringLiteral("notes.txt")));
    const QString textNamedJpg = makeTextFile(home.file(QStringLiteral("text-named-jpg.jpg")));
    const QString raw = makeTextFile(home.file(QStringLiteral("IMG_0001.CR2")));
    const QString fifo = home.file(QStringLiteral("pipe"));
    // A named pipe, an item that is no regular file. Its row expects one error dialog.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A picture whose name is no UTF-8: the program gets its name as the command line gives it.
    const QByteArray oddName = QFile::encodeName(home.path()) + "/lat\xe9in.png";
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(picture + ".tmp", "PNG"));
    // The picture is written under an ordinary name and then renamed through the raw bytes, so the
    // name on disk carries the lone byte 0xe9.
    ASSERT_EQ(::rename(QFile::encodeName(picture + ".tmp").constData(), oddName.constData()), 0);
    // decodeName gives the QString the program receives for that byte name. Its row expects one
    // error dialog and no new viewer.
    const QString odd = QFile::decodeName(oddName);

    struct Row {
        QString item;
        int errors;       // error 2 dialogs expected
        int viewers;      // viewers open afterwards
        QString folder;   // the browser's folder afterwards
        QString rawName;  // the raw sheet's name text afterwards
    };
    // Rows run in order and their counts add up. Only the first row is a folder, so the browser
    // stays there. Only the picture row adds a viewer, so the count stays 1. The raw row opens the
    // raw sheet instead of a viewer.
    const Row rows[] = {
        {pictures, 0, 0, pictures, {}},
        {picture, 0, 1, pictures, {}},
        {text, 1, 1, pictures, {}},
        {textNamedJpg, 1, 1, pictures, {}},
        {fifo, 1, 1, pictures, {}},
        {odd, 1, 1, pictures, {}},
        {home.file(QStringLiteral("gone.png")), 1, 1, pictures, {}},
        {raw, 0, 1, pictures, QStringLiteral("IMG_0001.CR2")},
    };
    for (const Row& row : rows) {
        const auto before = ui.messages.size();
        program->OpenDocument(row.item);
        int errors = 0;
        // Only messages added by this row are counted.
        for (auto i = before; i < ui.messages.size(); ++i)
            errors += ui.messages[i].message == QLatin1String("Filesystem error.");
        EXPECT_EQ(errors, row.errors) << row.item.toStdString();
        // The total must equal the error count, so no other kind of message may appear.
        EXPECT_EQ(ui.messages.size() - before, size_t(row.errors)) << row.item.toStdString();
        EXPECT_EQ(globals::openPrevWins.size(), row.viewers) << row.item.toStdString();
        ASSERT_NE(BrowserWin::existing(), nullptr);
        EXPECT_EQ(BrowserWin::existing()->currentFolder(), row.folder) << row.item.toStdString();
        if (!row.rawName.isEmpty()) {
            ASSERT_NE(RawWindow::existing(), nullptr);
            EXPECT_EQ(RawWindow::existing()->NameText->text(), row.rawName);
            // The raw sheet is a child of the browser.
            EXPECT_EQ(RawWindow::existing()->parentWidget(), BrowserWin::existing());
        }
    }
}

// A DNG is camera raw by its contents: opened under either name it goes to the raw dialog,
// not to the picture import that cannot develop it.
TEST_F(AppTest, ADngOpensThroughTheRawDialogWhateverItsName)
{
    open();
    for (const char* name : {"x.tif", "x.dng"}) {
        SCOPED_TRACE(name);
        const QString file = home.file(QString::fromLatin1(name));
        // A DNG built by the picture fixtures, written first under a .tif name and then under a
        // .dng one.
        ASSERT_TRUE(test::writeFile(file, test::dngBytes(64, 48, 12000, 16000, 10000)));
        const auto before = ui.messages.size();
        program->OpenDocument(file);
        // No message and no viewer: the raw sheet takes the file, and it names the file as handed
        // over.
        EXPECT_EQ(ui.messages.size(), before);
        EXPECT_TRUE(globals::openPrevWins.isEmpty());
        ASSERT_NE(RawWindow::existing(), nullptr);
        EXPECT_EQ(RawWindow::existing()->NameText->text(), QString::fromLatin1(name));
        EXPECT_EQ(RawWindow::existing()->file, file);
    }
}

// A camera-raw file without its picture data (tags alone, data cut short, a header alone)
// converts to nothing and opens no viewer, each saying why; a whole one, flat too, goes on
// to the save dialog and to a viewer.
TEST_F(AppTest, ARawFileWithoutItsDataGivesNoPicture)
{
    open();
    // Collects, in order, the texts of messages added since index before.
    auto said = [&](std::size_t before) {
        QStringList messages;
        for (std::size_t i = before; i < ui.messages.size(); ++i)
            messages << ui.messages[i].message;
        return messages;
    };
    std::vector<test::RawFileCase> rows = test::wholeAndDamagedRawFiles();
    // One more damaged case beside the fixture's rows. Its false flag means no picture is
    // expected.
    rows.push_back({"data cut past the end", test::dngWithDataCut(test::dngBytes(64, 64, 12000, 16000, 10000)), false});
    int index = 0;
    for (const test::RawFileCase& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = home.file(QStringLiteral("case%1.dng").arg(index++));
        ASSERT_TRUE(test::writeFile(file, row.bytes));
        std::size_t before = ui.messages.size();
        const int saveDialogs = ui.count(QStringLiteral("saveFile"));
        EXPECT_EQ(program->ConvertImage(file), row.picture); // a whole one's save dialog is cancelled
        EXPECT_EQ(said(before), row.picture ? QStringList() : QStringList{QStringLiteral("Filesystem error.")});
        // ui.count counts requests by name, so the difference is the number of save dialogs in
        // this row: 1 for a whole file, 0 for a damaged one.
        EXPECT_EQ(ui.count(QStringLiteral("saveFile")) - saveDialogs, row.picture ? 1 : 0);

        before = ui.messages.size();
        const auto viewers = globals::openPrevWins.size();
        program->OpenDocument(file);
        ASSERT_NE(RawWindow::existing(), nullptr);
        // Clicking PushButton1 on the raw sheet starts the conversion. A damaged file gives
        // exactly "Problem opening raw image." and no viewer, and a whole one adds one viewer.
        RawWindow::existing()->PushButton1->click();
        const QStringList refused{QStringLiteral("Problem opening raw image.")};
        EXPECT_EQ(said(before), row.picture ? QStringList() : refused);
        EXPECT_EQ(globals::openPrevWins.size(), viewers + (row.picture ? 1 : 0));
    }
}

// Convert Image says why nothing was written, as every other writer does: a folder that takes
// no new file is locked, not full.
TEST_F(AppTest, ConvertImageSaysWhyNothingWasWritten)
{
    open();
    const QString source = makePicture(home.file(QStringLiteral("source.png")));
    const QString locked = home.file(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // A folder named taken.png, so a file cannot be written under that name.
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("taken.png"))));
    // Read and execute only, so the folder can be listed but can take no new entry.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    const struct {
        const char* what;
        QString chosen;
        QString message;
    } rows[] = {
        {"a read-only folder", locked + QStringLiteral("/out.png"), QStringLiteral("Volume is locked.")},
        {"a name a folder holds", home.file(QStringLiteral("taken.png")), QStringLiteral("Could not save the file.")},
        {"a folder that is no longer there", home.file(QStringLiteral("gone/out.png")), QStringLiteral("The folder is missing.")},
    };
    {
        // The locked row fails only if permission checks apply, so the guard must be active for
        // the whole loop.
        const test::WithoutPermissionOverride asUser;
        ASSERT_TRUE(asUser.active());
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            const std::size_t before = ui.messages.size();
            // fileAnswers supplies the path that the save dialog returns.
            ui.fileAnswers = {row.chosen};
            // The source is read, so ConvertImage returns true. The failed write comes out as
            // exactly one message, and its wording tells the three failures apart.
            EXPECT_TRUE(program->ConvertImage(source));
            ASSERT_EQ(ui.messages.size(), before + 1);
            EXPECT_EQ(ui.messages.back().message, row.message);
        }
    }
    // Write permission is restored after the guard ends so the folder can be checked and the
    // temporary home removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Each failed write left nothing behind, and taken.png is still a folder.
    EXPECT_TRUE(QDir(locked).isEmpty());
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("taken.png"))).isDir());
}

TEST_F(AppTest, FolderHandedOverWhileTheBrowserIsClosedMakesAFreshOne)
{
    const QString viewed = makePicture(home.file(QStringLiteral("keep-open.png")));
    open();
    // The browser is closed below, and this viewer keeps the program from ending.
    program->OpenDocument(viewed); // a viewer keeps the program running without a browser
    QPointer<BrowserWin> first = BrowserWin::existing();
    ASSERT_TRUE(first->close());
    settle();
    // Deferred deletions are run explicitly, so the closed browser is gone before existing() is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BrowserWin::existing(), nullptr);
    EXPECT_EQ(exits, 0);

    const QString shown = folder(QStringLiteral("shown"));
    program->OpenDocument(shown);
    ASSERT_NE(BrowserWin::existing(), nullptr);
    // first is a QPointer and may now be null. Either way, the new browser must be another window.
    EXPECT_NE(BrowserWin::existing(), first.data());
    EXPECT_TRUE(BrowserWin::existing()->isVisible());
    EXPECT_EQ(BrowserWin::existing()->currentFolder(), shown);
}

TEST_F(AppTest, ViewerThatRefusesStopsTheQuitAndNothingIsWritten)
{
    open();
    program->OpenDocument(makePicture(home.file(QStringLiteral("edited.png"))));
    ASSERT_EQ(globals::openPrevWins.size(), 1);
    // An unsaved viewer makes the quit ask. The changed mark would show up in the file if the
    // refused quit wrote it.
    globals::openPrevWins[0]->hasChanged = true;
    globals::markString[1] = QStringLiteral("Changed");

    // Cancel at the save question stops the quit.
    ui.messageAnswers = {MessageButton::Cancel};
    EXPECT_FALSE(program->Quit());
    EXPECT_EQ(ui.messages.back().message,
              QStringLiteral("Do you want to save changes to the document \"edited.png\" before closing?"));
    EXPECT_EQ(ui.messages.back().actionCaption, QStringLiteral("Save"));
    EXPECT_EQ(ui.messages.back().alternateCaption, QStringLiteral("Don't Save"));
    // The file is still the empty one made at the open step, although mark 1 changed.
    EXPECT_EQ(readBytes(prefsPath()), QByteArray());
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(globals::openPrevWins.size(), 1);
    ASSERT_NE(BrowserWin::existing(), nullptr);
    EXPECT_TRUE(BrowserWin::existing()->isVisible());

    // The program is still running: a second quit may go through.
    ui.messageAnswers = {MessageButton::Alternate};
    // Alternate is the "Don't Save" button, so the quit goes on, the program ends and the file is
    // written.
    EXPECT_TRUE(program->Quit());
    EXPECT_EQ(exits, 1);
    EXPECT_NE(readBytes(prefsPath()), QByteArray());
}

TEST_F(AppTest, QuitWritesAfterTheWindowsClosedAndTheNextStartReadsIt)
{
    open();
    program->OpenDocument(makePicture(home.file(QStringLiteral("never-saved.png"))));
    globals::openPrevWins[0]->hasChanged = true;
    globals::markString[3] = QStringLiteral("Holidays ✓");
    globals::preload = true;

    QByteArray fileWhileAsking;
    // Runs while the save question is up and reads the file as it is at that moment.
    ui.whileMessageShown = [&](const MessageRequest&) { fileWhileAsking = readBytes(prefsPath()); };
    ui.messageAnswers = {MessageButton::Alternate};
    EXPECT_TRUE(program->Quit());
    // The file is written only after all windows are closed.
    EXPECT_EQ(fileWhileAsking, QByteArray()) << "nothing is written while windows are closing";
    EXPECT_TRUE(globals::openPrevWins.isEmpty());
    EXPECT_TRUE(!BrowserWin::existing() || !BrowserWin::existing()->isVisible());
    ui.whileMessageShown = nullptr;

    // A second run reads what the quit wrote: the mark with a non-ASCII character and the preload
    // flag.
    start();
    open();
    EXPECT_EQ(globals::markString[3], QStringLiteral("Holidays ✓"));
    EXPECT_TRUE(globals::preload);
    // A mark left untouched keeps its default through the round trip.
    EXPECT_EQ(globals::markString[4], QStringLiteral("Fourth"));
}

TEST_F(AppTest, ClosingTheLastMainWindowQuits)
{
    open();
    program->OpenDocument(makePicture(home.file(QStringLiteral("last.png"))));
    // Closing the browser does not end the program while a viewer is still open.
    BrowserWin::existing()->close();
    settle();
    EXPECT_EQ(exits, 0) << "a viewer is still open";

    globals::openPrevWins[0]->close();
    settle();
    EXPECT_EQ(exits, 1);
    // Nothing was changed in this run, so the file holds the default bytes.
    EXPECT_EQ(readBytes(prefsPath()).toHex(), QByteArray(kDefaultPrefsHex));
}

TEST_F(AppTest, UnhandledOutOfMemoryAndNilObjectShowErrorOneOthersNothing)
{
    open();
    struct Row {
        std::function<void()> fail;
        int dialogs;
    };
    // An unhandled std::bad_alloc or NilObjectError gives one "Out of memory." dialog, any other
    // exception gives none, and the program keeps running in every case.
    const Row rows[] = {
        {[] { throw std::bad_alloc(); }, 1},
        {[] { throw NilObjectError(); }, 1},
        {[] { throw std::runtime_error("other"); }, 0},
    };
    for (const Row& row : rows) {
        const auto before = ui.messages.size();
        // Through a timer, as a failure reaches the event loop.
        QTimer::singleShot(0, program.get(), [&] { row.fail(); });
        settle();
        ASSERT_EQ(ui.messages.size() - before, size_t(row.dialogs));
        if (row.dialogs) {
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Out of memory."));
        }
    }
    EXPECT_EQ(exits, 0);
}

TEST_F(AppTest, SplashClosesItselfWhileTheAboutBoxWaitsForAClick)
{
    const int period = aboutWin::period;
    // The static is set to zero for this test and put back at the end.
    aboutWin::period = 0;
    // The real splash runs its own modal loop until its timer closes it.
    ui.dialogScripts.push_back([](QDialog& dialog) { return dialog.exec(); });
    program->Open();
    EXPECT_TRUE(!aboutWin::existing() || !aboutWin::existing()->isVisible());
    EXPECT_TRUE(program->appInited);

    // The About box opened from the menu stays up after its timer, and only a click ends it.
    Menu::instance().dispatch(QStringLiteral("AppleAboutKelvara"));
    QPointer<aboutWin> about = aboutWin::existing();
    ASSERT_FALSE(about.isNull());
    settle();
    EXPECT_TRUE(about->isVisible()) << "the timer leaves the About box open";
    QTest::mouseClick(about.data(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(about.isNull() || !about->isVisible());
    aboutWin::period = period;
}

TEST_F(AppTest, EscapeAndCloseRequestsEndNeitherTheSplashNorTheAboutBox)
{
    const int period = aboutWin::period;
    aboutWin::period = 0;
    bool splashStayed = false;
    // Presses Escape and asks the splash to close before its loop starts, and records whether it
    // is still visible. Then it runs exec until the timer ends it.
    ui.dialogScripts.push_back([&](QDialog& dialog) {
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        splashStayed = dialog.isVisible();
        return dialog.exec(); // until its timer ends it
    });
    program->Open();
    EXPECT_TRUE(splashStayed);
    EXPECT_TRUE(program->appInited);

    Menu::instance().dispatch(QStringLiteral("AppleAboutKelvara"));
    QPointer<aboutWin> about = aboutWin::existing();
    ASSERT_FALSE(about.isNull());
    QTest::keyClick(about.data(), Qt::Key_Escape);
    // Neither Escape nor a close request ends the About box.
    about->close();
    settle();
    ASSERT_FALSE(about.isNull());
    EXPECT_TRUE(about->isVisible());
    // A click at a point inside the box ends it.
    QTest::mouseClick(about.data(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    settle();
    EXPECT_TRUE(about.isNull() || !about->isVisible());
    aboutWin::period = period;
}

TEST_F(AppTest, QuitGoesThroughWhileTheAboutBoxIsOpen)
{
    open();
    Menu::instance().dispatch(QStringLiteral("AppleAboutKelvara"));
    QPointer<aboutWin> about = aboutWin::existing();
    ASSERT_FALSE(about.isNull());
    ASSERT_TRUE(about->isVisible());
    // Set while the About box is up, so the next run shows whether the quit wrote it.
    globals::markString[2] = QStringLiteral("Kept at quit");

    EXPECT_TRUE(program->Quit());
    EXPECT_EQ(exits, 1);
    settle();
    // Once events are handled, the About box is gone or hidden.
    EXPECT_TRUE(about.isNull() || !about->isVisible());
    start();
    open();
    EXPECT_EQ(globals::markString[2], QStringLiteral("Kept at quit"));
}

TEST_F(AppTest, HandedOverDocumentsWaitInTheQueueAndANewViewerTakesTheFocus)
{
    open();
    const QString one = makePicture(home.file(QStringLiteral("one.png")));
    const QString text = makeTextFile(home.file(QStringLiteral("notes.txt")));
    const QString two = makePicture(home.file(QStringLiteral("two.png")));
    const QString three = makePicture(home.file(QStringLiteral("three.png")));

    // Items handed over while the error dialog is up wait for it instead of opening over it.
    QStringList viewersWhileDialogUp;
    // Runs while the error dialog for notes.txt is up. It queues three and runs events, and then
    // only one.png must be open, because two and three wait for the dialog to close.
    ui.whileMessageShown = [&](const MessageRequest&) {
        program->queueDocuments({three});
        settle();
        viewersWhileDialogUp = viewerFiles();
    };
    // queueDocuments returns at once. The items are handled from the event loop during settle().
    program->queueDocuments({one, text, two});
    EXPECT_TRUE(viewerFiles().isEmpty()) << "the caller does not wait for the documents";
    EXPECT_TRUE(ui.messages.empty());
    settle();

    EXPECT_EQ(viewersWhileDialogUp, QStringList{QStringLiteral("one.png")});
    EXPECT_EQ(viewerFiles(), (QStringList{"one.png", "two.png", "three.png"}));
    // Only the text file fails, and it gives one dialog.
    ASSERT_EQ(ui.messages.size(), size_t(1));
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Filesystem error."));
    EXPECT_TRUE(program->filesToOpen.isEmpty());
    // The last viewer is in front of the browser, with the keys.
    EXPECT_EQ(QApplication::activeWindow(), globals::openPrevWins.last().data());
}

TEST_F(AppTest, FailureInsideTheOpenStepStillReachesTheBrowserAndTheQueue)
{
    const QString picture = makePicture(home.file(QStringLiteral("queued.png")));
    program->OpenDocument(picture);
    // The splash script throws, so the failure reaches the middle of the open step. Start-up still
    // finishes, shows the browser and opens the queued item.
    ui.dialogScripts.push_back([](QDialog&) -> int { throw std::bad_alloc(); });
    program->Open();
    EXPECT_TRUE(program->appInited);
    ASSERT_NE(BrowserWin::existing(), nullptr);
    EXPECT_TRUE(BrowserWin::existing()->isVisible());
    EXPECT_EQ(viewerFiles(), QStringList{QStringLiteral("queued.png")});
    ASSERT_EQ(ui.messages.size(), size_t(1));
    // The failure gives exactly one message.
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Out of memory."));
}

TEST_F(AppTest, PreferencesFileThatIsNoSmallRegularFileLeavesDefaultsAndIsKept)
{
    QDir().mkpath(QFileInfo(prefsPath()).path());
    // 2 MiB of one byte value. The test expects a file this size to be left unread and kept as it
    // was.
    const QByteArray large(2 * 1024 * 1024, '\x5a');
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
    } rows[] = {
        {"fifo", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }},
        {"2 MiB", [&](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(large);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row begins a fresh run and makes the preferences entry anew.
        start();
        QFile::remove(prefsPath());
        row.make(prefsPath());
        const QFileInfo before(prefsPath());
        open();
        EXPECT_TRUE(program->appInited);
        ASSERT_NE(BrowserWin::existing(), nullptr);
        EXPECT_TRUE(BrowserWin::existing()->isVisible());
        EXPECT_EQ(globals::markString[1], QStringLiteral("First"));
        EXPECT_EQ(globals::defCreator, QStringLiteral("ogle"));

        EXPECT_TRUE(program->Quit());
        const QFileInfo after(prefsPath());
        // Quit keeps the kind of entry: a pipe stays a pipe, a link stays a link, and the large
        // file keeps its bytes.
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isFile(), before.isFile());
        if (before.isFile() && !before.isSymLink())
            EXPECT_EQ(readBytes(prefsPath()), large);
    }
}

TEST_F(AppTest, SingleByteMarkNameSurvivesAQuit)
{
    QDir().mkpath(QFileInfo(prefsPath()).path());
    PrefsClass::RC4init(PrefsClass::cipherKey());
    // 0xE9 alone is not valid UTF-8. The test expects it read as "é" and written back as the same
    // single byte. The literal is split because 'C' is a hex digit.
    const QByteArray stored = PrefsClass::crypt("mark1\x01" "Caf\xE9");
    {
        QFile file(prefsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    open();
    EXPECT_EQ(globals::markString[1], QString::fromUtf8("Café"));
    EXPECT_TRUE(program->Quit());

    PrefsClass::RC4init(PrefsClass::cipherKey());
    // A second crypt from a fresh key deciphers what the quit wrote.
    const QByteArray plain = PrefsClass::crypt(readBytes(prefsPath()));
    EXPECT_TRUE(plain.startsWith("mark1\x01" "Caf\xE9\x01")) << plain.toHex().toStdString();
}

// Beside a file overfilled with entries the program does not know, every setting changed in
// a run is written at quit and read at the next start.
TEST_F(AppTest, EverySettingSurvivesAQuitBesideAFileFullOfOtherEntries)
{
    QByteArray foreign;
    // Forty unknown entries, each preceded by 0x01. mid(1) below drops the first separator.
    for (int i = 0; i < 40; ++i)
        foreign += "\x01other" + QByteArray::number(i) + "\x01value";
    PrefsClass::RC4init(PrefsClass::cipherKey());
    const QByteArray enciphered = PrefsClass::crypt(foreign.mid(1));
    // 20 KiB of bytes from a fixed formula, the same on every run.
    QByteArray junk(20 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + i / 251 * 104729) & 0xff);
    QList<QByteArray> names{QByteArray()}, items{QByteArray()};
    PrefsClass::RC4init(PrefsClass::cipherKey());
    // The junk is deciphered as the read would decipher it and split, to show it yields more
    // entries than the store holds.
    PrefsClass::splitEntries(PrefsClass::crypt(junk), names, items);
    ASSERT_GT(names.size(), PrefsClass::kMaxEntries + 1) << "the junk must overfill the store";
    // One run with the unknown entries enciphered, and one with the junk written as it is.
    for (const QByteArray& file : {enciphered, junk}) {
        start();
        QDir().mkpath(QFileInfo(prefsPath()).path());
        {
            QFile prefs(prefsPath());
            ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
            prefs.write(file);
        }
        open();
        globals::defCreator = QStringLiteral("KLVR");
        globals::topText = QStringLiteral("Top");
        globals::preload = true;
        globals::mEditAppPath = QStringLiteral("/usr/bin/editor");
        globals::webEmailAdd = QStringLiteral("me@example.org");
        globals::webAuthor = QStringLiteral("Author");
        globals::webText = QStringLiteral("Text");
        globals::webTitle = QStringLiteral("Title");
        globals::subdir = true;
        for (int i = 1; i <= 9; ++i)
            globals::markString[i] = QStringLiteral("Mark ✓ %1").arg(i);
        EXPECT_TRUE(program->Quit());

        // A fresh run must read back every setting changed above.
        start();
        open();
        EXPECT_EQ(globals::defCreator, QStringLiteral("KLVR"));
        EXPECT_EQ(globals::topText, QStringLiteral("Top"));
        EXPECT_TRUE(globals::preload);
        EXPECT_EQ(globals::mEditAppPath, QStringLiteral("/usr/bin/editor"));
        EXPECT_EQ(globals::webEmailAdd, QStringLiteral("me@example.org"));
        EXPECT_EQ(globals::webAuthor, QStringLiteral("Author"));
        EXPECT_EQ(globals::webText, QStringLiteral("Text"));
        EXPECT_EQ(globals::webTitle, QStringLiteral("Title"));
        EXPECT_TRUE(globals::subdir);
        for (int i = 1; i <= 9; ++i)
            EXPECT_EQ(globals::markString[i], QStringLiteral("Mark ✓ %1").arg(i));
        EXPECT_TRUE(program->Quit());
    }
}

// A load or a run holds the browser behind its progress sheet; Quit must still be reached.
TEST_F(AppTest, QuitIsAtHandWhileAProgressSheetIsUp)
{
    open();
    BrowserWin* browser = BrowserWin::existing();
    ASSERT_NE(browser, nullptr);
    ProgressJob progress;
    // Shows a progress sheet over the browser and gives it the focus.
    progress.show(browser);
    proggWin* sheet = proggWin::current();
    ASSERT_NE(sheet, nullptr);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

    // Ctrl+Q sent to the sheet must reach Quit, which ends the program and writes the settings.
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(exits, 1);
    EXPECT_NE(readBytes(prefsPath()), QByteArray()) << "the settings were written as at any quit";
    progress.close();
}

// The viewer's "Full Screen" reaches the slide-show window through the function the
// application installs: the viewer itself knows nothing of that window.
TEST_F(AppTest, AViewersFullScreenShowsItsPictureInTheSlideShowWindow)
{
    open();
    program->queueDocuments({makePicture(home.file(QStringLiteral("one.png")))});
    settle();
    ASSERT_EQ(viewerFiles(), QStringList{QStringLiteral("one.png")});
    ASSERT_EQ(slideWin::existing(), nullptr);
    // The viewer's full-screen action must open the slide-show window.
    globals::openPrevWins.last()->MenuAction(QStringLiteral("ImageFullscreen"), 0);
    ASSERT_NE(slideWin::existing(), nullptr);
    EXPECT_TRUE(slideWin::existing()->isVisible());
    // The show was started from the viewer, not from the browser.
    EXPECT_FALSE(slideWin::existing()->readFromBrowser);
    slideWin::existing()->close();
}

// A later launch may name a whole folder of files that are no pictures: the hand-over is one
// action and says so once, and the pictures among the files still open.
TEST_F(AppTest, ManyBadFilesHandedOverShowOneBox)
{
    open();
    QStringList items;
    for (int i = 0; i < 200; ++i)
        items << makeTextFile(home.file(QStringLiteral("notes%1.txt").arg(i)));
    // One picture at index 100 among 200 text files, so 201 items in all.
    items.insert(100, makePicture(home.file(QStringLiteral("among.png"))));
    // A hand-over that comes while the box is up is another action: it gets a box of its own.
    bool handedOverDuring = false;
    // std::exchange returns the old flag, so the nested hand-over happens only at the first box.
    // It is another action and brings the second box, two messages in all.
    ui.whileMessageShown = [&](const MessageRequest&) {
        if (!std::exchange(handedOverDuring, true))
            program->queueDocuments({items[0]});
    };
    program->queueDocuments(items);
    settle();
    ASSERT_EQ(ui.messages.size(), size_t(2));
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Filesystem error."));
    EXPECT_EQ(ui.messages[1].message, QStringLiteral("Filesystem error."));
    // Each text file was refused, yet the picture among them opened.
    EXPECT_EQ(viewerFiles(), QStringList{QStringLiteral("among.png")});
    EXPECT_TRUE(program->filesToOpen.isEmpty());
}

// A document handed over while a dialog waits for the user would come up over it, its
// viewer inside the dialog's loop: it waits until the dialog has closed.
TEST_F(AppTest, ADocumentHandedOverDuringADialogOpensOnceItCloses)
{
    open();
    const QString picture = makePicture(home.file(QStringLiteral("later.png")));
    // The marker shows whether the script ran. It must end up empty.
    QStringList viewersWhileUp{QStringLiteral("<not run>")};
    ui.dialogScripts.push_back([&](QDialog&) {
        program->queueDocuments({picture});
        settle();
        viewersWhileUp = viewerFiles();
        return int(QDialog::Rejected);
    });
    // The menu command opens a modal dialog, which the script answers. The picture queued inside
    // it must not open until the dialog has closed.
    Menu::instance().dispatch(QStringLiteral("ApplePreferences"));
    EXPECT_TRUE(viewersWhileUp.isEmpty());
    // Once the dialog is gone, the queued picture opens with no message.
    settle();
    EXPECT_EQ(viewerFiles(), QStringList{QStringLiteral("later.png")});
    EXPECT_TRUE(ui.messages.empty());
}

namespace {

// Opens many copies of one picture at once, as Ctrl+A and Ctrl+Return in their folder do, on a
// machine with the memory given. The whole decodes are held back, so the test itself holds
// no more than reduced pictures.
class ManyViewersTest : public AppTest {
protected:
    // Clears the decode runner and memory source set by openAtOnce before the base teardown, so no
    // later test keeps them.
    void TearDown() override
    {
        FullDecode::setRunner({});
        setMemorySource({});
        AppTest::TearDown();
    }

    // Leaves the viewers opened in globals::openPrevWins.
    void openAtOnce(QImage picture, int copies, qint64 availableBytes)
    {
        // A runner that drops its job, so every full decode stays pending.
        FullDecode::setRunner([](std::function<void()>) {});
        // Every memory query returns the chosen byte count.
        setMemorySource([availableBytes] { return availableBytes; });
        const QString pictures = folder(QStringLiteral("many"));
        // Saved at JPEG quality 30. The image is released right after so the test holds no
        // full-size copy.
        const bool saved = picture.save(pictures + QStringLiteral("/p00.jpg"), "JPG", 30);
        picture = QImage();
        ASSERT_TRUE(saved);
        // Copies are named p01 and up with two digits, which with p00 makes copies files in all.
        for (int i = 1; i < copies; ++i)
            ASSERT_TRUE(QFile::copy(pictures + QStringLiteral("/p00.jpg"),
                                    pictures + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
        open();
        BrowserWin* browser = BrowserWin::existing();
        ASSERT_NE(browser, nullptr);
        browser->Listfolder(pictures);
        browser->openfolder(pictures);
        // Waits up to 20000 ms for the folder's cells to load, then checks that every copy is
        // listed.
        WAIT_UNTIL(test::loaded(browser), 20000);
        ASSERT_EQ(browser->bilder(), copies);
        browser->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
        // Clicks cell 1 so the canvas has the focus, selects all, and opens the selection with
        // Ctrl+Return.
        QTest::mouseClick(test::Canvas1(browser), Qt::LeftButton, Qt::NoModifier,
                          test::Canvas1(browser)->cellOnScreen(1).center());
        Menu::instance().dispatch(QStringLiteral("EditSelectAll"));
        ASSERT_EQ(browser->checkSelection(), copies);
        QTest::keyClick(test::Canvas1(browser), Qt::Key_Return, Qt::ControlModifier);
        settle();
    }
};

} // namespace

// Viewers open while what they hold fits in the machine's memory; the rest are refused with
// one "Out of memory." and the program goes on.
TEST_F(ManyViewersTest, ManyPicturesOpenedAtOnceStopAtTheMemoryBoundWithOneMessage)
{
    // 36 megapixels each, on a machine with room for eight such pictures in all.
    QImage big(6000, 6000, QImage::Format_Grayscale8);
    big.fill(128);
    const int copies = 9;
    // 8 × 6000 × 6000 × 4 = 1,152,000,000 bytes, room for eight pictures at four bytes a pixel,
    // while nine copies are opened.
    const qint64 available = 8 * 6000LL * 6000 * 4;
    openAtOnce(std::move(big), copies, available);
    const qsizetype opened = globals::openPrevWins.size();
    EXPECT_GE(opened, 2);
    EXPECT_LT(opened, copies);
    qint64 held = 0;
    // Sums the pixels of each reduced picture plus those of any full decode still pending. At four
    // bytes a pixel, the total must fit in the memory given.
    for (const auto& viewer : globals::openPrevWins) {
        if (viewer)
            held += qint64(viewer->rpict.width()) * viewer->rpict.height() +
                    (viewer->fullDecode && !viewer->fullDecode->landed() ? viewer->fullDecode->pixels() : 0);
    }
    EXPECT_LE(held * 4, available);
    // The refused viewers bring exactly one message.
    ASSERT_EQ(ui.messages.size(), size_t(1));
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Out of memory."));
}

// The bound is the machine's: with 20 GB free, ten 108-megapixel photographs open side by side.
TEST_F(ManyViewersTest, TenCameraPicturesOpenSideBySideWithTwentyGigabytesFree)
{
    const int copies = 10;
    QImage photograph(12000, 9000, QImage::Format_RGB888);
    photograph.fill(QColor(90, 140, 200));
    // 20LL << 30 is 21,474,836,480 bytes. Each picture is 108,000,000 pixels, or 432,000,000 bytes
    // at four bytes a pixel, and ten take 4,320,000,000, which fits.
    openAtOnce(std::move(photograph), copies, 20LL << 30);
    EXPECT_EQ(globals::openPrevWins.size(), copies);
    EXPECT_TRUE(ui.messages.empty());
}
