#include "tests/shell/AppFixture.h"

#include "batch/batchWin.h"
#include "common/fartThread.h"
#include "shell/Menu.h"
#include "shell/WorkBehindSheet.h"
#include "shell/proggWin.h"
#include "viewer/FormatWindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// Documents handed over by later launches, with work behind sheets that the test may hold:
// a held job waits until the test lets it go, and its caller's loop stays nested meanwhile,
// as for a big picture that takes a while. Jobs that are not held run at once, on this thread.
class HandOverTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        setSheetDelay(0);
        setSheetWorkRunner([this](std::function<void()> job) {
            if (!std::exchange(holdNext, false)) {
                job();
                return;
            }
            held.push_back(std::move(job));
            // From inside the loop that now waits for the job.
            QTimer::singleShot(0, qApp, [this] {
                if (auto then = std::exchange(whileHeld, {}))
                    then();
            });
        });
    }

    void TearDown() override
    {
        release();
        setSheetWorkRunner({});
        setSheetDelay(300);
        delete batchWin::existing();
        AppTest::TearDown();
    }

    void release()
    {
        for (std::function<void()>& job : std::exchange(held, {}))
            job();
    }

    // What the loops under way do meanwhile.
    static void letTheLoopRun()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QString picture(const QString& name) { return makePicture(home.file(name)); }
    QString notPicture(const QString& name) { return makeTextFile(home.file(name)); }

    size_t errorBoxes() const
    {
        return size_t(std::count_if(ui.messages.begin(), ui.messages.end(), [](const MessageRequest& m) {
            return m.message == QLatin1String("Filesystem error.");
        }));
    }

    bool holdNext = false;
    std::vector<std::function<void()>> held;
    std::function<void()> whileHeld;
};

// A hand-over's picture waits in a nested loop (its sheet) for as long as it takes; a later
// hand-over opens meanwhile, and neither its error nor one of the user's own (Open's, whose
// chooser waits for the work to end) is silenced by the error the earlier hand-over showed.
TEST_F(HandOverTest, ALaterHandOverOpensWhileAnEarlierOneWaitsInANestedLoop)
{
    open();
    const QString first = picture(QStringLiteral("held.png"));
    const QString later = picture(QStringLiteral("later.png"));
    const QString bad1 = notPicture(QStringLiteral("one.txt"));
    const QString bad2 = notPicture(QStringLiteral("two.txt"));
    const QString bad3 = notPicture(QStringLiteral("three.txt"));
    QStringList viewersWhileHeld{QStringLiteral("<not run>")};
    size_t boxesWhileHeld = 0;
    holdNext = true;
    whileHeld = [&] {
        program->queueDocuments({later, bad2});
        ui.fileAnswers.push_back(bad3);
        Menu::instance().dispatch(QStringLiteral("FileOpen"));
        letTheLoopRun();
        viewersWhileHeld = viewerFiles();
        boxesWhileHeld = errorBoxes();
        release();
    };
    program->queueDocuments({bad1, first});
    settle();
    EXPECT_EQ(viewersWhileHeld, QStringList{QStringLiteral("later.png")});
    EXPECT_EQ(boxesWhileHeld, 2u);
    EXPECT_EQ(viewerFiles(), (QStringList{"later.png", "held.png"}));
    EXPECT_EQ(errorBoxes(), 3u);
    EXPECT_TRUE(program->filesToOpen.isEmpty());
}

// A long session as a user has it: hundreds of hand-overs from later launches, between them
// error boxes answered with the keyboard and with Ctrl+W reaching the window as the box goes,
// viewers closed under their sheets, Stop, Save As and batch runs, and hand-overs during the
// splash. Every picture handed over opens and every hand-over of a file that is no picture
// shows its box, to the end.
TEST_F(HandOverTest, ALongSessionOpensEveryHandOverAndShowsEveryError)
{
    int handOvers = 0;
    size_t boxesExpected = 0;
    QStringList expected; // the pictures that must have opened by now, in any order
    QStringList opened;   // every picture a viewer showed
    auto handOver = [&](const QStringList& items) {
        ++handOvers;
        program->queueDocuments(items);
    };
    auto noteOpened = [&] {
        for (const QString& name : viewerFiles())
            if (!opened.contains(name))
                opened << name;
    };

    const QString splashPicture = picture(QStringLiteral("splash.png"));
    open([&] {
        handOver({splashPicture, notPicture(QStringLiteral("splash.txt"))});
        handOver({notPicture(QStringLiteral("splash2.txt"))});
    });
    expected << QStringLiteral("splash.png");
    boxesExpected += 2;
    noteOpened();

    const QString batchSource = folder(QStringLiteral("batch"));
    for (const char* name : {"b1.png", "b2.png"})
        makePicture(batchSource + u'/' + QLatin1String(name));

    const int rounds = 132;
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE(r);
        const QString tag = QString::number(r);
        // Each round starts with a viewer to work in.
        const QString base = picture(tag + QStringLiteral("base.png"));
        handOver({base});
        settle();
        noteOpened();
        expected << tag + QStringLiteral("base.png");
        ASSERT_FALSE(globals::openPrevWins.isEmpty());
        QPointer<prevWin> viewer = globals::openPrevWins.last();

        switch (r % 6) {
        case 0: { // an error box answered with Return, between two pictures
            ui.messageAnswers.push_back(MessageButton::Action);
            handOver({picture(tag + QStringLiteral("a.png")), notPicture(tag + QStringLiteral("a.txt")),
                      notPicture(tag + QStringLiteral("b.txt")), picture(tag + QStringLiteral("b.png"))});
            expected << tag + QStringLiteral("a.png") << tag + QStringLiteral("b.png");
            boxesExpected += 1;
            break;
        }
        case 1: { // Ctrl+W while the box is up, and again as it closes; a hand-over meanwhile
            const QString during = picture(tag + QStringLiteral("during.png"));
            ui.whileMessageShown = [&, viewer](const MessageRequest&) {
                if (viewer)
                    QTest::keyClick(viewer.data(), Qt::Key_W, Qt::ControlModifier);
                handOver({during});
                QTimer::singleShot(0, qApp, [viewer] {
                    if (viewer)
                        QTest::keyClick(viewer.data(), Qt::Key_W, Qt::ControlModifier);
                });
            };
            handOver({notPicture(tag + QStringLiteral("c.txt"))});
            settle();
            ui.whileMessageShown = nullptr;
            expected << tag + QStringLiteral("during.png");
            boxesExpected += 1;
            break;
        }
        case 2: { // a hand-over's picture behind its sheet, Stop, and hand-overs meanwhile
            holdNext = true;
            whileHeld = [&, tag] {
                handOver({picture(tag + QStringLiteral("meanwhile.png")), notPicture(tag + QStringLiteral("d.txt"))});
                letTheLoopRun();
                noteOpened();
                // No dialog waits: they are handled now, not once the sheet's loop returns.
                EXPECT_TRUE(opened.contains(tag + QStringLiteral("meanwhile.png")));
                EXPECT_EQ(errorBoxes(), boxesExpected);
                if (proggWin* sheet = proggWin::current())
                    sheet->PushButton1->click();
                release();
            };
            handOver({picture(tag + QStringLiteral("stopped.png"))});
            expected << tag + QStringLiteral("meanwhile.png");
            boxesExpected += 1;
            break;
        }
        case 3: { // a viewer closed under its sheet (a turn), with a hand-over meanwhile
            holdNext = true;
            bool stayed = false;
            whileHeld = [&, viewer, tag] {
                if (viewer) {
                    QTest::keyClick(viewer.data(), Qt::Key_W, Qt::ControlModifier);
                    viewer->close();
                }
                handOver({notPicture(tag + QStringLiteral("e.txt")), picture(tag + QStringLiteral("under.png"))});
                letTheLoopRun();
                noteOpened();
                EXPECT_TRUE(opened.contains(tag + QStringLiteral("under.png")));
                EXPECT_EQ(errorBoxes(), boxesExpected + 1);
                stayed = viewer && viewer->isVisible();
                release();
            };
            viewer->activateWindow();
            viewer->MenuAction(QStringLiteral("RotateRotateCW"), 0);
            EXPECT_TRUE(stayed) << "the viewer stays while its sheet is up";
            expected << tag + QStringLiteral("under.png");
            boxesExpected += 1;
            break;
        }
        case 4: { // Save As, with hand-overs while its dialog waits
            const QString target = home.file(tag + QStringLiteral("saved.png"));
            ui.dialogScripts.push_back([&, tag](QDialog& dialog) {
                handOver({picture(tag + QStringLiteral("f.png")), notPicture(tag + QStringLiteral("f.txt"))});
                letTheLoopRun();
                auto& formats = dynamic_cast<FormatWindow&>(dialog);
                formats.PushButton1->click();
                return formats.result();
            });
            ui.fileAnswers.push_back(target);
            viewer->hasChanged = true;
            EXPECT_TRUE(viewer->SaveAs());
            EXPECT_TRUE(QFileInfo::exists(target));
            expected << tag + QStringLiteral("f.png");
            boxesExpected += 1;
            break;
        }
        case 5: { // a batch run, with hand-overs while it works
            batchWin* batch = batchWin::instance();
            batch->show();
            batch->chooseSource(batchSource);
            batch->PopupMenu1->setCurrentIndex(8);
            const QString destination = folder(QStringLiteral("converted") + tag);
            QPointer<batchWin> window(batch);
            ui.fileAnswers.push_back(destination);
            batch->PushButton5->click();
            handOver({picture(tag + QStringLiteral("g.png")), notPicture(tag + QStringLiteral("g.txt"))});
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window || !window->batchThread->isRunning(); }, 60000));
            EXPECT_EQ(QDir(destination).entryList(QDir::Files).size(), 2);
            expected << tag + QStringLiteral("g.png");
            boxesExpected += 1;
            break;
        }
        }
        settle();
        noteOpened();
        EXPECT_TRUE(held.empty());
        EXPECT_TRUE(program->filesToOpen.isEmpty());
        for (const QString& name : expected)
            EXPECT_TRUE(opened.contains(name)) << name.toStdString() << " was handed over and did not open";
        EXPECT_EQ(errorBoxes(), boxesExpected) << "every hand-over of a file that is no picture says so, once";
        ASSERT_FALSE(HasFailure());
        // The viewers close between rounds, without a question.
        for (const QPointer<prevWin>& each : QList<QPointer<prevWin>>(globals::openPrevWins)) {
            if (each) {
                each->hasChanged = false;
                each->close();
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GE(handOvers, 300);
    EXPECT_FALSE(opened.contains(QStringLiteral("2stopped.png"))) << "Stop is the user's answer";
}

} // namespace
