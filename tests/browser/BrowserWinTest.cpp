#include "browser/BrowserWin.h"
#include "browser/GridGeometry.h"
#include "common/Splitter.h"
#include "common/fartThread.h"
#include "import/ImportWin.h"
#include "platform/cameras/CameraDetector.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include "platform/runtime/DecodePool.h"

#include <QThreadPool>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class FakeCamera : public CameraDetector {
public:
    explicit FakeCamera(bool connected) : connected_(connected) { setCameraDetector(this); }
    ~FakeCamera() override
    {
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        setCameraDetector(nullptr);
    }
    bool cameraConnected() override { return connected_; }

private:
    bool connected_;
};

class BrowserWinTest : public test::TempHomeTest {
protected:
    void TearDown() override
    {
        if (BrowserWin* browser = BrowserWin::existing()) {
            browser->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (ImportWin* import = ImportWin::existing()) {
            import->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void makeFolder(int pictures)
    {
        QDir().mkpath(home.file(QStringLiteral("pics")));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::gray);
        for (int i = 1; i <= pictures; ++i)
            ASSERT_TRUE(image.save(home.file(QStringLiteral("pics/p%1.png").arg(i, 4, 10, QLatin1Char('0')))));
    }

    static void waitForLoad(BrowserWin* browser)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!browser->fartThread1->isRunning() && !browser->fartThread3->isRunning(), 10000);
    }

    FakeCamera camera{false};
};

} // namespace

TEST_F(BrowserWinTest, ResizingKeepsTheFolderListAndStretchesTheGrid)
{
    BrowserWin* browser = BrowserWin::instance();
    QWidget* content = browser->centralWidget();
    QTRY_COMPARE(content->size(), QSize(735, 405));
    browser->resize(browser->width() + 100, browser->height() + 50);
    QTRY_COMPARE(content->width(), 835);
    EXPECT_EQ(browser->ListBox1->width(), 247);
    EXPECT_EQ(browser->Canvas1->geometry(), QRect(261, 43, 559, 397));
    EXPECT_EQ(browser->ScrollBar1->geometry(), QRect(820, 42, 16, 399));
    EXPECT_EQ(browser->Placard1->geometry(), QRect(259, 440, 562, 16));
    EXPECT_EQ(browser->PopupMenu1->width(), 381);
    EXPECT_EQ(browser->Canvas1->columns(), 3);
}

TEST_F(BrowserWinTest, ShrinkingAfterTheSplitterWentRightLeavesNoNegativeWidth)
{
    BrowserWin* browser = BrowserWin::instance();
    QTRY_COMPARE(browser->centralWidget()->size(), QSize(735, 405));
    browser->Splitter1->dragBy(1000);
    EXPECT_EQ(browser->Splitter1->x(), 569);
    const int chrome = browser->height() - browser->centralWidget()->height();
    browser->resize(500, 200 + chrome);
    QTRY_COMPARE(browser->centralWidget()->width(), 500);
    EXPECT_GE(browser->Canvas1->width(), 0);
    EXPECT_EQ(browser->Splitter1->x() + browser->Splitter1->width(), 350);
    EXPECT_EQ(browser->Canvas1->x() + browser->Canvas1->width(), 485);
}

TEST_F(BrowserWinTest, ScrollingByTheBarAndTheWheel)
{
    makeFolder(30);
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(home.file(QStringLiteral("pics")));
    waitForLoad(browser);
    ASSERT_EQ(browser->bilder(), 30);
    // 30 cells in 3 columns: 10 rows, 10 x 167 + 20 - 349 = 1341.
    EXPECT_EQ(browser->ScrollBar1->maximum(), 1341);
    browser->ScrollBar1->setValue(100);
    EXPECT_EQ(browser->lastl, 100);
    EXPECT_TRUE(browser->updateCanvas);
    EXPECT_EQ(browser->Canvas1->cellOnScreen(1).top(), 20 - 100);
    QWheelEvent down(QPointF(50, 50), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(browser->Canvas1, &down);
    EXPECT_EQ(browser->ScrollBar1->value(), 120);
}

TEST_F(BrowserWinTest, ClosingAndReopeningGivesAFreshEmptyBrowserAndChecksForACameraAgain)
{
    makeFolder(3);
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(home.file(QStringLiteral("pics")));
    waitForLoad(browser);
    EXPECT_EQ(browser->pictureCount, 3);
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BrowserWin::existing(), nullptr);

    FakeCamera attached(true);
    BrowserWin* fresh = BrowserWin::instance();
    EXPECT_EQ(fresh->bilder(), 0);
    EXPECT_EQ(fresh->pictureCount, 0);
    EXPECT_TRUE(fresh->currentFolder.isEmpty());
    QTRY_VERIFY(ImportWin::existing() && ImportWin::existing()->isVisible());
    EXPECT_EQ(ImportWin::existing()->windowTitle(), QStringLiteral("Import"));
}

TEST_F(BrowserWinTest, AResizeStormDuringALoadEndsInOneConsistentColumnCount)
{
    makeFolder(500);
    BrowserWin* browser = BrowserWin::instance();
    browser->openfolder(home.file(QStringLiteral("pics")));
    const int chrome = browser->height() - browser->centralWidget()->height();
    for (int step = 0; browser->fartThread1->isRunning() && step < 100000; ++step) {
        browser->resize(600 + (step * 37) % 700, 405 + chrome);
        QCoreApplication::processEvents();
    }
    waitForLoad(browser);
    browser->resize(900, 405 + chrome);
    QCoreApplication::processEvents();
    ASSERT_EQ(browser->bilder(), 500);
    EXPECT_EQ(browser->Canvas1->columns(), GridGeometry::columns(browser->Canvas1->width()));
    const int rows = GridGeometry::rows(500, browser->Canvas1->columns());
    EXPECT_EQ(browser->ScrollBar1->maximum(), GridGeometry::scrollMaximum(rows, 128, browser->ScrollBar1->height()));
    for (int i = 1; i <= 500; ++i)
        ASSERT_TRUE(browser->pic(i).visible) << i;
}
