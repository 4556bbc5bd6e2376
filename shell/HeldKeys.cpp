#include "shell/HeldKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kelvara {

HeldKeys::HeldKeys()
{
    qApp->installEventFilter(this);
}

HeldKeys::~HeldKeys()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool HeldKeys::isRepeat(const QKeyEvent& key) const
{
    if (key.isAutoRepeat())
        return true;
    // X repeats a key as a release and a press of the same time, which the toolkit takes for
    // a new press when the press has not reached it yet as it reads the release (a busy
    // program, a loaded machine). No hand lets go of a key and presses it in one millisecond.
    const auto held = keys_.constFind(key.key());
    return key.type() != QEvent::KeyRelease && held != keys_.constEnd() && !held->down && held->releasedAt != 0 &&
        held->releasedAt == key.timestamp();
}

bool HeldKeys::heldIn(const QKeyEvent& key, const QWidget* window) const
{
    const auto held = keys_.constFind(key.key());
    if (held == keys_.constEnd() || !held->window || held->window != window)
        return false;
    return held->down || (held->releasedAt != 0 && held->releasedAt == key.timestamp());
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key reaches the window system's window first and is passed on to its widget: the
    // widget's window is the one that counts.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    QWidget* window = widget->window();
    if (!isRepeat(*key)) {
        // The first press comes as a shortcut check and, unless a shortcut takes it, a press.
        Held& held = keys_[key->key()];
        held.down = type != QEvent::KeyRelease;
        if (held.down)
            held.window = window;
        else
            held.releasedAt = key->timestamp();
        return false;
    }
    // A key let go of since, and pressed again outside the program, has no window here.
    if (heldIn(*key, window)) {
        // A repeat read as a release and a press leaves the key down all the same.
        if (type != QEvent::KeyRelease)
            keys_[key->key()].down = true;
        return false;
    }
    // Taken here, the repeat fires no shortcut (a menu item's among them), and its press is
    // held back as well.
    if (type == QEvent::ShortcutOverride)
        event->accept();
    return true;
}

} // namespace kelvara
