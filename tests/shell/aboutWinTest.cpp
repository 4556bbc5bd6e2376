/*
 * Tests how the about window picks its picture, how it looks, and how long it lives. The picture
 * comes from Resources/splash.jpg when that file decodes, else from the built-in splash. The
 * splash closes only by its timer, while the About box outlives that timer and closes on a click.
 * TearDown deletes the window and restores the static period to 5000 because one test changes it.
 */
#include "shell/aboutWin.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kelvara;

namespace {

class aboutWinTest : public test::TempHomeTest {
protected:
    void TearDown() override
    {
        delete aboutWin::existing();
        aboutWin::period = 5000;
    }
};

} // namespace

// pictureIn falls back to splash() both for a missing file and for one that does not decode.
TEST_F(aboutWinTest, SplashJpgReplacesThePictureOnlyWhenItDecodes)
{
    const QString folder = home.file(QStringLiteral("Resources"));
    QDir().mkpath(folder);
    const QString splash = folder + QStringLiteral("/splash.jpg");
    EXPECT_EQ(aboutWin::pictureIn(folder), aboutWin::splash()) << "missing";

    QFile corrupt(splash);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // The file has a JPEG-like start but no image data, so decoding fails.
    corrupt.write("\xff\xd8\xff\xe0 not really a JPEG");
    corrupt.close();
    EXPECT_EQ(aboutWin::pictureIn(folder), aboutWin::splash()) << "corrupt";

    QImage own(615, 387, QImage::Format_RGB32);
    own.fill(Qt::red);
    ASSERT_TRUE(QFile::remove(splash));
    ASSERT_TRUE(own.save(splash, "JPEG"));
    const QImage read = aboutWin::pictureIn(folder);
    EXPECT_EQ(read.size(), QSize(615, 387));
    EXPECT_NE(read, aboutWin::splash());
    // JPEG is lossy, so the test checks that red stays high rather than comparing pixels exactly.
    EXPECT_GT(qRed(read.pixel(300, 200)), 200);

    EXPECT_EQ(aboutWin::splash().size(), QSize(615, 387));
    // splash() hands back the same object on every call, so it is built only once.
    EXPECT_EQ(&aboutWin::splash(), &aboutWin::splash()) << "drawn once, kept for the run";
}

TEST_F(aboutWinTest, TheWholeBottomRowIsGrey)
{
    aboutWin* about = aboutWin::instance();
    EXPECT_TRUE(about->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(about->size(), QSize(615, 387));
    // Grabbing renders the frameless window, and row 386 is its last row.
    const QImage shot = about->grab().toImage();
    ASSERT_EQ(shot.height(), 387);
    for (int x = 0; x < shot.width(); ++x)
        ASSERT_EQ(QColor(shot.pixel(x, 386)), QColor(184, 184, 184)) << x;
    EXPECT_EQ(about->StaticText1->text().count(u'\n'), 1);
    EXPECT_EQ(about->StaticText1->geometry(), QRect(20, 346, 303, 27));
}

TEST_F(aboutWinTest, TheSplashIgnoresClicksAndTheAboutBoxOutlivesTheTimer)
{
    // A period no run reaches, so the click surely comes first; then the test runs the
    // splash's own timer out.
    aboutWin::period = 3600 * 1000;
    QPointer<aboutWin> splash = aboutWin::instance();
    // The splash's own timer is its direct child.
    const QPointer<QTimer> timer = splash->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(timer.isNull());
    // A click while the splash's modal loop runs changes nothing; its timer ends it.
    int clicks = 0;
    bool openAfterClick = false;
    // A zero-delay shot runs inside exec()'s modal loop. It clicks, lets the click be handled,
    // records whether the splash is still open, then fires the timer at once to end the loop.
    QTimer::singleShot(0, splash, [&] {
        QTest::mouseClick(splash->Canvas1, Qt::LeftButton, {}, QPoint(300, 200));
        ++clicks;
        QCoreApplication::processEvents();
        openAfterClick = !splash.isNull() && splash->isVisible();
        if (timer)
            timer->start(0);
    });
    // A splash ended by its timer returns Rejected.
    EXPECT_EQ(splash->exec(), int(QDialog::Rejected));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(openAfterClick) << "a click closed the splash";
    // The window is deleted later, so the deferred deletes are flushed before checking the
    // QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());

    // With a zero period the timer runs out during the event loop below. Setting abouting marks
    // the window as the About box, which that timer must not close.
    aboutWin::period = 0;
    QPointer<aboutWin> about = aboutWin::instance();
    const QPointer<QTimer> aboutTimer = about->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(aboutTimer.isNull());
    about->show();
    about->abouting = true;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_FALSE(about.isNull()) << "the timer closed the About box";
    EXPECT_FALSE(aboutTimer->isActive()) << "the timer has run out";
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(aboutWin::instance(), about.data()) << "About again raises the same window";
    // Unlike the splash, the About box closes on a click and is then deleted.
    QTest::mouseClick(about->Canvas1, Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull());
}
