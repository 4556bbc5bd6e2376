#include "browser/BrowserWin.h"
#include "browser/MarksFile.h"
#include "browser/ThumbnailSource.h"
#include "common/BusyArrows.h"
#include "common/fartThread.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/CustomIcons.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "tests/support/ScriptedModalUi.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include "platform/runtime/DecodePool.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/stat.h>

using namespace kelvara;

namespace {

class NoCamera : public CameraDetector {
public:
    NoCamera() { setCameraDetector(this); }
    ~NoCamera() override
    {
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        setCameraDetector(nullptr);
    }
    bool cameraConnected() override { return false; }
};

class FolderLoadTest : public test::TempHomeTest {
protected:
    void SetUp() override
    {
        globals::preload = false;
        globals::subdir = false;
        proggWin::setTimer1Period(10);
    }
    void TearDown() override
    {
        if (BrowserWin* browser = BrowserWin::existing()) {
            browser->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        QCoreApplication::processEvents();
        globals::preload = false;
        globals::subdir = false;
    }

    QString folder(const QString& relative = QString()) const
    {
        return QDir::cleanPath(home.file(QStringLiteral("f/") + relative));
    }
    void picture(const QString& relative, QSize size = QSize(60, 40)) const
    {
        QDir().mkpath(QFileInfo(folder(relative)).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        ASSERT_TRUE(image.save(folder(relative), "PNG"));
    }
    void text(const QString& relative, const QByteArray& bytes = "text") const
    {
        QDir().mkpath(QFileInfo(folder(relative)).absolutePath());
        QFile file(folder(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    BrowserWin* load(const QString& where)
    {
        BrowserWin* browser = BrowserWin::instance();
        browser->openfolder(where);
        waitForLoad(browser);
        return browser;
    }
    static void waitForLoad(BrowserWin* browser)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!browser->fartThread1->isRunning() && !browser->fartThread3->isRunning(), 20000);
    }
    static QStringList names(BrowserWin* browser)
    {
        QStringList out;
        for (int i = 1; i <= browser->bilder(); ++i)
            out << browser->pic(i).name + (browser->pic(i).folder ? QStringLiteral("/") : QString());
        return out;
    }

    test::ScriptedModalUi ui;
    NoCamera camera;
};

} // namespace

TEST_F(FolderLoadTest, FlatLoadMakesCellsForFoldersAndPicturesOnly)
{
    picture(QStringLiteral("b.png"));
    picture(QStringLiteral("a.png"));
    text(QStringLiteral("notes.txt"));
    text(QStringLiteral("shot.CR2"), "not really raw");
    picture(QStringLiteral(".hidden.png"));
    QDir().mkpath(folder(QStringLiteral("sub")));
    QDir().mkpath(folder(QStringLiteral("Tool.app")));
    for (bool preload : {false, true}) {
        globals::preload = preload;
        BrowserWin* browser = load(folder());
        EXPECT_EQ(names(browser).join(u' '), QStringLiteral("a.png b.png shot.CR2 sub/")) << preload;
        EXPECT_EQ(browser->pictureCount, 3);
        EXPECT_EQ(browser->folderCount, 1);
        EXPECT_EQ(browser->infotext->text(), QStringLiteral("4 Objects, 3 Images and 1 Folders."));
        EXPECT_TRUE(browser->pic(3).isRaw);
        EXPECT_TRUE(browser->pic(4).showed);
        browser->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FolderLoadTest, RecursiveLoadSkipsHiddenFoldersLinksAndFifos)
{
    picture(QStringLiteral("1.png"));
    picture(QStringLiteral("s/2.png"));
    picture(QStringLiteral("s/t/3.png"));
    picture(QStringLiteral(".secret/4.png"));
    text(QStringLiteral("s/raw.CR2"));
    QFile::link(folder(), folder(QStringLiteral("s/t/loop")));
    ASSERT_EQ(mkfifo(QFile::encodeName(folder(QStringLiteral("s/pipe"))).constData(), 0600), 0);
    globals::subdir = true;
    BrowserWin* browser = load(folder());
    EXPECT_EQ(names(browser).join(u' '), QStringLiteral("1.png 2.png 3.png"));
    EXPECT_EQ(browser->pictureCount, 3);
    EXPECT_EQ(browser->folderCount, 0);
    EXPECT_EQ(browser->infotext->text(), QStringLiteral("3 Objects, 3 Images and 0 Folders."));
    EXPECT_EQ(browser->fartThread3->pixx, 3);
    // Visible items walked: 1.png, 2.png, raw.CR2, pipe, 3.png; the count also saw 4.png.
    EXPECT_EQ(browser->fartThread3->current, 5);
    EXPECT_EQ(browser->fartThread3->antalF, 6);
}

TEST_F(FolderLoadTest, MarksFilesInBothForms)
{
    picture(QStringLiteral("a.jpg.png"));
    picture(QStringLiteral("b.png"));
    picture(QStringLiteral("s/c.png"));
    QDir().mkpath(folder(QStringLiteral("x")));
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->bilder(), 4); // a, b, s, x
    browser->pic(1).mark = 3;
    browser->SaveMarked(browser->currentFolder);
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("a.jpg.png : 3\n"));

    // The setting at the moment of writing decides the form: every cell of the folder, mark 0
    // included, folder cells too.
    globals::subdir = true;
    browser->openfolder(folder());
    waitForLoad(browser);
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("a.jpg.png : 3\nb.png : 0\ns : 0\nx : 0\n"));
    ASSERT_EQ(names(browser).join(u' '), QStringLiteral("a.jpg.png b.png c.png"));
    EXPECT_EQ(browser->pic(1).mark, 3);
    browser->pic(3).mark = 7;
    browser->SaveMarked(browser->currentFolder);
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("a.jpg.png : 3\nb.png : 0\n"));
    EXPECT_EQ(bytesOf(folder(QStringLiteral("s/") + MarksFile::kName)), QByteArray("c.png : 7\n"));
}

TEST_F(FolderLoadTest, OpeningAnotherFolderDuringALoadLeavesTheOldMarksAlone)
{
    for (int i = 0; i < 60; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')));
    text(MarksFile::kName, "p00.png : 4\np59.png : 2\n");
    QDir().mkpath(home.file(QStringLiteral("other")));
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    for (int pass = 0; pass < 10000 && browser->bilder() < 1; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(browser->fartThread1->isRunning());
    browser->openfolder(home.file(QStringLiteral("other")));
    waitForLoad(browser);
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p00.png : 4\np59.png : 2\n"));
    EXPECT_EQ(proggWin::current(), nullptr);
}

TEST_F(FolderLoadTest, StopKeepsTheMarksOfFilesNotLoaded)
{
    // Enough files that the load is still far from the end when Stop is pressed.
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    text(MarksFile::kName, "p000.png : 4\np299.png : 2\n");
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    // One pass of the loop at a time, so the load is caught early.
    for (int pass = 0; pass < 10000 && browser->bilder() < 2; ++pass)
        QCoreApplication::processEvents();
    ASSERT_NE(proggWin::current(), nullptr);
    proggWin::current()->PushButton1_Action();
    waitForLoad(browser);
    EXPECT_EQ(ui.beeps, 1);
    const int loaded = browser->bilder();
    ASSERT_LT(loaded, 299);
    EXPECT_EQ(browser->pic(1).mark, 4);
    EXPECT_EQ(browser->pictureCount, loaded);
    browser->pic(2).mark = 1;
    browser->openfolder(QString());
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p000.png : 4\np001.png : 1\np299.png : 2\n"));
}

TEST_F(FolderLoadTest, OnlyCellsOnScreenAreProducedAndTheCacheSavesDecoding)
{
    for (int i = 0; i < 30; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    const int before = thumbnailDecodeCount();
    BrowserWin* browser = load(folder());
    // 3 columns; rows 0 and 1 and the top of row 2 show in a grid 347 high.
    QTRY_COMPARE(thumbnailDecodeCount() - before, 9);
    QThreadPool::globalInstance()->waitForDone();
    DecodePool::shared().waitForDone();
    QTRY_VERIFY(browser->ChasingArrows1->isHidden());
    EXPECT_TRUE(ThumbnailCache::has(folder(QStringLiteral("p00.png"))));
    EXPECT_FALSE(browser->pic(10).showed);
    browser->ScrollBar1->setValue(167 * 2);
    QTRY_COMPARE(thumbnailDecodeCount() - before, 15);
    EXPECT_TRUE(browser->pic(15).showed);

    // A second load reads the cached thumbnails; a changed file is decoded again.
    {
        QFile changed(folder(QStringLiteral("p01.png")));
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    const int second = thumbnailDecodeCount();
    browser->openfolder(folder());
    waitForLoad(browser);
    QThreadPool::globalInstance()->waitForDone();
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(thumbnailDecodeCount() - second, 1);
}

TEST_F(FolderLoadTest, DigitKeysMarkTheSelectedPicturesAndDoubleClicksOpen)
{
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.png"));
    QDir().mkpath(folder(QStringLiteral("sub")));
    picture(QStringLiteral("sub/c.png"));
    QStringList opened;
    BrowserWin::setOpenImage([&](const QString& file) {
        opened << file;
        return true;
    });
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->bilder(), 3);
    browser->pic(1).selected = true;
    browser->pic(3).selected = true; // the folder cell takes no mark
    QTest::keyClick(browser->Canvas1, Qt::Key_4, Qt::NoModifier);
    EXPECT_EQ(browser->pic(1).mark, 4);
    EXPECT_EQ(browser->pic(2).mark, 0);
    EXPECT_EQ(browser->pic(3).mark, 0);
    browser->EditUnmarkAll_Action();
    EXPECT_EQ(browser->pic(1).mark, 0);

    const QPoint onB = browser->Canvas1->cellOnScreen(2).center();
    QTest::mouseClick(browser->Canvas1, Qt::LeftButton, Qt::NoModifier, onB);
    EXPECT_TRUE(browser->pic(2).selected);
    EXPECT_FALSE(browser->pic(1).selected);
    QTest::mouseClick(browser->Canvas1, Qt::LeftButton, Qt::NoModifier, onB);
    EXPECT_EQ(opened, QStringList{folder(QStringLiteral("b.png"))});

    const QPoint onSub = browser->Canvas1->cellOnScreen(3).center();
    QTest::mouseClick(browser->Canvas1, Qt::LeftButton, Qt::NoModifier, onSub);
    QTest::mouseClick(browser->Canvas1, Qt::LeftButton, Qt::NoModifier, onSub);
    waitForLoad(browser);
    EXPECT_EQ(browser->currentFolder, folder(QStringLiteral("sub")));
    EXPECT_EQ(browser->bilder(), 1);
    BrowserWin::setOpenImage(nullptr);
}

TEST_F(FolderLoadTest, APictureSavedIntoTheShownFolderBecomesANewCell)
{
    picture(QStringLiteral("a.png"));
    BrowserWin* browser = load(folder());
    ASSERT_EQ(browser->pictureCount, 1);
    picture(QStringLiteral("new.png"));
    QImage saved(40, 30, QImage::Format_RGB32);
    saved.fill(Qt::red);
    globals::makeCustomIcon(saved, folder(QStringLiteral("new.png")));
    ASSERT_EQ(browser->bilder(), 2);
    EXPECT_EQ(browser->pic(2).file, folder(QStringLiteral("new.png")));
    EXPECT_TRUE(browser->pic(2).showed);
    EXPECT_EQ(browser->pictureCount, 2);
    EXPECT_EQ(browser->infotext->text(), QStringLiteral("2 Objects, 2 Images and 0 Folders."));
    // Saved again: the cell is renewed, not added.
    globals::makeCustomIcon(saved, folder(QStringLiteral("new.png")));
    EXPECT_EQ(browser->bilder(), 2);
}

TEST_F(FolderLoadTest, ClosingTheBrowserDuringALoadUnwindsItAndLeavesTheMarksAlone)
{
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    text(MarksFile::kName, "p000.png : 4\n");
    QPointer<BrowserWin> browser = BrowserWin::instance();
    browser->openfolder(folder());
    for (int pass = 0; pass < 10000 && browser->bilder() < 2; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(browser->fartThread1->isRunning());
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(browser.isNull());
    EXPECT_EQ(proggWin::current(), nullptr);
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p000.png : 4\n"));
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
}

TEST_F(FolderLoadTest, MarksSetDuringALoadAreLaidOverTheStoredOnes)
{
    for (int i = 0; i < 300; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), QSize(4, 4));
    text(MarksFile::kName, "p000.png : 4\np001.png : 6\np299.png : 2\n");
    QDir().mkpath(home.file(QStringLiteral("other")));
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(folder());
    for (int pass = 0; pass < 10000 && browser->bilder() < 2; ++pass)
        QCoreApplication::processEvents();
    ASSERT_TRUE(browser->fartThread1->isRunning());
    // Cleared p001 (stored 6), then marked p000 (stored 4) with 7.
    browser->pic(1).selected = true;
    browser->pic(2).selected = true;
    browser->setMark(0);
    browser->pic(2).selected = false;
    browser->setMark(7);
    browser->openfolder(home.file(QStringLiteral("other")));
    waitForLoad(browser);
    EXPECT_EQ(bytesOf(folder(MarksFile::kName)), QByteArray("p000.png : 7\np299.png : 2\n"));
}

namespace {

// Holds every worker of the program's decoding pool until released, so that the work a
// test queues stays queued.
class BusyPool {
public:
    BusyPool()
    {
        DecodePool& pool = DecodePool::shared();
        for (int i = 0; i < pool.threadCount(); ++i) {
            pool.start(batch_, [this] {
                std::unique_lock lock(mutex_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_ == pool.threadCount(); });
    }
    ~BusyPool() { release(); }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::shared_ptr<DecodePool::Batch> batch_ = DecodePool::shared().newBatch();
    std::mutex mutex_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool released_ = false;
};

} // namespace

// Thumbnails queued for the cells of a folder that is left are never made.
TEST_F(FolderLoadTest, ANewFolderDropsTheThumbnailsQueuedForTheOldOne)
{
    for (int i = 0; i < 30; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    QDir().mkpath(folder(QStringLiteral("empty")));
    BrowserWin* browser = load(folder());
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    const int before = thumbnailDecodeCount();
    {
        BusyPool busy;
        browser->ScrollBar1->setValue(browser->ScrollBar1->maximum()); // more rows to produce
        ASSERT_FALSE(browser->ChasingArrows1->isHidden()); // thumbnails are queued
        browser->openfolder(folder(QStringLiteral("empty")));
        waitForLoad(browser);
    }
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(thumbnailDecodeCount() - before, 0);
}

// Stop ends a preloading load even while it waits for a worker that does not come back, and
// the thumbnails queued ahead of it are never made.
TEST_F(FolderLoadTest, StopEndsALoadWaitingForAWorkerAndDropsItsQueuedThumbnails)
{
    for (int i = 0; i < 20; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')), QSize(300, 200));
    globals::preload = true;
    const int before = thumbnailDecodeCount();
    BrowserWin* browser = BrowserWin::instance();
    {
        BusyPool busy;
        browser->openfolder(folder());
        QTRY_VERIFY(proggWin::current() != nullptr);
        proggWin::current()->PushButton1_Action();
        waitForLoad(browser);
        EXPECT_EQ(browser->bilder(), 0);
        EXPECT_EQ(ui.beeps, 1);
    }
    DecodePool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(thumbnailDecodeCount() - before, 0);
}
