#pragma once

#include <cstdint>

namespace kelvara {

// Ticks (1/60 s) and the double-click interval, replaceable in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t ticks() const = 0;
    virtual std::int64_t doubleClickTicks() const = 0;
};

Clock& clock();
// Installs a clock (none restores the system clock); the caller keeps ownership.
void setClock(Clock* clock);

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    std::int64_t ticks() const override { return ticks_; }
    std::int64_t doubleClickTicks() const override { return doubleClick_; }
    void advance(std::int64_t ticks) { ticks_ += ticks; }

private:
    std::int64_t ticks_ = 1000;
    std::int64_t doubleClick_ = 30;
};

} // namespace kelvara
