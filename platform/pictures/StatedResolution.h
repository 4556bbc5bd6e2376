#pragma once

#include <QPointF>

#include <cmath>
#include <optional>

namespace kelvara {

// The one rule for a resolution read from a file or given for one: pixels per inch that are
// finite, positive and no finer than any picture is (a tenth of a micrometre a pixel, far
// past a microscope's) are stated; anything else states none, which every reader takes as 72.
inline constexpr double kMostPixelsPerInch = 254000;

inline bool isStatedResolution(double ppi)
{
    return std::isfinite(ppi) && ppi > 0 && ppi <= kMostPixelsPerInch;
}

inline std::optional<QPointF> statedResolution(std::optional<QPointF> ppi)
{
    if (ppi && isStatedResolution(ppi->x()) && isStatedResolution(ppi->y()))
        return ppi;
    return std::nullopt;
}

// Pixels per inch as Qt's dots per metre; 0 (Qt keeps its own) for one that states none.
// Within the bound the product fits an int many times over.
inline int dotsPerMetreOf(double ppi)
{
    return isStatedResolution(ppi) ? int(std::lround(ppi / 0.0254)) : 0;
}

} // namespace kelvara
