#include "import/ImportWin.h"

#include <QPointer>

namespace kelvara {

namespace {
QPointer<ImportWin> g_window;
}

ImportWin::ImportWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ImportWin"));
    setWindowTitle(QStringLiteral("Import"));
    setFixedSize(520, 218);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
}

ImportWin* ImportWin::instance()
{
    if (!g_window)
        g_window = new ImportWin;
    return g_window;
}

ImportWin* ImportWin::existing()
{
    return g_window;
}

} // namespace kelvara
