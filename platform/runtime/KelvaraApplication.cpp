/*
 * Dispatches every event through QApplication::notify inside a DispatchScope, told whether the
 * event is a paint, and turns any exception a handler throws into a report and a false answer.
 */
#include "platform/runtime/KelvaraApplication.h"

#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"

#include <QEvent>

namespace kelvara {

KelvaraApplication::KelvaraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KelvaraApplication::notify(QObject* receiver, QEvent* event)
{
    detail::DispatchScope scope(event->type() == QEvent::Paint);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException("event handler");
        return false;
    }
}

} // namespace kelvara
