#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

class QKeyEvent;
class QWidget;

namespace kelvara {

// A key held down goes on repeating into whichever window has the keyboard by then. Ctrl+W
// closes the window it went down in on its first press; its repeats would then close the
// next window to take the keyboard, a picture just handed over among them, before the user
// had seen it. So a key's repeats act only in the window where it went down, and are dropped
// in any other (a key that went down outside the program has no window here).
//
// While it lives it watches every key event of the application.
class HeldKeys : public QObject {
public:
    HeldKeys();
    ~HeldKeys() override;
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        QPointer<QWidget> window; // where it went down last
        bool down = false;
        quint64 releasedAt = 0; // the time of its last release
    };
    bool isRepeat(const QKeyEvent& key) const;
    // A repeat of a key that went down in `window` and has not been let go of since, but
    // for the release of its own pair.
    bool heldIn(const QKeyEvent& key, const QWidget* window) const;

    QHash<int, Held> keys_;
};

} // namespace kelvara
