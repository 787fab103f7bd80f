#include "platform/console/console_interim.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/settings_record.hpp"

namespace {
bool gNoted = false;
}  // namespace

void NoteConsoleUnsupported() {
  if (gNoted) return;
  gNoted = true;
  const char* v = std::getenv("ZK2_CONSOLE");
  if (v && *v && std::strcmp(v, "0") != 0) std::printf("[console] ZK2_CONSOLE is not supported on Windows\n");
}

void SetGunOffsetValue(const std::array<float, 3>& xyz) {
  for (int i = 0; i < 3; ++i) {
    gPortSettings.gun_offset[i] = std::isfinite(xyz[i]) ? std::clamp(xyz[i], -1.0f, 1.0f) : 0.0f;
  }
}
