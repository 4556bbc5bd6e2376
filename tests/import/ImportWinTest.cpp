/*
 * Drives the import window against the in-memory fake camera and a scripted modal UI. A test picks
 * a destination through the scripted file dialog, presses the import button and waits for the
 * importer thread. It then checks the Begin, NextFile and Done signals recorded in events, the
 * messages the UI was asked to show, the files in the destination, and what the camera recorded as
 * downloaded or removed. The cases cover traversal order, option capture, deleting only after a
 * file is written, hostile names, destination checks, closing mid-run and camera failures.
 */
#include "common/BusyArrows.h"
#include "import/ImportWin.h"
#include "import/ImporterThread.h"
#include "platform/cameras/CameraWorker.h"
#include "platform/export/ProfileChunks.h"
#include "platform/runtime/FailureGuard.h"
#include "tests/import/FakeCameras.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"
#include "tests/support/Waits.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kelvara;

namespace {

// Each colour gives different bytes, so a written file can be matched to the camera file it came
// from.
QByteArray jpegBytes(QColor colour)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries are included and "." and ".." are left out, so any stray or hidden file written
// into a folder shows up. The result is sorted by name.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Drops the calling thread's right to ignore file permissions (a root test process has it),
// so that a read-only folder is read-only here too.
class WithoutDacOverride {
public:
    // capget with version 3 fills the two saved data words. Both capabilities fall within the
    // first 32-bit word, so only that word's effective set is reduced. The destructor puts the
    // saved set back.
    WithoutDacOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutDacOverride() { syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

// The signal handlers use the window as their context. NextFile records StaticText4 at that
// moment, so the tests can check the progress label as it read for each file.
class ImportWinTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        dest = home.file(QStringLiteral("dest"));
        ASSERT_TRUE(QDir().mkpath(dest));
        win = ImportWin::instance();
        win->show();
        QObject::connect(win->ImporterThread1, &ImporterThread::Begin, win,
                         [this](int n) { events << QStringLiteral("Begin %1").arg(n); });
        QObject::connect(win->ImporterThread1, &ImporterThread::NextFile, win, [this](const QString& name) {
            events << QStringLiteral("NextFile %1 | %2").arg(name, win->StaticText4->text());
        });
        QObject::connect(win->ImporterThread1, &ImporterThread::Done, win, [this] { events << QStringLiteral("Done"); });
    }

    void TearDown() override
    {
        if (ImportWin* open = ImportWin::existing()) {
            open->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The queued answer is what the file dialog opened by BevelButton1 returns. An empty string
    // stands for a cancelled dialog.
    void choose(const QString& folder)
    {
        ui.fileAnswers.push_back(folder);
        win->BevelButton1->click();
    }

    void runImport()
    {
        win->PushButton1->click();
        WAIT_UNTIL(!win->ImporterThread1->isRunning(), 10000);
    }

    // Returns the explanation of the first "Done." message, or an empty string when the run never
    // showed one.
    QString doneText() const
    {
        for (const MessageRequest& message : ui.messages)
            if (message.message == QLatin1String("Done."))
                return message.explanation;
        return QString();
    }

    bool sawMessage(const QString& text) const
    {
        return std::any_of(ui.messages.begin(), ui.messages.end(),
                           [&](const MessageRequest& m) { return m.message == text; });
    }

    test::ScriptedModalUi ui;
    test::InstalledFakeCamera camera;
    QString dest;
    ImportWin* win = nullptr;
    QStringList events;
};

} // namespace

// The expected order follows each folder's sorted listing and goes into a subfolder where it
// appears: a.jpg and b.jpg sort before "sub", then 200B's raw file, then the root's "z.jpg" after
// "DCIM". The .mov and the empty folder are left out of the count of 5.
TEST_F(ImportWinTest, NestedFoldersComeDepthFirstAndMoviesAndEmptyFoldersArePassedOver)
{
    auto& cam = *camera.state;
    cam.addFolder("/DCIM");
    cam.addFolder("/DCIM/100A");
    cam.addFolder("/DCIM/100A/empty");
    cam.addFolder("/DCIM/100A/sub");
    cam.addFolder("/DCIM/200B");
    cam.addFile("/DCIM/100A/b.jpg", jpegBytes(Qt::red), "image/jpeg");
    cam.addFile("/DCIM/100A/a.jpg", jpegBytes(Qt::green), "image/jpeg");
    cam.addFile("/DCIM/100A/c.mov", "movie", "video/quicktime");
    cam.addFile("/DCIM/100A/sub/d.jpg", jpegBytes(Qt::blue), "image/jpeg");
    cam.addFile("/DCIM/200B/e.cr2", "raw bytes", "image/x-raw");
    cam.addFile("/z.jpg", jpegBytes(Qt::gray), "image/jpeg");
    win->CheckBox2->setChecked(false); // the files stay byte for byte the camera's

    choose(dest);
    EXPECT_EQ(win->StaticText3->text(), dest);
    // An answer is queued so that a message box shown during the run has a button to return.
    ui.messageAnswers.push_back(MessageButton::Action);
    win->PushButton1->click();
    // These are checked straight after the click, while the run is still going.
    EXPECT_TRUE(win->ChasingArrows1->isVisibleTo(win));
    EXPECT_FALSE(win->PushButton1->isEnabled());
    WAIT_UNTIL(!win->ImporterThread1->isRunning(), 10000);

    EXPECT_EQ(events, QStringList({
                          "Begin 5",
                          "NextFile a.jpg | Importing: a.jpg (1 of 5)",
                          "NextFile b.jpg | Importing: b.jpg (2 of 5)",
                          "NextFile d.jpg | Importing: d.jpg (3 of 5)",
                          "NextFile e.cr2 | Importing: e.cr2 (4 of 5)",
                          "NextFile z.jpg | Importing: z.jpg (5 of 5)",
                          "Done",
                      }));
    EXPECT_EQ(doneText(), QStringLiteral("Downloaded 5 pictures."));
    EXPECT_EQ(entries(dest), QStringList({"a.jpg", "b.jpg", "d.jpg", "e.cr2", "z.jpg"}));
    EXPECT_EQ(fileBytes(dest + "/d.jpg"), jpegBytes(Qt::blue));
    EXPECT_FALSE(win->ChasingArrows1->isVisibleTo(win));
    EXPECT_FALSE(win->StaticText4->isVisibleTo(win));
    EXPECT_TRUE(win->PushButton1->isEnabled());
    EXPECT_TRUE(win->Canvas1->pixmap().isNull());
    EXPECT_TRUE(cam.removed().isEmpty());
}

// With nothing to import, no Begin is sent at all, yet the done message still reports 0 pictures.
TEST_F(ImportWinTest, ARunWithoutPicturesRaisesNothingAndSaysSo)
{
    camera.state->addFolder("/DCIM");
    camera.state->addFile("/DCIM/clip.mov", "movie", "video/quicktime");
    choose(dest);
    runImport();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(doneText(), QStringLiteral("Downloaded 0 pictures."));
    EXPECT_FALSE(win->ChasingArrows1->isVisibleTo(win));
    EXPECT_TRUE(win->PushButton1->isEnabled());
    EXPECT_TRUE(entries(dest).isEmpty());
}

TEST_F(ImportWinTest, TheOptionsAsTheyStandAtBeginDecideDeletionAndProfile)
{
    struct Case {
        bool deleteFiles;
        bool embed;
        int options;
    };
    // Each case uses its own folder and adds /p.jpg again, because a deleting case removes it. The
    // expected option values are fixed numbers, compared as they are.
    const Case cases[] = {{false, true, 46}, {false, false, 14}, {true, true, 47}, {true, false, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const QString folder = home.file(QStringLiteral("dest%1").arg(c.options));
        QDir().mkpath(folder);
        camera.state->addFile("/p.jpg", jpegBytes(Qt::red), "image/jpeg");
        choose(folder);
        win->CheckBox1->setChecked(c.deleteFiles);
        win->CheckBox2->setChecked(c.embed);
        int optionsAtBegin = 0;
        // The options are read when the first NextFile arrives, after Begin has fixed them for the
        // run.
        const auto connection = QObject::connect(win->ImporterThread1, &ImporterThread::NextFile, win,
                                                 [&] { optionsAtBegin = win->ImporterThread1->downloadOptions(); });
        runImport();
        QObject::disconnect(connection);
        EXPECT_EQ(optionsAtBegin, c.options);
        EXPECT_EQ(camera.state->has("/p.jpg"), !c.deleteFiles);
        EXPECT_EQ(ProfileChunks::jpegHasIccProfile(fileBytes(folder + "/p.jpg")), c.embed);
    }
}

// Holding the first listing leaves time to tick deletion while the count runs, and the run must
// still honour it.
TEST_F(ImportWinTest, DeletionChosenWhileTheCountRunsCountsForThatRun)
{
    camera.state->addFile("/p.jpg", jpegBytes(Qt::red), "image/jpeg");
    camera.state->holdListing = true;
    choose(dest);
    win->PushButton1->click();
    WAIT_UNTIL(camera.state->isHeld(), 10000);
    win->CheckBox1->setChecked(true);
    camera.state->release();
    WAIT_UNTIL(!win->ImporterThread1->isRunning(), 10000);
    EXPECT_TRUE(win->ImporterThread1->deleteFiles);
    EXPECT_FALSE(camera.state->has("/p.jpg"));
    EXPECT_EQ(fileBytes(dest + "/p.jpg").size() > 0, true);
}

// beforeRemove runs on the worker just before each removal and checks that the destination copy
// already has content at that point. The .mov is neither downloaded nor removed.
TEST_F(ImportWinTest, EachPictureIsDeletedOnceAndOnlyAfterItsFileIsWritten)
{
    const QByteArray pictures[] = {jpegBytes(Qt::red), jpegBytes(Qt::green), jpegBytes(Qt::blue)};
    camera.state->addFolder("/DCIM");
    camera.state->addFile("/DCIM/1.jpg", pictures[0], "image/jpeg");
    camera.state->addFile("/DCIM/2.jpg", pictures[1], "image/jpeg");
    camera.state->addFile("/DCIM/3.jpg", pictures[2], "image/jpeg");
    camera.state->addFile("/DCIM/clip.mov", "movie", "video/quicktime");
    QStringList writtenAtRemoval;
    const QString folder = dest;
    camera.state->beforeRemove = [&writtenAtRemoval, folder](const QByteArray& path) {
        const QString name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
        writtenAtRemoval << name + (QFileInfo(folder + "/" + name).size() > 0 ? " written" : " missing");
    };
    win->CheckBox1->setChecked(true);
    win->CheckBox2->setChecked(false);
    choose(dest);
    runImport();
    EXPECT_EQ(camera.state->removed(), QList<QByteArray>({"/DCIM/1.jpg", "/DCIM/2.jpg", "/DCIM/3.jpg"}));
    EXPECT_EQ(writtenAtRemoval, QStringList({"1.jpg written", "2.jpg written", "3.jpg written"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fileBytes(dest + QStringLiteral("/%1.jpg").arg(i + 1)), pictures[i]);
    EXPECT_TRUE(camera.state->has("/DCIM/clip.mov"));
}

// Removing dest after it was chosen makes the first write fail. Only /1.jpg is downloaded, nothing
// is removed, no Done signal comes, and the window returns to idle.
TEST_F(ImportWinTest, AFailedWriteDeletesNothingAndEndsWithError14)
{
    camera.state->addFile("/1.jpg", jpegBytes(Qt::red), "image/jpeg");
    camera.state->addFile("/2.jpg", jpegBytes(Qt::green), "image/jpeg");
    win->CheckBox1->setChecked(true);
    choose(dest);
    ASSERT_TRUE(QDir(dest).removeRecursively()); // the card was pulled, say
    runImport();
    EXPECT_TRUE(camera.state->removed().isEmpty());
    EXPECT_TRUE(camera.state->has("/1.jpg"));
    EXPECT_EQ(camera.state->downloaded(), QList<QByteArray>({"/1.jpg"}));
    EXPECT_TRUE(sawMessage(QStringLiteral("Could not save the file.")));
    EXPECT_FALSE(events.contains("Done"));
    EXPECT_FALSE(win->ChasingArrows1->isVisibleTo(win));
    EXPECT_TRUE(win->PushButton1->isEnabled());
}

// Names are stored through addFileIn so their slashes and dots reach the import unsplit. The
// user's existing IMG_1.JPG keeps its content, and nothing named "evil" appears beside dest in the
// home folder.
TEST_F(ImportWinTest, HostileCameraNamesLandInsideTheDestinationUnderFreeNames)
{
    const QByteArray picture = jpegBytes(Qt::red);
    camera.state->addFolder("/DCIM");
    for (const QByteArray& name : {QByteArray("../evil.jpg"), QByteArray("a/b.jpg"), QByteArray(".."),
                                  QByteArray("IMG_1.JPG"), QByteArray("\xff\xfe.jpg")})
        camera.state->addFileIn("/DCIM", name, picture, "image/jpeg");
    QFile existing(dest + "/IMG_1.JPG");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("the user's own file");
    existing.close();
    win->CheckBox2->setChecked(false);
    choose(dest);
    runImport();
    EXPECT_EQ(entries(dest), QStringList({".._evil.jpg", "IMG_1 1.JPG", "IMG_1.JPG", "_..", "a_b.jpg",
                                          QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD.jpg")}));
    EXPECT_EQ(fileBytes(dest + "/IMG_1.JPG"), QByteArray("the user's own file"));
    EXPECT_EQ(fileBytes(dest + "/IMG_1 1.JPG"), picture);
    EXPECT_EQ(entries(home.path()).filter("evil").size(), 0);
}

TEST_F(ImportWinTest, CloseAndEscapeCloseTheWindow)
{
    // Each pass builds a new window, because the previous one was deleted by the deferred-delete
    // delivery.
    for (const bool escape : {false, true}) {
        ImportWin* open = ImportWin::instance();
        open->show();
        if (escape)
            QTest::keyClick(open, Qt::Key_Escape);
        else
            open->PushButton2->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ImportWin::existing(), nullptr) << (escape ? "Escape" : "Close");
    }
}

TEST_F(ImportWinTest, TheDestinationIsAWritableFolderOrNone)
{
    choose(dest);
    EXPECT_EQ(win->destFolder, dest);
    EXPECT_EQ(win->StaticText3->text(), dest);

    // A cancelled choice clears the destination and shows "-". Pressing import then beeps once and
    // never starts the thread.
    choose(QString()); // cancelled
    EXPECT_TRUE(win->destFolder.isEmpty());
    EXPECT_EQ(win->StaticText3->text(), QStringLiteral("-"));
    win->PushButton1->click();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_FALSE(win->ImporterThread1->isRunning());

    const QString locked = home.file(QStringLiteral("locked"));
    QDir().mkpath(locked);
    // Capabilities are dropped only around the choice, so even a root run finds the folder
    // unwritable. Write permission is restored before the checks so the temporary home can still
    // be removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    {
        WithoutDacOverride asAnOrdinaryUser;
        choose(locked);
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(sawMessage(QStringLiteral("Volume is locked.")));
    EXPECT_TRUE(win->destFolder.isEmpty());
    EXPECT_EQ(win->StaticText3->text(), QStringLiteral("-"));
}

// The window is closed while /2.jpg is held. After the release, that download is still written and
// removed from the camera, /3.jpg is never fetched, and the processed events bring no done
// message.
TEST_F(ImportWinTest, CloseDuringARunFinishesTheDownloadUnderWayAndRaisesNothingMore)
{
    const QByteArray second = jpegBytes(Qt::green);
    camera.state->addFile("/1.jpg", jpegBytes(Qt::red), "image/jpeg");
    camera.state->addFile("/2.jpg", second, "image/jpeg");
    camera.state->addFile("/3.jpg", jpegBytes(Qt::blue), "image/jpeg");
    camera.state->holdDownload = "/2.jpg";
    win->CheckBox1->setChecked(true);
    win->CheckBox2->setChecked(false);
    choose(dest);
    win->PushButton1->click();
    WAIT_UNTIL(camera.state->isHeld(), 10000);
    win->PushButton2->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ImportWin::existing(), nullptr);
    camera.state->release();
    ASSERT_TRUE(CameraWorker::waitForAll(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(fileBytes(dest + "/2.jpg"), second);
    EXPECT_FALSE(camera.state->has("/2.jpg"));
    EXPECT_TRUE(camera.state->has("/3.jpg"));
    EXPECT_EQ(camera.state->downloaded(), QList<QByteArray>({"/1.jpg", "/2.jpg"}));
    EXPECT_TRUE(doneText().isEmpty());
}

// An unplugged camera is no shortage of memory: the run says what happened and lets go of
// the last picture it showed.
TEST_F(ImportWinTest, ACameraThatFailsMidRunSaysSoAndKeepsWhatCame)
{
    // The handler collects failures that would otherwise go unhandled, and it is restored before
    // any check can fail.
    std::vector<FailureKind> failures;
    UnhandledFailureHandler previous =
        setUnhandledFailureHandler([&](FailureKind kind) { failures.push_back(kind); });
    camera.state->addFile("/1.jpg", jpegBytes(Qt::red), "image/jpeg");
    camera.state->addFile("/2.jpg", jpegBytes(Qt::green), "image/jpeg");
    camera.state->addFile("/3.jpg", jpegBytes(Qt::blue), "image/jpeg");
    // /2.jpg fails outright, so the run stops there with exactly one message. 1.jpg stays written,
    // and 2.jpg stays on the camera.
    camera.state->failing.insert("/2.jpg");
    camera.state->file("/3.jpg").reportedSize = 99999; // never reached
    win->CheckBox1->setChecked(true);
    choose(dest);
    runImport();
    setUnhandledFailureHandler(std::move(previous));
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("The camera stopped answering."));
    EXPECT_EQ(entries(dest), QStringList({"1.jpg"}));
    EXPECT_TRUE(camera.state->has("/2.jpg"));
    EXPECT_FALSE(events.contains("Done"));
    EXPECT_TRUE(win->Canvas1->pixmap().isNull());
    EXPECT_FALSE(win->ChasingArrows1->isVisibleTo(win));
    EXPECT_TRUE(win->PushButton1->isEnabled());
}

// A promised size of 1048576 bytes against a much smaller download counts as the camera failing.
// No file is written, nothing is removed, and no unhandled failure is reported.
TEST_F(ImportWinTest, AShortDownloadIsAFailureThatWritesAndDeletesNothing)
{
    int failures = 0;
    UnhandledFailureHandler previous = setUnhandledFailureHandler([&](FailureKind) { ++failures; });
    camera.state->addFile("/1.jpg", jpegBytes(Qt::red), "image/jpeg");
    camera.state->file("/1.jpg").reportedSize = 1 << 20; // the camera promised more than came
    win->CheckBox1->setChecked(true);
    choose(dest);
    runImport();
    setUnhandledFailureHandler(std::move(previous));
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(sawMessage(QStringLiteral("The camera stopped answering.")));
    EXPECT_TRUE(entries(dest).isEmpty());
    EXPECT_TRUE(camera.state->has("/1.jpg"));
    EXPECT_TRUE(camera.state->removed().isEmpty());
}
