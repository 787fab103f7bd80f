#include "gfx/pbr_shader_interim.hpp"

#include <fmt/format.h>

namespace ruvive::gfx {

std::string pbr_shader_refusal(const gx::ShaderConfig& c) {
  if (c.pbr != 0) return fmt::format("PBR shaders are not generated yet (pbr {})", c.pbr);
  if (c.flags & gx::kFlagsHdr) return "HDR-scene shaders are not generated yet";
  if (((c.flags2 >> gx::kFlags2ShellShift) & 3) == 2) return "the scene-refracting shell is not generated yet";
  return {};
}

}  // namespace ruvive::gfx
