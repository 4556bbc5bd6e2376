#pragma once

#include <QPointer>

namespace kelvara {

// The one open window of a kind (a dialog, the browser, the progress sheet): made on first
// use and gone when it closes and is deleted, so the next use makes a fresh one. Each window
// keeps its own instance() and existing(), which ask this.
template <typename Window>
class SharedWindow {
public:
    // The open window, or the one `make` makes when none is open.
    template <typename Make>
    static Window* instance(Make make)
    {
        if (!slot())
            slot() = make();
        return slot();
    }
    // The open window, or none; for those that must not make one.
    static Window* existing() { return slot(); }
    // A closed window counts as gone at once, before it is deleted.
    static void forget(const Window* window)
    {
        if (slot() == window)
            slot() = nullptr;
    }

private:
    static QPointer<Window>& slot()
    {
        static QPointer<Window> window;
        return window;
    }
};

} // namespace kelvara
