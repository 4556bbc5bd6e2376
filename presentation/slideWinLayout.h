#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace kelvara::slideLayout {

// The arithmetic of the full-screen window, kept apart from the window so that it can be
// checked case by case. W and H are the window's width and height.

// The size a picture of `picture` pixels is shown at: its own when it fits with room to spare
// on both sides; otherwise its longer side is scaled to H - 100 (portrait) or to W - 100 or
// H - 100 (landscape and square, whichever keeps the height under H - 100). The sides follow
// the scaler's rule: the longer side exact, the other trunc(other / longer * side).
QSize fitSize(QSize picture, QSize window);
// The longer side the picture is scaled to; 0 when it is shown as it is.
int fitSide(QSize picture, QSize window);

// Where a picture of `shown` size sits: centred, both offsets cut toward zero.
QRect place(QSize shown, QSize window);

// The caption's top: right under the picture, or 50 pixels higher when the picture comes
// within 80 pixels of the bottom, so that the caption stays on the screen.
int captionTop(const QRect& picture, int windowHeight);
// White on black, black on every other back colour.
QColor captionColor(const QColor& back);

// The backdrop colour named in the setup's popup ("Black", "Grey", "White").
QColor backdropColor(const QString& name);

// The automatic-change period in milliseconds: the number at the start of `text` (none
// counts as 0) times 1000, cut toward zero, kept within what a timer takes.
int timerPeriod(const QString& text);

// One step through `count` positions (1 to count) from `current`: forward or back, wrapping
// at the ends with `loop`. Folders are passed over; a folder in the last position (forward)
// or the first (back) ends the walk, looped or not. Answers the new position, or 0 for the end.
int stepPosition(int current, int count, bool loop, bool forward, const std::function<bool(int)>& isFolder);

} // namespace kelvara::slideLayout
