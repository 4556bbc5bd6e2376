// Drops from another program, through the window system: a file manager's drag (a process of
// its own) carried by the X pointer onto the browser. Run on a real X display (scripts/test
// runs it under a virtual one); skipped elsewhere.
#include "tests/shell/AppFixture.h"

#include "batch/batchWin.h"
#include "presentation/WebWin.h"
#include "presentation/indexWin.h"
#include "presentation/slideprefWin.h"
#include "shell/globals.h"
#include "tests/support/BrowserControls.h"
#include "tests/support/Waits.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <functional>

#include "tests/browser/XPointer.h"

using namespace kelvara;
using namespace kelvara::test;

namespace {

// How the other program holds its drag: to the end, as file managers do, or only until the
// drop is sent, after which the target can no longer read what was dropped.
enum class Holding { Keeps, LetsGo };

// The file manager: the helper program, and what it has said so far.
class DragSource {
public:
    DragSource(const QString& file, QPoint at, Holding holding)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                lines_ << QString::fromUtf8(process_.readLine()).trimmed();
        });
        QStringList arguments{file, QString::number(at.x()), QString::number(at.y())};
        if (holding == Holding::LetsGo)
            arguments << QStringLiteral("lets-go");
        process_.start(QStringLiteral(KELVARA_DRAG_SOURCE), arguments);
    }
    ~DragSource()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    // The words after `what` in the last line that begins with it; empty when none does.
    QStringList last(const QString& what) const
    {
        for (auto line = lines_.crbegin(); line != lines_.crend(); ++line) {
            QStringList words = line->split(u' ');
            if (words.first() == what)
                return words.mid(1);
        }
        return {};
    }
    bool said(const QString& what) const { return lines_.contains(what) || !last(what).isEmpty(); }

private:
    QProcess process_;
    QStringList lines_;
};

class DropOnScreen : public AppTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
        AppTest::SetUp();
        ASSERT_TRUE(pointer.usable());
        globals::subdir = false;
        folderPath = folder(QStringLiteral("Dropped"));
        for (const char* name : {"one.png", "two.png"})
            makePicture(folderPath + '/' + QLatin1String(name));
        picturePath = makePicture(home.file(QStringLiteral("single.png")));
        open();
        browser = BrowserWin::existing();
        ASSERT_NE(browser, nullptr);
        browser->move(0, 0);
        browser->raise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browser, 30000));
        WAIT_UNTIL(loaded(browser), 20000);
    }

    // Drags `file` from the other program onto `target`'s centre and lets go; the action the
    // drag ended with, as the other program learnt it.
    int dropFromOtherProgram(const QString& file, QWidget* target, Holding holding = Holding::Keeps)
    {
        // Beside the browser, so the pointer's way to the target is clear of other windows.
        const QRect browserFrame = browser->frameGeometry();
        const QPoint sourceAt(browserFrame.right() + 40, browserFrame.top() + 40);
        if (sourceAt.x() + 200 > QGuiApplication::primaryScreen()->geometry().right()) {
            ADD_FAILURE() << "the screen has no room for the other program beside the browser";
            return -1;
        }
        DragSource source(file, sourceAt, holding);
        if (!QTest::qWaitFor([&] { return source.said(QStringLiteral("ready")); }, 30000)) {
            ADD_FAILURE() << "the other program showed no window";
            return -1;
        }
        const QStringList centre = source.last(QStringLiteral("ready"));
        const QPoint start(centre.value(0).toInt(), centre.value(1).toInt());
        pointer.moveTo(start);
        pointer.press();
        // Past the drag distance within its window; X sends no motion for a pointer that stays.
        int step = 0;
        if (!QTest::qWaitFor(
                [&] {
                    pointer.moveTo(start + QPoint(10 + (++step % 20), 10));
                    return source.said(QStringLiteral("dragging"));
                },
                30000)) {
            pointer.release();
            ADD_FAILURE() << "the other program started no drag";
            return -1;
        }
        // Onto the target in one move, then wiggling on it until its answer reaches the source.
        const QPoint over = target->mapToGlobal(target->rect().center());
        const bool answered = QTest::qWaitFor(
            [&] {
                pointer.moveTo(over + QPoint(++step % 2, 0));
                return source.last(QStringLiteral("action")) == QStringList{QString::number(int(Qt::CopyAction))};
            },
            30000);
        pointer.release();
        if (!answered) {
            ADD_FAILURE() << "the target did not answer Copy";
            return -1;
        }
        if (!QTest::qWaitFor([&] { return source.said(QStringLiteral("result")); }, 30000)) {
            ADD_FAILURE() << "the drag did not end";
            return -1;
        }
        return source.last(QStringLiteral("result")).value(0).toInt();
    }

    XPointer pointer;
    BrowserWin* browser = nullptr;
    QString folderPath;
    QString picturePath;
};

} // namespace

TEST_F(DropOnScreen, AFolderDroppedOnTheGridIsShown)
{
    EXPECT_EQ(dropFromOtherProgram(folderPath, Canvas1(browser)), int(Qt::CopyAction));
    WAIT_UNTIL(browser->currentFolder() == QDir::cleanPath(folderPath) && loaded(browser), 30000);
    EXPECT_EQ(browser->bilder(), 2);
    EXPECT_EQ(PopupMenu1(browser)->currentText(), QStringLiteral("Dropped"));
}

TEST_F(DropOnScreen, APictureDroppedOnTheGridOpensAViewer)
{
    const QString shown = browser->currentFolder();
    EXPECT_EQ(dropFromOtherProgram(picturePath, Canvas1(browser)), int(Qt::CopyAction));
    WAIT_UNTIL(globals::openPrevWins.size() == 1 && globals::openPrevWins[0] &&
                   globals::openPrevWins[0]->isVisible(),
               30000);
    EXPECT_EQ(globals::openPrevWins[0]->file, QDir::cleanPath(picturePath));
    EXPECT_EQ(browser->currentFolder(), shown);
}

// Each hand-off button gives the folder to its dialog, which comes into view.
TEST_F(DropOnScreen, AFolderDroppedOnAHandOffButtonBecomesItsDialogsSource)
{
    const struct {
        const char* button;
        std::function<SourceDialog*()> dialog;
    } cases[] = {
        {"BevelButton2", [] { return batchWin::existing(); }},
        {"BevelButton3", [] { return indexWin::existing(); }},
        {"BevelButton7", [] { return WebWin::existing(); }},
        {"BevelButton6", [] { return slideprefWin::existing(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(dropFromOtherProgram(folderPath, browserControl<QToolButton>(browser, c.button)),
                  int(Qt::CopyAction));
        WAIT_UNTIL(c.dialog() && c.dialog()->fileArray().size() == 2, 30000);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c.dialog(), 30000));
        // Out of the way of the next drag, which comes from beside the browser.
        c.dialog()->hide();
    }
    EXPECT_TRUE(ui.messages.empty());
}

// A drag whose data is gone once the drop is sent still hands over what it carried while it
// moved over the target.
TEST_F(DropOnScreen, ADropWhoseSourceLetsGoOfItsDataHandsOverWhatTheDragCarried)
{
    const struct {
        const char* target;
        QString item;
        std::function<bool()> handedOver;
    } cases[] = {
        {"BevelButton3", folderPath, [] { return indexWin::existing() && indexWin::existing()->fileArray().size() == 2; }},
        {"Canvas1", folderPath, [this] { return browser->currentFolder() == QDir::cleanPath(folderPath) && loaded(browser); }},
        // Last: the viewer it opens may stand in front of the browser.
        {"Canvas1", picturePath,
         [this] {
             return globals::openPrevWins.size() == 1 && globals::openPrevWins[0] &&
                 globals::openPrevWins[0]->isVisible() &&
                 globals::openPrevWins[0]->file == QDir::cleanPath(picturePath);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        QWidget* target = QLatin1String(c.target) == QLatin1String("Canvas1")
            ? static_cast<QWidget*>(Canvas1(browser))
            : browserControl<QToolButton>(browser, c.target);
        EXPECT_EQ(dropFromOtherProgram(c.item, target, Holding::LetsGo), int(Qt::CopyAction));
        WAIT_UNTIL(c.handedOver(), 30000);
    }
    EXPECT_TRUE(ui.messages.empty());
}
