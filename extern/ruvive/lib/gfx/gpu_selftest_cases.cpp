// The sixteen GX scenes of the GPU self-test and the images they must produce. Colours are
// (red, green, blue, alpha) bytes; GX colour words hold red in the lowest byte; expected values
// are 0xRRGGBB.
#include <algorithm>
#include <array>
#include <cstring>

#include "gfx/gpu_selftest.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "os/mtx.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

using Rgba = std::array<uint8_t, 4>;

constexpr uint32_t kDirect = 1, kIndex8 = 2, kIndex16 = 3;
constexpr uint32_t kPosition = 9, kNormal = 10, kColour0 = 11, kTexCoord0 = 13;
constexpr uint32_t kTfRgba8 = 6;

// Fixed addresses that stand for the cases' own copies and textures.
alignas(32) uint8_t g_sampledCopy[32];
alignas(32) uint8_t g_clearedCopy[32];

void descriptors(uint32_t position, uint32_t colour, bool texture) {
  GXClearVertexDescriptors();
  GXSetVertexDescriptor(kPosition, position);
  if (colour != 0) GXSetVertexDescriptor(kColour0, colour);
  if (texture) GXSetVertexDescriptor(kTexCoord0, kDirect);
}

void colour_quad(float x0, float y0, float x1, float y1, float z, Rgba c) {
  GXBegin(0x80, 0, 4);
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& p : corners) {
    GXWritePositionF32x3(p[0], p[1], z);
    GXWriteColorU8x4(c[0], c[1], c[2], c[3]);
  }
  GXEnd();
}
void colour_quad(float x0, float y0, float x1, float y1, Rgba c) { colour_quad(x0, y0, x1, y1, -5, c); }

void textured_quad(float x0, float y0, float x1, float y1, float sLeft, float sRight) {
  GXBegin(0x80, 0, 4);
  const float corners[4][4] = {{x0, y0, sLeft, 0}, {x1, y0, sRight, 0}, {x1, y1, sRight, 1}, {x0, y1, sLeft, 1}};
  for (const auto& c : corners) {
    GXWritePositionF32x3(c[0], c[1], -5);
    GXWriteColorU8x4(255, 255, 255, 255);
    GXWriteTexCoordF32x2(c[2], c[3]);
  }
  GXEnd();
}

void backdrop() {
  descriptors(kDirect, kDirect, false);
  colour_quad(0, 0, 32, 32, -50, {0, 0, 0, 255});
}

void texture_setup(GXTextureObject& object, void* data, uint16_t width, uint16_t height, uint32_t format) {
  GXInitTextureObject(&object, data, width, height, format, 0, 0, false);
  GXSetTextureObjectFilter(&object, 0, 0, 0.0f, 0.0f, 0.0f, false, false, 0);
  GXBindTextureObject(&object, 0);
}

void texture_stage() {
  GXSetTexCoordGeneratorCount(1);
  GXSetTexCoordGenerator(0, 1, 4, 60, 0, 125);  // 2x4 from texture coordinate 0, identity
  GXSetTevStageSources(0, 0, 0, 4);
  GXSetTevStagePreset(0, 3);  // replace: the texture colour
}

// A stage adding its colour input d (the lerp of zeros), alpha from the rasterised alpha.
void tev_stage(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  GXSetTevStageColorInputs(stage, a, b, c, d);
  GXSetTevStageAlphaInputs(stage, 7, 7, 7, 5);
  GXSetTevStageColorOperation(stage, 0, 0, 0, 1, 0);
  GXSetTevStageAlphaOperation(stage, 0, 0, 0, 1, 0);
}
constexpr uint32_t kZero = 15, kKonst = 14, kRegister0 = 2, kPrevious = 0, kRaster = 10, kHalf = 13;

void fill(SelfTestImage& e, int x0, int y0, int x1, int y1, uint32_t value) { gpu_selftest_fill(e, x0, y0, x1, y1, value); }

// 1, 12: direct vertices.
void draw_direct() {
  backdrop();
  colour_quad(4, 4, 16, 16, {255, 0, 0, 255});
  colour_quad(16, 16, 28, 28, {0, 255, 0, 255});
}
void expect_direct(SelfTestImage& e) {
  fill(e, 4, 4, 16, 16, 0xFF0000);
  fill(e, 16, 16, 28, 28, 0x00FF00);
}

// 2, 13: positions and colours by 8-bit index, little-endian arrays.
const float kPositions8[10][3] = {{900, 900, -5}, {900, -900, -5}, {2, 2, -5},  {14, 2, -5},  {14, 30, -5},
                                  {2, 30, -5},    {18, 2, -5},     {30, 2, -5}, {30, 30, -5}, {18, 30, -5}};
const uint8_t kColours8[12] = {1, 2, 3, 4, 255, 0, 0, 255, 0, 0, 255, 255};
void draw_indexed8() {
  backdrop();
  descriptors(kIndex8, kIndex8, false);
  GXSetAttributeArray(kPosition, kPositions8, sizeof kPositions8, 12, true);
  GXSetAttributeArray(kColour0, kColours8, sizeof kColours8, 4, true);
  GXBegin(0x80, 0, 8);
  for (uint8_t p : {2, 3, 4, 5}) {
    GXWritePositionIndex8(p);
    GXWriteColorIndex8(1);
  }
  for (uint8_t p : {6, 7, 8, 9}) {
    GXWritePositionIndex8(p);
    GXWriteColorIndex8(2);
  }
  GXEnd();
}
void expect_indexed8(SelfTestImage& e) {
  fill(e, 2, 2, 14, 30, 0xFF0000);
  fill(e, 18, 2, 30, 30, 0x0000FF);
}

// 3, 14: positions by 16-bit index; entries 256 to 259 tell 16-bit indices from truncated ones.
struct Positions16 {
  float p[304][3];
  Positions16() {
    for (auto& e : p) {
      e[0] = 900;
      e[1] = 900;
      e[2] = -5;
    }
    const float a[4][2] = {{16, 16}, {28, 16}, {28, 28}, {16, 28}};
    const float b[4][2] = {{4, 4}, {16, 4}, {16, 16}, {4, 16}};
    for (int i = 0; i < 4; ++i) {
      p[1 + i][0] = a[i][0];
      p[1 + i][1] = a[i][1];
      p[256 + i][0] = b[i][0];
      p[256 + i][1] = b[i][1];
    }
  }
};
const Positions16 kPositions16;
void draw_indexed16() {
  backdrop();
  descriptors(kIndex16, kDirect, false);
  GXSetAttributeArray(kPosition, kPositions16.p, sizeof kPositions16.p, 12, true);
  GXBegin(0x80, 0, 8);
  for (uint16_t p : {256, 257, 258, 259}) {
    GXWritePositionIndex16(p);
    GXWriteColorU8x4(0, 255, 0, 255);
  }
  for (uint16_t p : {1, 2, 3, 4}) {
    GXWritePositionIndex16(p);
    GXWriteColorU8x4(255, 0, 255, 255);
  }
  GXEnd();
}
void expect_indexed16(SelfTestImage& e) {
  fill(e, 4, 4, 16, 16, 0x00FF00);
  fill(e, 16, 16, 28, 28, 0xFF00FF);
}

// 0, 4: the konst and register inputs of a stage.
void draw_konst_register() {
  backdrop();
  descriptors(kDirect, kDirect, false);
  GXSetTevConstantColor(0, GXColor{10, 200, 90, 255});
  GXSelectTevConstantColor(0, 0x0C);  // konst colour 0
  tev_stage(0, kZero, kZero, kZero, kKonst);
  colour_quad(0, 0, 16, 32, {255, 255, 255, 255});
  GXSetTevColorRegister(1, GXColor{250, 30, 130, 255});
  tev_stage(0, kZero, kZero, kZero, kRegister0);
  colour_quad(16, 0, 32, 32, {255, 255, 255, 255});
}
void expect_konst_register(SelfTestImage& e) {
  fill(e, 0, 0, 16, 32, 0x0AC85A);
  fill(e, 16, 0, 32, 32, 0xFA1E82);
}

// 5: konst, then previous x raster, then the average with register 0.
void draw_three_stages() {
  backdrop();
  descriptors(kDirect, kDirect, false);
  GXSetTevStageCount(3);
  GXSetTevConstantColor(1, GXColor{200, 100, 50, 255});
  GXSetTevColorRegister(1, GXColor{0, 100, 200, 255});
  for (uint32_t stage = 0; stage < 3; ++stage) GXSetTevStageSources(stage, 0xFF, 0xFF, 4);
  GXSelectTevConstantColor(0, 0x0D);  // konst colour 1
  tev_stage(0, kZero, kZero, kZero, kKonst);
  tev_stage(1, kZero, kPrevious, kRaster, kZero);
  tev_stage(2, kPrevious, kRegister0, kHalf, kZero);
  colour_quad(4, 4, 28, 28, {255, 128, 0, 255});
}
void expect_three_stages(SelfTestImage& e) { fill(e, 4, 4, 28, 28, 0x644B64); }

// 6: a linear RGBA8 texture of 4 x 4 texels.
alignas(32) uint8_t g_rgba8[4 * 4 * 4];
GXTextureObject g_rgba8Object;
void draw_texture_rgba8() {
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t* t = g_rgba8 + (y * 4 + x) * 4;
      t[0] = uint8_t(15 + 60 * x);
      t[1] = uint8_t(15 + 60 * y);
      t[2] = uint8_t(64 * x + 16 * y);
      t[3] = 255;
    }
  }
  backdrop();
  descriptors(kDirect, kDirect, true);
  texture_setup(g_rgba8Object, g_rgba8, 4, 4, 70);  // the port's linear RGBA8
  texture_stage();
  textured_quad(0, 0, 32, 32, 0, 1);
}
void expect_texture_rgba8(SelfTestImage& e) {
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      const uint32_t v = uint32_t(15 + 60 * bx) << 16 | uint32_t(16 + 60 * by) << 8 | uint32_t(64 * bx + 16 * by);
      fill(e, 8 * bx, 8 * by, 8 * bx + 8, 8 * by + 8, v);
    }
  }
}

// 7: IA8, I8 and CMPR textures of 8 x 8 texels in the console's layouts.
alignas(32) uint8_t g_ia8[128];
alignas(32) uint8_t g_i8[64];
alignas(32) uint8_t g_cmpr[32];
GXTextureObject g_ia8Object, g_i8Object, g_cmprObject;
void build_sampled_textures() {
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t grey = uint8_t(30 * x + 4 * y);
      const uint32_t tile = (y / 4) * 2 + x / 4, inTile = (y % 4) * 4 + x % 4;
      g_ia8[(tile * 16 + inTile) * 2] = 255;
      g_ia8[(tile * 16 + inTile) * 2 + 1] = grey;
      g_i8[y * 8 + x] = grey;  // 8 x 4 tiles: the rows lie in order
    }
  }
  const uint8_t indices[4] = {0x00, 0x55, 0x1B, 0xFF};
  for (int b = 0; b < 4; ++b) {
    uint8_t* block = g_cmpr + 8 * b;
    block[0] = 0xF8;  // colour 0: red in RGB565, big-endian
    block[1] = 0x00;
    block[2] = 0x00;  // colour 1: blue
    block[3] = 0x1F;
    std::memset(block + 4, indices[b], 4);
  }
}
void draw_sampled_textures() {
  build_sampled_textures();
  backdrop();
  descriptors(kDirect, kDirect, true);
  texture_stage();
  texture_setup(g_ia8Object, g_ia8, 8, 8, 3);
  textured_quad(0, 0, 16, 16, 0, 1);
  texture_setup(g_i8Object, g_i8, 8, 8, 1);
  textured_quad(16, 0, 32, 16, 0, 1);
  texture_setup(g_cmprObject, g_cmpr, 8, 8, 14);
  textured_quad(0, 16, 16, 32, 0, 1);
}
void expect_sampled_textures(SelfTestImage& e) {
  const bool bc = has_texture_compression_bc;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint32_t tx = uint32_t(x % 16) / 2, ty = uint32_t(y) / 2, grey = 30 * tx + 4 * ty;
      e[y * kSelfTestSize + x] = grey << 16 | grey << 8 | grey;
    }
  }
  for (int y = 16; y < 32; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int tx = x / 2, ty = (y - 16) / 2;
      uint32_t v;
      if (ty < 4) {
        v = tx < 4 ? 0xFF0000 : 0x0000FF;
      } else if (tx < 2) {
        v = tx == 0 ? 0xFF0000 : 0x0000FF;
      } else if (tx == 2) {
        v = bc ? 0xAA0055 : 0x9F005F;
      } else {
        v = bc ? 0x5500AA : 0x5F009F;
      }
      e[y * kSelfTestSize + x] = v;
    }
  }
}

// 8: blending, then an alpha test that discards one quad and keeps another.
void draw_blend_alpha() {
  descriptors(kDirect, kDirect, false);
  colour_quad(0, 0, 32, 32, {0, 0, 255, 255});
  GXSetBlendState(1, 4, 5, 0);
  colour_quad(0, 0, 16, 32, {255, 0, 0, 128});
  GXSetBlendState(0, 4, 5, 0);
  GXSetAlphaTest(4, 100, 0, 7, 0);  // greater than 100, and always
  colour_quad(16, 0, 32, 16, {0, 255, 0, 50});
  colour_quad(16, 16, 32, 32, {0, 255, 0, 200});
}
void expect_blend_alpha(SelfTestImage& e) {
  fill(e, 0, 0, 32, 32, 0x0000FF);
  fill(e, 0, 0, 16, 32, 0x7F007F);
  fill(e, 16, 16, 32, 32, 0x00FF00);
}

// 9: the depth test, near first and far first.
void draw_depth() {
  backdrop();
  GXSetDepthState(true, 3, true);  // less or equal
  colour_quad(2, 2, 12, 30, -2, {0, 255, 0, 255});
  colour_quad(4, 4, 14, 28, -8, {255, 0, 0, 255});
  colour_quad(20, 4, 30, 28, -8, {255, 0, 0, 255});
  colour_quad(18, 2, 28, 30, -2, {0, 255, 0, 255});
}
void expect_depth(SelfTestImage& e) {
  fill(e, 4, 4, 14, 28, 0xFF0000);
  fill(e, 20, 4, 30, 28, 0xFF0000);
  fill(e, 2, 2, 12, 30, 0x00FF00);
  fill(e, 18, 2, 28, 30, 0x00FF00);
}

// 10: four quadrants copied out of the EFB and drawn back mirrored left to right.
GXTextureObject g_copyObject;
void draw_copy_sampled() {
  backdrop();
  colour_quad(0, 0, 16, 16, {255, 0, 0, 255});
  colour_quad(16, 0, 32, 16, {0, 255, 0, 255});
  colour_quad(0, 16, 16, 32, {0, 0, 255, 255});
  colour_quad(16, 16, 32, 32, {255, 255, 0, 255});
  GXSetTextureCopySource(0, 0, 32, 32);
  GXSetTextureCopyTarget(32, 32, kTfRgba8, false);
  GXCopyToTexture(g_sampledCopy, false);
  descriptors(kDirect, kDirect, true);
  texture_setup(g_copyObject, g_sampledCopy, 32, 32, kTfRgba8);
  texture_stage();
  textured_quad(0, 0, 32, 32, 1, 0);
}
void expect_copy_sampled(SelfTestImage& e) {
  fill(e, 0, 0, 16, 16, 0x00FF00);
  fill(e, 16, 0, 32, 16, 0xFF0000);
  fill(e, 0, 16, 16, 32, 0xFFFF00);
  fill(e, 16, 16, 32, 32, 0x0000FF);
}

// 11: a copy that clears the EFB to the copy clear colour; nothing is drawn.
void draw_clear_copy() {
  GXSetCopyClearValues(GXColor{40, 160, 220, 255}, 0xFFFFFF);
  GXSetTextureCopySource(0, 0, 32, 32);
  GXSetTextureCopyTarget(32, 32, kTfRgba8, false);
  GXCopyToTexture(g_clearedCopy, true);
}
void expect_clear_copy(SelfTestImage& e) { fill(e, 0, 0, 32, 32, 0x28A0DC); }

// 15: a spot light whose angle attenuation clamps at zero while a negative distance attenuation
// keeps its sign, so the light subtracts, adds or does nothing.
void draw_spot_light() {
  backdrop();
  GXClearVertexDescriptors();
  GXSetVertexDescriptor(kPosition, kDirect);
  GXSetVertexDescriptor(kNormal, kDirect);
  GXSetVertexAttributeFormat(0, kNormal, 0, 4, 0);  // normal XYZ f32
  Mtx identity;
  MtxSetIdentity(identity);
  GXLoadNormalMatrix(identity, 0);
  GXSetChannelAmbientColor(4, GXColor{64, 64, 64, 255});
  GXSetChannelMaterialColor(4, GXColor{255, 255, 255, 255});
  GXSetColorChannelControl(0, 1, 0, 0, 1, 2, 1);  // colour 0: lit, registers, light 0, clamp, spot
  GXSetColorChannelControl(2, 0, 0, 0, 0, 0, 2);  // alpha 0: unlit, registers
  static GXLightObject light;
  const float quads[4][4] = {{0, 0, 16, 16}, {16, 0, 32, 16}, {0, 16, 16, 32}, {16, 16, 32, 32}};
  const float attenuation[4][2] = {{5, -5}, {5, 5}, {-5, -5}, {-5, 5}};
  for (int q = 0; q < 4; ++q) {
    std::memset(&light, 0, sizeof light);
    GXSetLightPosition(&light, 0, 0, 1000000);
    GXSetLightDirection(&light, 0, 0, 1);
    GXSetLightColor(&light, GXColor{255, 255, 255, 255});
    GXSetLightAttenuation(&light, attenuation[q][0], 0, 0, attenuation[q][1], 0, 0);
    GXLoadLightToSlot(&light, 1);
    GXBegin(0x80, 0, 4);
    const float corners[4][2] = {
        {quads[q][0], quads[q][1]}, {quads[q][2], quads[q][1]}, {quads[q][2], quads[q][3]}, {quads[q][0], quads[q][3]}};
    for (const auto& p : corners) {
      GXWritePositionF32x3(p[0], p[1], -5);
      GXWriteNormalF32x3(0, 0, 1);
    }
    GXEnd();
  }
}
void expect_spot_light(SelfTestImage& e) {
  fill(e, 0, 0, 16, 16, 0x000000);
  fill(e, 16, 0, 32, 16, 0xFFFFFF);
  fill(e, 0, 16, 32, 32, 0x404040);
}

const SelfTestCase kCases[kSelfTestCases] = {
    {"order-lead", draw_konst_register, expect_konst_register},
    {"direct-vertices", draw_direct, expect_direct},
    {"indexed8-pos-color", draw_indexed8, expect_indexed8},
    {"indexed16-pos", draw_indexed16, expect_indexed16},
    {"tev-konst-register", draw_konst_register, expect_konst_register},
    {"tev-3-stage", draw_three_stages, expect_three_stages},
    {"texture-rgba8", draw_texture_rgba8, expect_texture_rgba8},
    {"texture-ia8-i8-cmpr", draw_sampled_textures, expect_sampled_textures},
    {"blend-alpha-compare", draw_blend_alpha, expect_blend_alpha},
    {"depth-both-orders", draw_depth, expect_depth},
    {"efb-copy-sampled", draw_copy_sampled, expect_copy_sampled},
    {"efb-clear-copy", draw_clear_copy, expect_clear_copy},
    {"direct-vertices-late", draw_direct, expect_direct},
    {"indexed8-pos-color-late", draw_indexed8, expect_indexed8},
    {"indexed16-pos-late", draw_indexed16, expect_indexed16},
    {"signed-spot-light", draw_spot_light, expect_spot_light},
};

}  // namespace

std::span<const SelfTestCase> gpu_selftest_cases() { return kCases; }

void gpu_selftest_fill(SelfTestImage& image, int x0, int y0, int x1, int y1, uint32_t value) {
  for (int y = std::max(y0, 0); y < std::min(y1, int(kSelfTestSize)); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, int(kSelfTestSize)); ++x) image[y * kSelfTestSize + x] = value;
  }
}

void gpu_selftest_common_state() {
  GXSetViewportRect(0, 0, 32, 32, 0, 1);
  GXSetScissorRect(0, 0, 32, 32);
  Mtx44 projection;
  MtxMakeOrtho(projection, 0, 32, 0, 32, 1, 100);
  GXSetProjectionMatrix(projection, 1);
  Mtx identity;
  MtxSetIdentity(identity);
  GXLoadPositionMatrix(identity, 0);
  GXSelectMatrixSlot(0);
  GXSetCullFaces(0);
  GXSetIndirectStageCount(0);
  GXSetFogParameters(0, 0, 0, 0, 0, GXColor{0, 0, 0, 0});
  GXSetBlendState(0, 4, 5, 0);
  GXSetDepthState(false, 7, false);
  GXSetAlphaTest(7, 0, 0, 7, 0);
  GXSetColorWrite(true);
  GXSetAlphaWrite(true);
  GXSetVertexAttributeFormat(0, kPosition, 1, 4, 0);   // position XYZ f32
  GXSetVertexAttributeFormat(0, kColour0, 1, 5, 0);    // colour RGBA8
  GXSetVertexAttributeFormat(0, kTexCoord0, 1, 4, 0);  // texture coordinate ST f32
  GXSetColorChannelCount(1);
  GXSetColorChannelControl(4, 0, 0, 1, 0, 0, 2);  // unlit, ambient register, material vertex
  GXSetTexCoordGeneratorCount(0);
  GXSetTevStageCount(1);
  GXSetTevStageSources(0, 0xFF, 0xFF, 4);
  GXSetTevStagePreset(0, 4);  // pass the rasterised colour
}

}  // namespace ruvive::gfx
