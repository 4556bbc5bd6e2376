#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The help tag: a small plain-text window of our own that hangs below and to the right of a
// point of the screen. One tag at most is showing.
namespace kelvara::HelpTags {

// Shows `text` with the tag's top-left corner at (x + 15, y) in global coordinates, moved
// back onto the screen where it would leave it (see tagPlace). An empty text shows nothing
// and leaves a showing tag as it is. The text is shown literally, never as markup. The tag
// takes no pointer input, so it never draws the pointer away from the window below.
void ShowTag(int x, int y, const QString& text);

// Hides the showing tag; nothing happens when none shows.
void HideTag();

// Where a tag of `size` wanted at `point` goes: at (x + 15, y), shifted left and up as far as
// needed to stay inside `screen`, but never beyond its left or top edge. A tag that the shift
// would put under the point hangs left of it instead, or, where that does not fit either,
// below it (above it at the bottom of the screen).
QPoint tagPlace(QPoint point, QSize size, const QRect& screen);

} // namespace kelvara::HelpTags
