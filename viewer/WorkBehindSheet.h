#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class QWidget;

namespace kelvara {

// Long work on a viewer's picture (a turn, encoding and writing a save, scaling to a new size) runs
// on a thread of its own while the window goes on answering. Work that outlasts a moment
// shows the progress sheet on `parent` with `text`; Stop sets the flag the work reads. Until
// the work ends, `parent`'s window takes no input (nor a close): the sheet shows only later.
//
// Returns once the work has ended, whether it ran to its end, gave up or failed (an exception
// ends the work quietly: the work's own result tells): true unless the user pressed Stop.
bool workBehindSheet(QWidget* parent, const QString& text, const std::function<void(const std::atomic<bool>& stop)>& work);

// How long work may take before the sheet shows (300 ms); tests set 0.
void setSheetDelay(int milliseconds);

} // namespace kelvara
