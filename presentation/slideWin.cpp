#include "presentation/slideWin.h"

#include <QAction>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

namespace kelvara {

namespace {
QPointer<slideWin> g_window;
}

slideWin::slideWin()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("slideWin"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Canvas1 = new QLabel(this);
    Canvas1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Canvas1);
}

slideWin* slideWin::instance()
{
    if (!g_window)
        g_window = new slideWin;
    return g_window;
}

slideWin* slideWin::existing()
{
    return g_window;
}

void slideWin::EnableMenuItems()
{
    FileClose()->setEnabled(true);
}

void slideWin::MenuAction(const QString& name, int)
{
    if (name == QLatin1String("FileClose"))
        globals::unfadeSlideWin();
}

void slideWin::showImage(const QImage& picture)
{
    if (picture.isNull())
        return;
    Canvas1->setPixmap(QPixmap::fromImage(picture));
}

} // namespace kelvara

namespace kelvara::globals {

void fadeSlideWin()
{
    slideWin::instance()->showFullScreen();
}

void unfadeSlideWin()
{
    if (slideWin* window = slideWin::existing())
        window->close();
}

} // namespace kelvara::globals
