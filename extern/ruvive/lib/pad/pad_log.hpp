#pragma once

#include "log.hpp"

namespace ruvive::pad {
// Log module of the PAD emulation.
inline constexpr LogModule kInputLog{"ruvive::input"};
}  // namespace ruvive::pad
