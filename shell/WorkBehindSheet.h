#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class QKeyEvent;
class QWidget;

namespace kelvara {

// What the user sees of work run behind the sheet.
struct SheetWork {
    QString text;
    // The sheet shows at once (a big file that will take a while), not after the delay.
    bool showAtOnce = false;
    // With a maximum, the bar runs to it as the work sets `value`; without, it is busy.
    int maximum = 0;
    const std::atomic<int>* value = nullptr;
    // The pixels the work holds in memory at most, asked of the decoding budget first.
    qint64 pixels = 0;
};

// Long work the user waits for (opening, converting, turning, scaling, encoding and writing a
// picture) runs on the pool of work awaited behind a sheet while the window goes on answering.
// Work that outlasts a moment shows the progress sheet on `parent`; Stop sets the flag the work
// reads, and the sheet stays, saying so, until the work has come to an end. Until then
// `parent`'s window takes no input (nor a close), the same from the work's start, before the
// sheet shows, to its end: a key or click it drops beeps, and only the application's commands
// (the menus' items still on) get through its keys and its sheet's.
//
// Returns once the work has ended, whether it ran to its end, gave up or failed (an exception
// ends the work quietly: the work's own result tells): true unless the user pressed Stop.
bool workBehindSheet(QWidget* parent, const SheetWork& sheet, const std::function<void(const std::atomic<bool>& stop)>& work);
bool workBehindSheet(QWidget* parent, const QString& text, const std::function<void(const std::atomic<bool>& stop)>& work);

// How long work may take before the sheet shows (300 ms), measured on the program's clock
// (platform/runtime/Clock.h); tests set 0, or hold the clock.
void setSheetDelay(int milliseconds);

// Some work behind a sheet is under way.
bool workUnderWay();
// Work behind a sheet is under way on `widget`'s window, or on the window that one belongs to
// (a sheet or dialog's): from its start until it has landed, the work may be moving pixels that
// window's commands read, and the window takes none.
bool workUnderWayOn(const QWidget* widget);
// Runs `then` from the event loop once no work behind a sheet is under way (at once, queued,
// when none is).
void whenWorkEnds(std::function<void()> then);

// The menus' side of a window's work: told as work starts or ends on any window (a busy
// window's own items are off meanwhile), and offered each command key held back from a busy
// window or its sheet. `command` answers true when an item took the key: it runs, or waits
// for the work's end, as that command does.
struct WorkMenus {
    std::function<void()> changed;
    std::function<bool(const QKeyEvent& key)> command;
};
void setWorkMenus(WorkMenus menus);

// Where the work runs: the awaited pool by default. Tests wrap the job to watch it.
using SheetWorkRunner = std::function<void(std::function<void()> job)>;
// An empty runner restores the pool.
void setSheetWorkRunner(SheetWorkRunner runner);

} // namespace kelvara
