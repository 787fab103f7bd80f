#include "pad/si_probe_interim.hpp"

#include <optional>

#include "pad/keyboard_bindings.hpp"
#include "pad/pad.hpp"

namespace {
// Test overrides of the probe, main thread only.
std::optional<uint32_t> g_probe_answer[4];
}  // namespace

namespace ruvive::pad {
void set_probe_answer(int32_t port, uint32_t type) {
  if (port >= 0 && port < 4) g_probe_answer[port] = type;
}
void clear_probe_answers() {
  for (auto& answer : g_probe_answer) answer.reset();
}
}  // namespace ruvive::pad

extern "C" uint32_t SIProbeType(int32_t port) {
  if (port < 0 || port >= 4) return SI_ERROR_NO_RESPONSE;
  if (g_probe_answer[port]) return *g_probe_answer[port];
  if (ruvive::pad::keyboard_port_bindings(port).enabled || PADIndexOfPort(port) >= 0) return SI_GC_CONTROLLER;
  return SI_ERROR_NO_RESPONSE;
}

extern "C" void PADConfigure(uint32_t) {}
