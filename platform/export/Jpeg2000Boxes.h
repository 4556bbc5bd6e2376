#pragma once

#include <QByteArray>

#include <optional>

namespace kelvara::Jpeg2000Boxes {

// The JP2 file with a resolution box in its header box stating `horizontalPpi` and
// `verticalPpi` (pixels per inch) as both its capture and its default display resolution,
// in place of any it had; every other box is copied unchanged. None when the bytes hold no
// well-formed header box or a resolution is not above 0.
std::optional<QByteArray> withResolution(const QByteArray& jp2, double horizontalPpi, double verticalPpi);

} // namespace kelvara::Jpeg2000Boxes
