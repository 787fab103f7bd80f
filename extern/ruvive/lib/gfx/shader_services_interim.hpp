// The pipeline-cache reset request in its least form, as the GX API forwards to it: the flag is
// stored.
#pragma once

#include <cstdint>

namespace ruvive::gfx {

namespace pipeline_cache {
bool request_reset();
bool reset_requested();
}  // namespace pipeline_cache

}  // namespace ruvive::gfx
