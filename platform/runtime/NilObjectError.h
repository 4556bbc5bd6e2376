#pragma once

#include <stdexcept>

namespace kelvara {

// Raised where code relies on an object that is not there (a missing picture, window or
// file). Like running out of memory, it reaches the application's unhandled-failure step.
class NilObjectError : public std::runtime_error {
public:
    explicit NilObjectError(const char* what = "nil object") : std::runtime_error(what) {}
};

} // namespace kelvara
