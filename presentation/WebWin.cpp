#include "presentation/WebWin.h"

#include <QPointer>

namespace kelvara {

namespace {
QPointer<WebWin> g_window;
}

WebWin::WebWin() : SourceDialog(QStringLiteral("Web Gallery"))
{
    setObjectName(QStringLiteral("WebWin"));
}

WebWin* WebWin::instance()
{
    if (!g_window)
        g_window = new WebWin;
    return g_window;
}

WebWin* WebWin::existing()
{
    return g_window;
}

} // namespace kelvara
