#include "gfx/shader_services_interim.hpp"

#include <atomic>

namespace ruvive::gfx {

namespace {
std::atomic<bool> g_resetRequested{false};
}  // namespace

namespace pipeline_cache {
bool request_reset() {
  g_resetRequested = true;
  return true;
}
bool reset_requested() { return g_resetRequested; }
}  // namespace pipeline_cache

}  // namespace ruvive::gfx
