// A run's sheet on a real X display: the window system is told whose it is, and a window
// manager keeps it above the browser however the user clicks. Run on an X display (scripts/test
// runs it under a virtual one with a window manager); skipped elsewhere.
#include "tests/shell/AppFixture.h"

#include "batch/batchWin.h"
#include "shell/globals.h"
#include "shell/proggWin.h"
#include "tests/browser/XPointer.h"
#include "tests/support/BrowserControls.h"
#include "tests/support/Waits.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <xcb/xcb.h>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// What the X server says of the windows on it, on a connection of the test's own.
class XWindows {
public:
    XWindows() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XWindows() { xcb_disconnect(connection_); }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool usable() const { return root_ != XCB_NONE; }

    // The window `window` is transient for (WM_TRANSIENT_FOR), or none.
    xcb_window_t transientFor(xcb_window_t window) { return windowProperty(window, XCB_ATOM_WM_TRANSIENT_FOR); }

    // A window manager runs on the display (it names its check window on the root).
    bool managed() { return windowProperty(root_, atom("_NET_SUPPORTING_WM_CHECK")) != XCB_NONE; }

    // The place of `window`'s top-level window (its frame, under a window manager) among the
    // root's children, from the bottom; -1 when it is not found.
    int stackingPlace(xcb_window_t window)
    {
        const xcb_window_t top = topLevel(window);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree)
            return -1;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        int place = -1;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (children[i] == top)
                place = i;
        std::free(tree);
        return place;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 1, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t property)
    {
        if (property == XCB_ATOM_NONE)
            return XCB_NONE;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t value = XCB_NONE;
        if (reply && xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t)))
            value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }

    xcb_window_t topLevel(xcb_window_t window)
    {
        for (;;) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
            std::free(tree);
            if (parent == XCB_NONE || parent == root_)
                return window;
            window = parent;
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
};

class SheetOnScreen : public AppTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
        AppTest::SetUp();
        ASSERT_TRUE(windows.usable());
        globals::subdir = false;
        proggWin::setTimer1Period(0);
        // The run stops after its first picture until `release` is set, the program's loop
        // turning meanwhile as between two pictures of a long run.
        SourceDialog::setRunStepWatcher([this](int k, int) {
            if (k != 1)
                return;
            held = true;
            while (!release)
                turn();
        });
        const QString pictures = folder(QStringLiteral("pictures"));
        for (int i = 1; i <= 3; ++i)
            makePicture(pictures + QStringLiteral("/p%1.png").arg(i));
        open();
        browser = BrowserWin::existing();
        ASSERT_NE(browser, nullptr);
        browser->move(0, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browser, 30000));
        browser->Listfolder(pictures);
        browser->openfolder(pictures);
        WAIT_UNTIL(loaded(browser), 20000);
        // scripts/test starts a window manager beside the program: it may still be coming up.
        if (qEnvironmentVariableIsSet("KELVARA_TEST_WINDOW_MANAGER")) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return windows.managed(); }, 30000)) << "no window manager came up";
        }
    }

    void TearDown() override
    {
        release = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            SourceDialog::setRunStepWatcher(nullptr);
            proggWin::setTimer1Period(1000);
            AppTest::TearDown();
        }
    }

    XWindows windows;
    XPointer pointer;
    BrowserWin* browser = nullptr;
    bool held = false;
    bool release = false;
};

} // namespace

TEST_F(SheetOnScreen, ABatchsSheetStaysAboveTheBrowserAndItsStopInReach)
{
    // A batch started from the browser's button, the way a user starts one.
    BevelButton2(browser)->click();
    QPointer<batchWin> batch = batchWin::existing();
    ASSERT_FALSE(batch.isNull());
    ui.fileAnswers = {folder(QStringLiteral("out"))};
    batch->PushButton5->click();
    WAIT_UNTIL(held, 30000);
    QPointer<proggWin> sheet = proggWin::current();
    ASSERT_FALSE(sheet.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 30000));
    EXPECT_EQ(windows.transientFor(xcb_window_t(sheet->winId())), xcb_window_t(browser->winId()));

    if (windows.managed()) {
        // The sheet in front, then a click on the browser's grid, clear of the sheet: once the
        // window manager has made the browser active, the sheet is still above it.
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, 30000));
        const QPoint onGrid = Canvas1(browser)->mapToGlobal(QPoint(20, 20));
        ASSERT_FALSE(sheet->frameGeometry().contains(onGrid));
        pointer.moveTo(onGrid);
        pointer.press();
        pointer.release();
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser, 30000));
        EXPECT_GT(windows.stackingPlace(xcb_window_t(sheet->winId())),
                  windows.stackingPlace(xcb_window_t(browser->winId())));
    } else {
        std::cout << "[ NOTE ] no window manager on the display: the stacking was not checked\n";
    }

    // The browser's own sheet, which blocks the browser, leaves the run's Stop to the pointer.
    ProgressJob load;
    load.show(browser);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(load.sheet(), 30000));
    QPushButton* stop = sheet->PushButton1;
    pointer.moveTo(stop->mapToGlobal(stop->rect().center()));
    pointer.press();
    pointer.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet && sheet->finishing(); }, 30000)) << "Stop did not answer";
    load.close();
    release = true;
    WAIT_UNTIL(batch.isNull() || !batch->runUnderWay(), 30000);
}
