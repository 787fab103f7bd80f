// Stand-in for the physically based material text and the HDR colour functions of the shader
// generator: until they exist, configurations that need them are refused with one error line.
#pragma once

#include <string>

#include "gx/shader_config.hpp"

namespace ruvive::gfx {

// Empty when the generator can write the configuration without the PBR or HDR functions, else
// the reason it cannot.
std::string pbr_shader_refusal(const gx::ShaderConfig& config);

}  // namespace ruvive::gfx
