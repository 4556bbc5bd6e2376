#pragma once

namespace kelvara {
} // namespace kelvara
