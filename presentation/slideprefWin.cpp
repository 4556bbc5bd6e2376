#include "presentation/slideprefWin.h"

#include <QPointer>

namespace kelvara {

namespace {
QPointer<slideprefWin> g_window;
}

slideprefWin::slideprefWin() : SourceDialog(QStringLiteral("Slide Show"))
{
    setObjectName(QStringLiteral("slideprefWin"));
}

slideprefWin* slideprefWin::instance()
{
    if (!g_window)
        g_window = new slideprefWin;
    return g_window;
}

slideprefWin* slideprefWin::existing()
{
    return g_window;
}

} // namespace kelvara
