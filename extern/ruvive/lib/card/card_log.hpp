#pragma once

#include "log.hpp"

namespace ruvive::card {
// Log module of the memory-card emulation.
inline constexpr LogModule kCardLog{"ruvive::card"};
}  // namespace ruvive::card
