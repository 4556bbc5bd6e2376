/*
 * Supplies the program's clock: a system clock counting 1/60 s ticks from the first call of
 * clock(), unless a test installs another one through setClock.
 */
#include "platform/runtime/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyleHints>

namespace kelvara {

namespace {

class SystemClock : public Clock {
public:
    SystemClock() { timer_.start(); }
    // Milliseconds become ticks, rounded down: 1000 ms gives 60 and 25 ms gives 1.
    std::int64_t ticks() const override { return timer_.elapsed() * 60 / 1000; }
    std::int64_t doubleClickTicks() const override
    {
        return QGuiApplication::styleHints()->mouseDoubleClickInterval() * 60 / 1000;
    }

private:
    QElapsedTimer timer_;
};

Clock* g_clock = nullptr;

} // namespace

Clock& clock()
{
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

void setClock(Clock* clock)
{
    g_clock = clock;
}

} // namespace kelvara
