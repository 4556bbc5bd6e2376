#pragma once

class QWidget;

namespace kelvara {

// Darkens and brightens the main screen around the full-screen window's opening and closing:
// a black window over the whole primary screen whose opacity is animated. The animated steps
// return when they are complete; user input waits meanwhile. Tests install a recording fake.
class ScreenFader {
public:
    virtual ~ScreenFader() = default;
    // Fades the screen to black.
    virtual void fadeOut() = 0;
    // Turns the screen black at once.
    virtual void blackNow() = 0;
    // Fades the black away again.
    virtual void fadeIn() = 0;
    // Takes the black away at once.
    virtual void clearNow() = 0;
};

ScreenFader& screenFader();
// Installs a fader (none restores the overlay); the caller keeps ownership.
void setScreenFader(ScreenFader* fader);
// The length of an animated fade in milliseconds (0: at once).
void setFadeDuration(int ms);
int fadeDuration();

// The black overlay window while a fade shows it; none otherwise.
QWidget* fadeOverlay();

} // namespace kelvara
