#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "engine/graphics/gfx_state_internal.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/texture.hpp"
#include "gx/gx.hpp"
#include "gx/gx_types.hpp"
#include "gx/gx_vertex.hpp"

namespace {

constexpr int kBatch = 240;
constexpr int kCapacity = 242;

struct SImmStream {
  std::uint32_t primitive = 0xB8;
  std::uint8_t flags = 0;
  std::uint16_t coordinateSets = 0;
  std::int32_t count = 0;
  std::uint8_t restarted = 0;
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  std::uint32_t color = 0;
  float texCoord[2] = {0, 0};
  float positions[kCapacity][3];
  float normals[kCapacity][3];
  float texCoords[kCapacity][2];
  float texCoords1[kCapacity][2];
  std::uint32_t colors[kCapacity];
  bool open = false;
};

SImmStream& S() {
  static SImmStream stream;
  return stream;
}

void EmitBatch() {
  SImmStream& s = S();
  switch (s.primitive) {
    case 0x80: case 0x90: case 0x98: case 0xA0: case 0xA8: case 0xB0: case 0xB8:
      break;
    default:
      std::fprintf(stderr, "[gx] FlushStream with primitive %d, %d primitives queued, stream flags %02x\n",
                   static_cast<int>(s.primitive), s.count, s.flags);
      std::fflush(stderr);
      std::raise(SIGABRT);
      std::abort();
  }
  GXVtxDescList list[5];
  int n = 0;
  list[n++] = {9, 1};
  if (s.flags & 1) list[n++] = {10, 1};
  if (s.flags & 2) list[n++] = {11, 1};
  if (s.flags & 4) list[n++] = {13, 1};
  list[n] = {255, 0};
  CGxCache::SetVertexDescriptorList(list);
  GXSetVertexAttributeFormat(0, 9, 1, 4, 0);
  if (s.flags & 1) GXSetVertexAttributeFormat(0, 10, 0, 4, 0);
  if (s.flags & 2) GXSetVertexAttributeFormat(0, 11, 1, 5, 0);
  if (s.flags & 4) GXSetVertexAttributeFormat(0, 13, 1, 4, 0);
  CGfx::ImmSetupChannels(s.flags);
  CGxCache::Begin(s.primitive, 0, static_cast<std::uint16_t>(s.count));
  for (int i = 0; i < s.count; ++i) {
    GXWritePositionF32x3(s.positions[i][0], s.positions[i][1], s.positions[i][2]);
    if (s.flags & 1) GXWriteNormalF32x3(s.normals[i][0], s.normals[i][1], s.normals[i][2]);
    if (s.flags & 2) GXWriteColorRGBA8(s.colors[i]);
    if (s.flags & 4) GXWriteTexCoordF32x2(s.texCoords[i][0], s.texCoords[i][1]);
  }
  CGxCache::End();
}

// After a full batch: a fan goes on from its first vertex and the last one; every other
// primitive starts over.
void Restart() {
  SImmStream& s = S();
  const int last = s.count - 1;
  s.count = 0;
  if (s.primitive == 0xA0) {
    for (int k = 0; k < 3; ++k) s.positions[1][k] = s.positions[last][k];
    if (s.flags & 1) for (int k = 0; k < 3; ++k) s.normals[1][k] = s.normals[last][k];
    if (s.flags & 4) for (int k = 0; k < 2; ++k) s.texCoords[1][k] = s.texCoords[last][k];
    if (s.flags & 2) s.colors[1] = s.colors[last];
    s.count = 2;
  }
  s.restarted = 1;
}

void EmitVertex() {
  SImmStream& s = S();
  const int i = s.count++;
  for (int k = 0; k < 3; ++k) s.positions[i][k] = s.position[k];
  if (s.flags & 1) for (int k = 0; k < 3; ++k) s.normals[i][k] = s.normal[k];
  if (s.flags & 4) {
    s.texCoords[i][0] = s.texCoord[0];
    s.texCoords[i][1] = s.texCoord[1];
  }
  if (s.flags & 2) s.colors[i] = s.color;
  s.restarted = 0;
  if (s.count == kBatch) {
    EmitBatch();
    Restart();
  }
}

}  // namespace

namespace gfx_detail {
bool ImmStreamHasColors() { return (S().flags & 2) != 0; }
}  // namespace gfx_detail

void CGfx::ImmBegin(std::uint32_t primitive) {
  SImmStream& s = S();
  s.count = 0;
  s.primitive = primitive;
  s.flags = 2;
  s.restarted = 0;
  s.open = true;
}

void CGfx::ImmNormal(const CVector3f& normal) {
  S().normal[0] = normal.x, S().normal[1] = normal.y, S().normal[2] = normal.z;
  S().flags |= 1;
}

void CGfx::ImmColor(const CColor& color) { ImmColorWord(color.RGBA()); }

void CGfx::ImmColorWord(std::uint32_t rgba) {
  S().color = rgba;
  S().flags |= 2;
}

void CGfx::ImmColorFloats(float r, float g, float b, float a) {
  auto low = [](float x) -> std::uint32_t {
    const double scaled = double(x) * 255.0;
    if (!(std::abs(scaled) < 2147483647.0)) return 0;  // NaN and values past 32 bits
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
  };
  ImmColorWord((low(r) << 24) | ((low(g) << 16) & 0xFFFFFF) | ((low(b) << 8) & 0xFFFF) | (low(a) & 0xFF));
}

void CGfx::ImmTexCoord(float u, float v) {
  S().texCoord[0] = u, S().texCoord[1] = v;
  S().flags |= 4;
  S().coordinateSets |= 1;
}

void CGfx::ImmPosition(float x, float y, float z) {
  S().position[0] = x, S().position[1] = y, S().position[2] = z;
  EmitVertex();
}

void CGfx::ImmFlush() {
  SImmStream& s = S();
  if (s.count > 0) EmitBatch();
  s.count = 0;
  s.flags = 0;
  s.coordinateSets = 0;
  s.open = false;
}

std::uint32_t CGfx::ImmCurrentColorWord() { return S().color; }
std::uint8_t CGfx::ImmStreamFlags() { return S().flags; }

void CGfx::ImmSetupChannels(std::uint32_t flags) {
  if (flags & 4) {
    CGxCache::SetColorChannelCount(1);
    CGxCache::SetTexCoordGeneratorCount((S().coordinateSets & 3) != 0 ? 2 : 1);
    CGxCache::SetTevStageSources(0, 0, 0, 4);
    CGxCache::SetTevStageSources(1, 1, 1, 4);
  } else {
    CGxCache::SetColorChannelCount(1);
    CGxCache::SetTexCoordGeneratorCount(0);
    CGxCache::SetTevStageCount(1);
    CGxCache::SetTevStageSources(0, 0xFF, 0xFF, 4);
    CGxCache::SetTevStageSources(1, 0xFF, 0xFF, 4);
  }
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
  CGxCache::SetTexCoordGen(1, 1, 5, 60, false, 125);
  const std::uint8_t mask = CGfx::GetActiveLightMask();
  const bool lit = mask != 0;
  CGxCache::SetColorChannelControl(0, lit, 0, (flags & 2) ? 1 : 0, mask, lit ? 2 : 0, lit ? 1 : 2);
}

void CGfx::DrawPrimitive(std::uint32_t primitive, const CVector3f* positions, const CVector3f& normal,
                         const CColor& color, std::int32_t count) {
  ImmBegin(primitive);
  ImmNormal(normal);
  ImmColor(color);
  for (std::int32_t i = 0; i < count; ++i) ImmVertex(positions[i]);
  ImmFlush();
}

void CGfx::DrawScreenQuad(CTexture* texture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          const CColor& color) {
  auto& g = gfx_detail::G();
  const SProjectionParams saved = g.projection;
  const std::int32_t w = g.viewport.width / 2, h = g.viewport.height / 2;
  SetProjectionParams(float(-w), float(w), float(h), float(-h), -1.0f, -10.0f);
  g.projection = saved;  // the quad's projection is not the current one
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPositionMatrix(identity, 0);
  static const GXVtxDescList kQuad[] = {{9, 1}, {11, 1}, {13, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kQuad);
  const std::uint8_t savedMask = g.lightMask;
  g.savedLightMask = savedMask;
  if (savedMask != 0) TurnOffLights();
  const std::uint32_t cull = g.cullMode;
  SetFaceCulling(0);
  if (texture) {
    ImmSetupChannels(6);
    texture->BindToSlot(0, 1);
  } else {
    ImmSetupChannels(2);
    ApplyTevStage(0, TevPassThrough);
  }
  const float x0 = float(x - w), y0 = float(y - h);
  const std::uint32_t rgba = color.RGBA();
  CGxCache::Begin(0x98, 0, 4);
  const float corners[4][4] = {{x0, y0, 0, 0},
                               {x0 + width, y0, 1, 0},
                               {x0, y0 + height, 0, 1},
                               {x0 + width, y0 + height, 1, 1}};
  for (const auto& c : corners) {
    GXWritePositionF32x3(c[0], c[1], 1.0f);
    GXWriteColorRGBA8(rgba);
    GXWriteTexCoordF32x2(c[2], c[3]);
  }
  CGxCache::End();
  if (savedMask != 0) SetActiveLightMask(savedMask);
  LoadProjection();
  g.modelIsIdentity = false;
  const CTransform4f model = g.model;
  SetModelTransform(model);
  SetFaceCulling(cull);
}
