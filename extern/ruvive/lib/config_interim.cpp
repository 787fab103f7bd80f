#include "config_interim.hpp"

namespace ruvive {

namespace {
RuviveConfig g_kitConfig;
}

const RuviveConfig& kit_config() { return g_kitConfig; }

void set_kit_config(const RuviveConfig& config) { g_kitConfig = config; }

}  // namespace ruvive
