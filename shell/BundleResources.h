#pragma once

#include <QString>

namespace kelvara::globals {

// The folder of the program's bundle files: <prefix>/share/kelvara for an installed program,
// the source tree's resources/ for one run from its build tree.
QString bundleResourceFolder();

// The folder that holds the program itself ("beside the application").
QString applicationFolder();

} // namespace kelvara::globals
