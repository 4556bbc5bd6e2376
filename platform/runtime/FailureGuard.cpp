/*
 * Routes failures that escaped their handlers to one replaceable reporting step. guarded() and
 * reportCurrentException() sort the exception being handled: out-of-memory and nil-object failures
 * go through report(), which moves to the application's thread when called from another, and
 * everything else is logged to stderr. A coroutine's forced unwind is always rethrown so that the
 * cancelled body keeps unwinding. The handler lives in one function-local static, so
 * setUnhandledFailureHandler() and reporting share it, and it is read and replaced on the GUI
 * thread.
 */
#include "platform/runtime/FailureGuard.h"

#include "platform/runtime/NilObjectError.h"

#include <QCoreApplication>
#include <QThread>

#include <boost/context/fiber.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <typeinfo>

namespace kelvara {

namespace {

UnhandledFailureHandler& handlerSlot()
{
    // Until a handler is installed, a failure of any kind is only written as one line to stderr.
    static UnhandledFailureHandler handler = [](FailureKind) {
        std::fputs("kelvara: Out of memory.\n", stderr);
    };
    return handler;
}

void reportHere(FailureKind kind)
{
    // A failing handler must not turn one failure into a crash.
    try {
        if (handlerSlot())
            handlerSlot()(kind);
    } catch (...) {
        std::fputs("kelvara: the failure report itself failed\n", stderr);
    }
}

void report(FailureKind kind)
{
    // The handler shows a dialog: a failure on a worker thread is reported on the GUI thread.
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        // The kind is captured by value and the call is queued, so the handler runs later on the
        // application's thread and the worker goes on at once.
        QMetaObject::invokeMethod(application, [kind] { reportHere(kind); }, Qt::QueuedConnection);
        return;
    }
    reportHere(kind);
}

} // namespace

UnhandledFailureHandler setUnhandledFailureHandler(UnhandledFailureHandler handler)
{
    UnhandledFailureHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

void reportCurrentException(const char* where)
{
    try {
        // Rethrows the exception now being handled, so this must only be called from inside a
        // catch block; with none active the program terminates.
        throw;
    } catch (const boost::context::detail::forced_unwind&) {
        // The forced unwind must leave untouched, or the cancelled coroutine's stack would never
        // finish unwinding.
        throw;
    } catch (const std::bad_alloc&) {
        report(FailureKind::OutOfMemory);
    } catch (const NilObjectError&) {
        report(FailureKind::NilObject);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvara: unhandled %s in %s: %s\n", typeid(e).name(), where, e.what());
    } catch (...) {
        std::fprintf(stderr, "kelvara: unhandled exception in %s\n", where);
    }
}

void rethrowIfUnwinding()
{
    try {
        throw;
    } catch (const boost::context::detail::forced_unwind&) {
        throw;
    } catch (...) {
    }
}

void guarded(const char* where, const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        reportCurrentException(where);
    }
}

} // namespace kelvara
