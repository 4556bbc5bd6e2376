#pragma once

namespace kelvara {

// Starts ImageMagick once, on first use, with the program's policy and limits (shared with
// the picture import layer).
void ensureMagickForExport();

} // namespace kelvara
