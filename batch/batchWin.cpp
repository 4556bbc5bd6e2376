#include "batch/batchWin.h"

#include <QPointer>

namespace kelvara {

namespace {
QPointer<batchWin> g_window;
}

batchWin::batchWin() : SourceDialog(QStringLiteral("Batch"))
{
    setObjectName(QStringLiteral("batchWin"));
}

batchWin* batchWin::instance()
{
    if (!g_window)
        g_window = new batchWin;
    return g_window;
}

batchWin* batchWin::existing()
{
    return g_window;
}

} // namespace kelvara
