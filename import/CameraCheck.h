#pragma once

#include <QObject>

#include <functional>

namespace kelvara::globals {

// Whether a camera is connected now. It may take a tenth of a second or more: on the GUI
// thread prefer CheckForCameraLater.
bool CheckForCamera();

// Asks off the GUI thread and calls `answer` on context's thread, unless context is gone.
void CheckForCameraLater(QObject* context, std::function<void(bool)> answer);

} // namespace kelvara::globals
