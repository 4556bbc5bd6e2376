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
        // Transparent for input as well: a window under the pointer would take it from the
        // window the tag is about, whose leave then hides the tag.
        g_tag = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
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

namespace {

// Keeps one coordinate of a tag of `length` inside [low, high], never before `low`.
int inside(int wanted, int length, int low, int high)
{
    return std::max(low, std::min(wanted, high + 1 - length));
}

} // namespace

QPoint tagPlace(QPoint point, QSize size, const QRect& screen)
{
    QPoint place(point.x() + 15, point.y());
    if (screen.isEmpty())
        return place;
    place.setX(inside(place.x(), size.width(), screen.left(), screen.right()));
    place.setY(inside(place.y(), size.height(), screen.top(), screen.bottom()));
    if (!QRect(place, size).contains(point))
        return place;
    // Pushed back under the pointer, it could never be read: the other side of the pointer.
    place.setX(inside(point.x() - 15 - size.width(), size.width(), screen.left(), screen.right()));
    if (!QRect(place, size).contains(point))
        return place;
    // As wide as the screen: below the pointer's arrow, or above the point at the bottom.
    constexpr int kBelowPointer = 20;
    const int below = point.y() + kBelowPointer;
    if (below + size.height() <= screen.bottom() + 1)
        place.setY(below);
    else
        place.setY(inside(point.y() - 5 - size.height(), size.height(), screen.top(), screen.bottom()));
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
