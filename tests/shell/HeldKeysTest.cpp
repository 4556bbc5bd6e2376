#include "shell/HeldKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

using namespace kelvara;

namespace {

enum class Win { A, B };

// One key event as the window system hands it over: a press goes to the shortcuts first
// and reaches the window only when none takes it.
struct Key {
    Win to;
    QEvent::Type type;
    ulong time;
    bool marked = false; // the toolkit saw it was a repeat
};

// Two windows, and a Ctrl+W item that works in every window of the application, as the
// menu bar's do.
class HeldKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QWidget* window : {&a, &b}) {
            window->resize(80, 60);
            window->show();
        }
        close.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_W));
        close.setShortcutContext(Qt::ApplicationShortcut);
        a.addAction(&close);
        // Shortcuts work while one of the program's windows is active.
        a.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&a));
        QObject::connect(&close, &QAction::triggered, [this] { ++fired; });
    }

    void send(const Key& key)
    {
        QWindow* window = (key.to == Win::A ? a : b).windowHandle();
        ASSERT_NE(window, nullptr);
        if (key.type == QEvent::KeyPress &&
            qt_sendShortcutOverrideEvent(window, key.time, Qt::Key_W, Qt::ControlModifier, QString(), key.marked))
            return;
        QKeyEvent event(key.type, Qt::Key_W, Qt::ControlModifier, QString(), key.marked);
        event.setTimestamp(key.time);
        QCoreApplication::sendEvent(window, &event);
    }

    HeldKeys held;
    QWidget a;
    QWidget b;
    QAction close{QStringLiteral("Close")};
    int fired = 0;
};

constexpr auto Press = QEvent::KeyPress;
constexpr auto Release = QEvent::KeyRelease;

TEST_F(HeldKeysTest, AKeysRepeatsActOnlyInTheWindowItWentDownIn)
{
    struct Row {
        const char* what;
        std::vector<Key> keys;
        int fired;
    };
    const Row rows[] = {
        {"a press, and its repeats in its own window", {{Win::A, Press, 100}, {Win::A, Release, 600, true},
                                                         {Win::A, Press, 600, true}, {Win::A, Release, 640, true},
                                                         {Win::A, Press, 640, true}}, 3},
        {"repeats in a window that took the keyboard after the press",
         {{Win::A, Press, 100}, {Win::B, Release, 600, true}, {Win::B, Press, 600, true}}, 1},
        {"a repeat the toolkit took for a release and a new press: both of one time",
         {{Win::A, Press, 100}, {Win::B, Release, 600}, {Win::B, Press, 600}}, 1},
        {"the same, in the window the key went down in",
         {{Win::A, Press, 100}, {Win::A, Release, 600}, {Win::A, Press, 600}}, 2},
        {"marked repeats after one the toolkit took for a release and a new press",
         {{Win::A, Press, 100}, {Win::A, Release, 600}, {Win::A, Press, 600}, {Win::A, Release, 640, true},
          {Win::A, Press, 640, true}}, 3},
        {"released, and pressed again in the other window", {{Win::A, Press, 100}, {Win::A, Release, 180},
                                                             {Win::B, Press, 400}, {Win::B, Release, 470}}, 2},
        {"repeats of a key that went down outside the program", {{Win::B, Press, 600, true}}, 0},
    };
    ulong since = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fired = 0;
        // Each row's times come after the last row's, as a clock's do.
        since += 10000;
        for (Key key : row.keys) {
            key.time += since;
            send(key);
        }
        send({Win::A, Release, since + 5000});
        EXPECT_EQ(fired, row.fired);
    }
}

} // namespace
