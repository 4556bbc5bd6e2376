#include "presentation/indexWin.h"

#include <QPointer>

namespace kelvara {

namespace {
QPointer<indexWin> g_window;
}

indexWin::indexWin() : SourceDialog(QStringLiteral("Image Index"))
{
    setObjectName(QStringLiteral("indexWin"));
}

indexWin* indexWin::instance()
{
    if (!g_window)
        g_window = new indexWin;
    return g_window;
}

indexWin* indexWin::existing()
{
    return g_window;
}

} // namespace kelvara
