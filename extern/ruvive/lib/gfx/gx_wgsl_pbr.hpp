// The physically based material text of the GX shader generator and the HDR colour functions:
// the PBR injection (texture-map discovery, vertex outputs, the shading template, the material
// kinds and the edits of the finished text), its sun-shadow and volumetric-fog integration, and
// the HDR scene block. Every failure is an error line, never a stop: configurations also come
// from cache rows on compile threads.
#pragma once

#include <cstdint>
#include <string>

#include "gx/shader_config.hpp"

namespace ruvive::gfx {

// What the generator hands the injection besides the configuration.
struct PbrInputs {
  uint32_t channelMask = 0;       // colour channels the shader reads (bit 0: COLOR0)
  uint8_t features = 0;           // first usage flag byte (bit 1: lighting)
  bool shadowReceive = false;     // the draw receives sun shadows
  bool volumetricFog = false;     // the draw has volumetric fog
  std::string vertexIndex;        // "vidx" or "in_vidx"
  std::string color0;             // value name of colour 0 (empty when absent)
  std::string lightmapValue;      // value name of the lightmap attribute (empty when none)
  std::string nbtSlices[5];       // normal-block slice loads 1 to 4 (five-vector and NBT normals)
  std::string alphaDiscard;       // discard condition of the alpha compare (run time only)
  int alphaDiscardState = 0;      // -1 run time, 0 never, 1 always
  std::string fogValue;           // F of the volumetric fog
};

struct PbrText {
  std::string fragment;   // appended to the fragment body; empty: no PBR shading
  std::string bindings;   // group-2 declarations of the PBR resources
  std::string error;      // one line; empty on success
  bool fogApplied = false;
  bool thermal = false;
};

// The PBR uniform members, in block order (1,248 bytes, 1,264 with the thermal row).
std::string pbr_uniform_members(const gx::ShaderConfig& config);

// Appends outputs to `vertex_outputs` and statements to `vertex_body`, advancing `location`.
PbrText inject_pbr(const gx::ShaderConfig& config, const PbrInputs& inputs, std::string& vertex_outputs,
                   std::string& vertex_body, uint32_t& location);

// Helper functions the PBR text calls (module scope).
std::string pbr_declarations();

// The HDR scene block for the tone rows; `blend_record` selects the three-way blend emulation.
std::string hdr_scene_block(std::string_view tone_rows, bool blend_record);

// WGSL function texts appended to HDR shaders.
const std::string& hdr_tone_functions();
const std::string& hdr_post_tone_functions();
const std::string& hdr_blend_functions();

}  // namespace ruvive::gfx
