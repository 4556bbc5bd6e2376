#pragma once

// The program-wide functions and settings shared by every window.
namespace kelvara::globals {
} // namespace kelvara::globals
