/*
 * Drives the WebWin gallery dialog through its widgets inside a temporary home. The fixture sets
 * the stored author, address, title and text in globals, creates a source and a destination
 * folder, and takes the dialog from WebWin::instance. In each test a ScriptedModalUi answers the
 * folder prompt from fileAnswers and records messages, beeps and opened URLs, so the tests can
 * check what the user would have seen. A run starts with OK (PushButton1), works on fartThread1
 * while a progress sheet is up, and ends with the dialog deleting itself; the tests observe that
 * through a QPointer after flushing deferred deletes and then read the written folders and
 * index.html.
 */
#include "presentation/WebWin.h"

#include "common/fartThread.h"
#include "common/numField.h"
#include "shell/globals.h"
#include "shell/proggWin.h"

#include "tests/support/CountedCells.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class WebWinTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        // The dialog's "Browser" source reads its pictures from this fixture's CountedCells;
        // TearDown resets the provider so no later test reaches a destroyed fixture.
        setSourceCells([this] { return &browser; });
        // The stored values differ from the dialog's design values, so the tests can tell which of
        // the two a field shows.
        globals::webAuthor = QStringLiteral("Ann");
        globals::webEmailAdd = QStringLiteral("ann@example.org");
        globals::webTitle = QStringLiteral("Last title");
        globals::webText = QStringLiteral("Last text");
        source = home.file(QStringLiteral("source"));
        destination = home.file(QStringLiteral("gallery"));
        QDir().mkpath(source);
        QDir().mkpath(destination);
        // TearDown deletes whatever existing() still returns, which is null once a run has deleted
        // the dialog.
        win = WebWin::instance();
    }
    void TearDown() override
    {
        delete WebWin::existing();
        // A progress sheet left by an unfinished run would otherwise outlive the test.
        if (proggWin* sheet = proggWin::current())
            sheet->close();
        // Flushes pending deleteLater calls so dialogs and sheets are gone before the next test
        // builds its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSourceCells(nullptr);
        // The stored texts are process-wide globals; clearing them keeps one test's run from
        // reaching the next test's defaults.
        for (QString* text : {&globals::webAuthor, &globals::webEmailAdd, &globals::webTitle, &globals::webText})
            text->clear();
    }

    void picture(const QString& name)
    {
        // At 60 by 40 the picture is below the default 640 image size; the run test expects its
        // popup as 58,39, the page's width less two and height less one.
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(QDir(source).filePath(name), "PNG"));
    }

    // Runs the dialog's gallery into the destination and waits for the run to close it.
    void runToTheEnd(test::ScriptedModalUi& ui)
    {
        // Held in a QPointer because the dialog deletes itself at the end of a run; the wait ends
        // when it is gone or its thread has stopped, within 20 seconds.
        QPointer<WebWin> window(win);
        ui.fileAnswers = {destination};
        win->PushButton1->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->fartThread1->isRunning(); }, 20000));
        // The deletion is posted, so only after flushing deferred deletes can isNull report it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(proggWin::current(), nullptr);
    }

    QByteArray page() const
    {
        QFile file(QDir(destination).filePath(QStringLiteral("index.html")));
        // An empty array means no page was written, which the refused-destination test compares
        // against.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::CountedCells browser;
    QString source;
    QString destination;
    WebWin* win = nullptr;
};

} // namespace

TEST_F(WebWinTest, AFreshDialogShowsItsDesignAndTheStoredAuthor)
{
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Web Gallery"));
    // A fresh dialog opens on the Size tab and shows its design title and an empty text, not the
    // stored "Last title" and "Last text", but takes the author and mail from the stored globals.
    EXPECT_EQ(win->PagePanel1->tabText(win->PagePanel1->currentIndex()), QStringLiteral("Size"));
    EXPECT_EQ(win->TitleField->text(), QStringLiteral("My Web Gallery"));
    EXPECT_EQ(win->TextField->toPlainText(), QString());
    EXPECT_EQ(win->NameField->text(), QStringLiteral("Ann"));
    EXPECT_EQ(win->MailField->text(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(win->fontMenu->currentText(), QStringLiteral("Verdana"));
    EXPECT_EQ(win->sizeMenu->currentText(), QStringLiteral("2"));
    EXPECT_TRUE(win->CheckBox2->isChecked());
    EXPECT_FALSE(win->CheckBox3->isChecked());
    EXPECT_EQ(win->thumbField->cont, 100);
    EXPECT_EQ(win->imageField->cont, 640);
    EXPECT_EQ(win->ColumnField->cont, 4);
    EXPECT_FALSE(win->CheckBox1->isChecked());
    EXPECT_TRUE(win->CheckBox4->isChecked());
    EXPECT_EQ(win->GroupBox1->sourceMenu->currentText(), QStringLiteral("Browser"));
}

TEST_F(WebWinTest, OkRefusesAnEmptySourceZeroSizesACancelledAndALockedDestination)
{
    test::ScriptedModalUi ui;
    win->show();
    // With no pictures at the source, OK shows one message and nothing else.
    win->PushButton1->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("No images to process."));

    // With two pictures, each numeric field set to zero in turn makes OK beep without asking for a
    // folder; its value is put back so only one field is zero at a time.
    browser.pictures = 2;
    for (numField* field : {win->thumbField, win->imageField, win->ColumnField}) {
        const QString before = field->text();
        field->setText(QStringLiteral("0"));
        win->PushButton1->click();
        field->setText(before);
    }
    EXPECT_EQ(ui.beeps, 3);
    EXPECT_EQ(ui.count(QStringLiteral("chooseFolder")), 0);

    // An empty answer is a cancelled folder prompt: the dialog stays up and no message is added.
    ui.fileAnswers = {QString()};
    win->PushButton1->click();
    EXPECT_EQ(ui.asked.back().text, QStringLiteral("Select destination folder."));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(win->isVisible());

    // A plain file chosen as the destination is reported as a locked volume, and the "Bob" typed
    // into NameField is not stored, so the globals are written only once a run gets past these
    // checks.
    const QString notAFolder = home.file(QStringLiteral("file"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    ui.fileAnswers = {notAFolder};
    win->NameField->setText(QStringLiteral("Bob"));
    win->PushButton1->click();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Volume is locked."));
    EXPECT_EQ(globals::webAuthor, QStringLiteral("Ann"));
    EXPECT_EQ(globals::webTitle, QStringLiteral("Last title"));
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(win->fartThread1->isRunning());
}

TEST_F(WebWinTest, ARunWritesTheGalleryStoresTheTextsOpensThePageAndClosesTheDialog)
{
    test::ScriptedModalUi ui;
    // "Åsa & \"Bo\".png" becomes "Asa____Bo_.jpg": the accent goes, the space, '&', space and '"'
    // before "Bo" give four underscores, and the '"' after it a fifth.
    picture(QString::fromUtf8("Åsa & \"Bo\".png"));
    picture(QStringLiteral("b.png"));
    win->show();
    win->chooseSource(source);
    // A title that closes its own element and a mail with a stray quote check the escaping on a
    // real run; CheckBox3 is on, and this test and the foreign-index test, both of which check it,
    // each expect the page to be opened.
    win->TitleField->setText(QStringLiteral("Trip</title><script>x()</script>"));
    win->TextField->setPlainText(QStringLiteral("Summer\nLake"));
    win->MailField->setText(QStringLiteral("bo@example.org\""));
    win->CheckBox3->setChecked(true);
    QPointer<WebWin> window(win);
    ui.fileAnswers = {destination};
    win->PushButton1->click();
    // OK hides the dialog as soon as the run starts.
    EXPECT_FALSE(win->isVisible());
    // Shown again while the run works, the dialog keeps "OK" disabled and "Cancel" only hides it.
    win->show();
    EXPECT_FALSE(win->PushButton1->isEnabled());
    win->PushButton4->click();
    // The flush after Cancel shows that Cancel during a run only hid the dialog and did not delete
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->fartThread1->isRunning(); }, 20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(proggWin::current(), nullptr);

    // The settings keep what was typed; the page gets it escaped.
    EXPECT_EQ(globals::webTitle, QStringLiteral("Trip</title><script>x()</script>"));
    EXPECT_EQ(globals::webText, QStringLiteral("Summer\nLake"));
    EXPECT_EQ(globals::webAuthor, QStringLiteral("Ann"));
    EXPECT_EQ(globals::webEmailAdd, QStringLiteral("bo@example.org\""));
    // The converted pictures go into "images" under the destination; none land in the destination
    // itself.
    EXPECT_EQ(QDir(destination).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name), QStringList());
    EXPECT_EQ(QDir(destination + QStringLiteral("/images")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Asa____Bo_.jpg"), QStringLiteral("b.jpg")}));
    const QByteArray html = page();
    EXPECT_TRUE(html.contains("<title>Trip&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;</title>"));
    EXPECT_TRUE(html.contains("<A href=\"mailto:bo@example.org&quot;\">"));
    EXPECT_TRUE(html.contains("'images/Asa____Bo_.jpg','popup',58,39,''"));
    // The finished page is opened once through the scripted UI, and a clean run shows no message.
    ASSERT_EQ(ui.openedUrls.size(), 1u);
    EXPECT_EQ(ui.openedUrls[0], QUrl::fromLocalFile(QDir(destination).filePath(QStringLiteral("index.html"))));
    EXPECT_EQ(ui.messages.size(), 0u);

    // The next dialog starts from its design title again, with the stored author and address.
    WebWin* next = WebWin::instance();
    EXPECT_EQ(next->TitleField->text(), QStringLiteral("My Web Gallery"));
    EXPECT_EQ(next->MailField->text(), QStringLiteral("bo@example.org\""));
}

TEST_F(WebWinTest, PicturesThatCannotBeWrittenAreReportedOnceAfterThePage)
{
    test::ScriptedModalUi ui;
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.png"));
    // A plain file named "images" blocks the picture folder. The run still writes the page,
    // reports one failure after it, and leaves the failed pictures out, so no gallery row appears.
    QFile blocker(QDir(destination).filePath(QStringLiteral("images")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    win->chooseSource(source);
    runToTheEnd(ui);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Could not save the file."));
    EXPECT_TRUE(page().startsWith("<html>\r"));
    EXPECT_FALSE(page().contains("<tr valign"));
}

TEST_F(WebWinTest, AGalleryFolderThatLinksElsewhereIsRefusedBeforeAnythingIsWritten)
{
    // "images" in the destination is a link to a folder outside it; the run is refused with a
    // message naming "images" before the thread starts, so neither the linked folder nor the
    // destination receive anything.
    const QString elsewhere = home.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, QDir(destination).filePath(QStringLiteral("images"))));
    test::ScriptedModalUi ui;
    picture(QStringLiteral("a.png"));
    win->show();
    win->chooseSource(source);
    ui.fileAnswers = {destination};
    win->PushButton1->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("The gallery cannot be written there."));
    EXPECT_TRUE(ui.messages[0].explanation.contains(QStringLiteral("\"images\""))) << ui.messages[0].explanation.toStdString();
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(win->fartThread1->isRunning());
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(page(), QByteArray());
}

TEST_F(WebWinTest, APageBesideAForeignIndexSaysWhichFileItIs)
{
    test::ScriptedModalUi ui;
    picture(QStringLiteral("a.png"));
    // A foreign index.html is kept byte for byte: the page is written as "index 1.html", a note
    // names that file, and it is the file that gets opened.
    QFile foreign(QDir(destination).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("<html><body>my own page</body></html>");
    foreign.close();
    win->chooseSource(source);
    win->CheckBox3->setChecked(true);
    runToTheEnd(ui);
    EXPECT_EQ(page(), QByteArray("<html><body>my own page</body></html>"));
    const QString written = QDir(destination).filePath(QStringLiteral("index 1.html"));
    EXPECT_TRUE(QFileInfo::exists(written));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("The page is \"index 1.html\"."));
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Note);
    ASSERT_EQ(ui.openedUrls.size(), 1u);
    EXPECT_EQ(ui.openedUrls[0], QUrl::fromLocalFile(written));
}

// A destination that stops taking files after the run has started (a full disk gives the same
// failure): the pictures go into their folders, the page cannot be written, and the message
// says that no page came rather than only that a file could not be saved.
TEST_F(WebWinTest, APageThatCannotBeWrittenIsReportedAsNoPage)
{
    test::ScriptedModalUi ui;
    picture(QStringLiteral("a.png"));
    // With "images" and "thumbnails" made beforehand, the pictures can still be written after the
    // destination loses its write permission, so only the page fails.
    for (const char* folder : {"images", "thumbnails"})
        ASSERT_TRUE(QDir(destination).mkdir(QString::fromLatin1(folder)));
    win->chooseSource(source);
    QPointer<WebWin> window(win);
    ui.fileAnswers = {destination};
    win->PushButton1->click();
    // The permission is dropped only while the run is working, so the failure hits the page and
    // not the dialog's checks before the run.
    ASSERT_TRUE(window->fartThread1->isRunning());
    ASSERT_TRUE(QFile::setPermissions(destination, QFile::ReadOwner | QFile::ExeOwner));
    {
        test::WithoutPermissionOverride asUser;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->fartThread1->isRunning(); }, 20000));
    }
    // Write access is given back before the destination is inspected.
    QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFileInfo::exists(QDir(destination).filePath(QStringLiteral("images/a.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(destination).filePath(QStringLiteral("index.html"))));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("No web page was written."));
}
