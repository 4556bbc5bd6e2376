#include "common/HelpTags.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace kelvara::HelpTags {

namespace {

QPointer<QLabel> g_tag;

QLabel* tagWindow()
{
    if (!g_tag) {
        // Qt::ToolTip keeps it above every window without taking the focus.
        g_tag = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        g_tag->setObjectName(QStringLiteral("HelpTag"));
        g_tag->setTextFormat(Qt::PlainText);
        g_tag->setForegroundRole(QPalette::ToolTipText);
        g_tag->setBackgroundRole(QPalette::ToolTipBase);
        g_tag->setPalette(QToolTip::palette());
        g_tag->setFont(QToolTip::font());
        g_tag->setAutoFillBackground(true);
        g_tag->setFrameStyle(QFrame::Box | QFrame::Plain);
        g_tag->setMargin(3);
        g_tag->setAttribute(Qt::WA_ShowWithoutActivating);
        g_tag->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return g_tag;
}

QRect screenAround(QPoint point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QPoint tagPlace(QPoint point, QSize size, const QRect& screen)
{
    QPoint place(point.x() + 15, point.y());
    if (screen.isEmpty())
        return place;
    place.setX(std::max(screen.left(), std::min(place.x(), screen.right() + 1 - size.width())));
    place.setY(std::max(screen.top(), std::min(place.y(), screen.bottom() + 1 - size.height())));
    return place;
}

void ShowTag(int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    QLabel* tag = tagWindow();
    tag->setText(text);
    tag->adjustSize();
    const QPoint point(x, y);
    tag->move(tagPlace(point, tag->size(), screenAround(point)));
    tag->show();
    tag->raise();
}

void HideTag()
{
    if (g_tag)
        g_tag->hide();
}

} // namespace kelvara::HelpTags
