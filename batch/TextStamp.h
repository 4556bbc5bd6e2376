#pragma once

#include "batch/batchSetting.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <optional>

namespace kelvara {

// The stamp's box for a text: the text measured in 24-pixel Helvetica, 10 pixels of margin
// on each side and 10 above and below.
QSize stampSize(const QString& text);

// Where the stamp's top left corner goes on a picture of `picture` size. A stamp larger than
// the picture keeps its far edge flush with the picture's edge (a negative corner). None for
// an unknown placement.
std::optional<QPoint> stampPlace(int placement, QSize picture, QSize stamp);

// Draws the text stamp of `s` onto the picture (nothing when the stamp is off): the text
// filled in one colour and outlined in another, at opacity textTransparency / 100, in the
// corner or centre that textPlacement names.
void SetPictureText(QImage& picture, const batchSetting& s);

} // namespace kelvara
