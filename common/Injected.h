#pragma once

#include <utility>

namespace kelvara {

// Something process-wide that tests replace (a decoder, a clock, a period): the real one
// serves until a replacement is set. Each keeps its own public setter, which passes its
// argument to set(), and reads the one in use through get().
template <typename T>
class Injected {
public:
    explicit Injected(T real) : real_(std::move(real)), current_(real_) {}

    // Installs a replacement; an empty one (a function that is none) restores the real one.
    // A plain value (a period, a cursor) has no "none" and is installed as given.
    void set(T replacement)
    {
        if constexpr (requires { replacement == nullptr; }) {
            if (replacement == nullptr) {
                current_ = real_;
                return;
            }
        }
        current_ = std::move(replacement);
    }

    const T& get() const { return current_; }

private:
    T real_;
    T current_;
};

} // namespace kelvara
