#pragma once

#include <optional>

// The arithmetic of the image size dialog, apart from its window.
namespace kelvara::SizeWinRules {

// What typing `typed` into a field whose opening value was `typedOpening` writes into a field
// whose opening value was `writtenOpening`: writtenOpening x (typed / typedOpening) in double
// precision, rounded to the nearest whole number, halves away from zero. None when the opening
// value is 0 (no quotient) or the result does not fit a field's number.
std::optional<int> driven(int writtenOpening, int typedOpening, int typed);

// Whether "OK" may hand these values to the viewer: a width and height of at least 1 whose
// picture fits the program-wide allocation limit, and a resolution of at least 1.
bool acceptable(int width, int height, int resolution);

} // namespace kelvara::SizeWinRules
