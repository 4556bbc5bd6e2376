#pragma once

namespace kelvara {

// Starts ImageMagick once, on first use. A stand-in until the picture import layer's own
// start-up (with the program's policy and limits) is shared; both must become one.
void ensureMagickForExport();

} // namespace kelvara
