#include "engine/graphics/gx_cache.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "engine/graphics/texture.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "gx/gx.hpp"
#include "gx/gx_types.hpp"

namespace {

SGxState gState;
std::uint32_t gAlwaysPass = kAlwaysPassAlphaTest;

GXColor ToGx(const CColor& c) { return GXColor{c.r, c.g, c.b, c.a}; }

struct StaticInit {
  StaticInit() { CGxCache::InitRecord(); }
} gStaticInit;

void SendColorInputs(int stage, std::uint32_t w) {
  GXSetTevStageColorInputs(stage, w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) & 31);
}
void SendAlphaInputs(int stage, std::uint32_t w) {
  GXSetTevStageAlphaInputs(stage, w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) & 31);
}
void SendColorOperation(int stage, std::uint32_t w) {
  GXSetTevStageColorOperation(stage, w & 15, (w >> 4) & 3, (w >> 6) & 3, (w >> 8) & 1, (w >> 9) & 3);
}
void SendAlphaOperation(int stage, std::uint32_t w) {
  GXSetTevStageAlphaOperation(stage, w & 15, (w >> 4) & 3, (w >> 6) & 3, (w >> 8) & 1, (w >> 9) & 3);
}

// Field of an attribute in the vertex descriptor word: attributes 9..20 two bits at
// (attribute - 9) x 2, attributes 0..7 one bit at 24 + attribute.
std::uint32_t DescriptorField(std::uint32_t word, std::uint32_t attribute) {
  if (attribute >= 9 && attribute <= 20) return (word >> ((attribute - 9) * 2)) & 3;
  if (attribute < 8) return (word >> (24 + attribute)) & 1;
  return 0;
}
std::uint32_t WithDescriptorField(std::uint32_t word, std::uint32_t attribute, std::uint32_t type) {
  if (attribute >= 9 && attribute <= 20) {
    const std::uint32_t shift = (attribute - 9) * 2;
    return (word & ~(3u << shift)) | (type & 3) << shift;
  }
  if (attribute < 8) return (word & ~(1u << (24 + attribute))) | std::uint32_t(type != 0) << (24 + attribute);
  return word;
}

}  // namespace

SGxState& CGxCache::State() { return gState; }

void CGxCache::InitRecord() {
  SGxState& s = gState;
  s.vertexDescriptor = 0;
  s.sentChannelCount = 2;
  s.pendingChannelCount = 0;
  s.texGenCount = s.tevStageCount = s.indirectStageCount = s.depth = 0xFF;
  s.fogMode = 0;
  s.line = s.blend = 0xFFFF;
  for (SGxTevStage& stage : s.tevStages) stage = SGxTevStage{};
  for (std::uint32_t& gen : s.texGens) gen = 0;
  s.alphaTest = 0xFFFFFFFF;
  s.fogStart = 0.0f, s.fogEnd = 1.0f, s.fogNear = 0.1f, s.fogFar = 1.0f;
  s.fogColor = CColor();
  s.destinationAlphaEnabled = 0, s.destinationAlphaValue = 0;
  s.sentChannelControls[0] = s.sentChannelControls[1] = 0xFFFF;
  s.pendingChannelControls[0] = s.pendingChannelControls[1] = 0xFFFF;
  s.ambientColors[0] = s.ambientColors[1] = CColor();
  s.materialColors[0] = s.materialColors[1] = CColor::FromWord(0xFFFFFFFF);
  for (CColor& c : s.tevConstantColors) c = CColor();
  s.dirty = 0;
  SetColorChannelControl(0, false, 0, 0, 0, 0, 2);
  SetColorChannelControl(1, false, 0, 0, 0, 0, 2);
}

void CGxCache::ResetAllState() {
  SGxState& s = gState;
  s.vertexDescriptor = 0;
  GXClearVertexDescriptors();
  // A base no real array has: the next array of every attribute is sent.
  for (const void*& base : s.arrayBases) base = reinterpret_cast<const void*>(std::uintptr_t{1});
  for (int slot = 0; slot < 8; ++slot) InvalidateTextureSlot(slot);
  for (int reg = 0; reg < 4; ++reg) GXSetTevConstantColor(reg, ToGx(s.tevConstantColors[reg]));
  GXSetTevSwapTable(1, 0, 1, 2, 0);
  GXSetTevSwapTable(2, 0, 1, 2, 1);
  GXSetTevSwapTable(3, 0, 1, 2, 2);
  SetAlphaTest(7, 0, 0, 7, 0);
  GXSelectMatrixSlot(0);
  SetIndirectStageCount(0);
  for (int stage = 0; stage < 4; ++stage) GXSetIndirectCoordScale(stage, 0, 0);
  for (int stage = 0; stage < 16; ++stage) ClearTevStageIndirect(stage);
  for (int coordinate = 0; coordinate < 8; ++coordinate) GXSetTexCoordManualScale(coordinate, false, 0, 0);
  GXSetDithering(0);
  GXSetConstantDestinationAlpha(0, 0);
}

void CGxCache::Reset() {
  InitRecord();
  ResetAllState();
}

void CGxCache::SetTexCoordGeneratorCount(std::uint8_t count) {
  if (gState.texGenCount == count) return;
  gState.texGenCount = count;
  GXSetTexCoordGeneratorCount(count);
}

void CGxCache::SetTevStageCount(std::uint8_t count) {
  if (gState.tevStageCount == count) return;
  gState.tevStageCount = count;
  GXSetTevStageCount(count);
}

void CGxCache::SetIndirectStageCount(std::uint8_t count) {
  if (gState.indirectStageCount == count) return;
  gState.indirectStageCount = count;
  GXSetIndirectStageCount(count);
}

void CGxCache::SetChannelAmbientColor(int channel, const CColor& color) {
  CColor& held = gState.ambientColors[channel & 1];
  if (held == color) return;
  held = color;
  GXSetChannelAmbientColor(4 + (channel & 1), ToGx(color));
}

void CGxCache::SetChannelMaterialColor(int channel, const CColor& color) {
  CColor& held = gState.materialColors[channel & 1];
  if (held == color) return;
  held = color;
  GXSetChannelMaterialColor(4 + (channel & 1), ToGx(color));
}

void CGxCache::SetTevConstantColor(int reg, const CColor& color) {
  CColor& held = gState.tevConstantColors[reg & 3];
  if (held == color) return;
  held = color;
  GXSetTevConstantColor(reg & 3, ToGx(color));
}

void CGxCache::SetTevStageColorInputs(int stage, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  SetTevStageColorInputsWord(stage, PackTevInputs(a, b, c, d));
}
void CGxCache::SetTevStageAlphaInputs(int stage, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  SetTevStageAlphaInputsWord(stage, PackTevInputs(a, b, c, d));
}
namespace {
// A stage word is stored and sent only when it changes.
void SendStageWord(std::uint32_t SGxTevStage::*field, int stage, std::uint32_t word, void (*send)(int, std::uint32_t)) {
  std::uint32_t& held = gState.tevStages[stage & 15].*field;
  if (held == word) return;
  held = word;
  send(stage & 15, word);
}
}  // namespace

void CGxCache::SetTevStageColorInputsWord(int stage, std::uint32_t word) {
  SendStageWord(&SGxTevStage::colorInputs, stage, word, SendColorInputs);
}
void CGxCache::SetTevStageAlphaInputsWord(int stage, std::uint32_t word) {
  SendStageWord(&SGxTevStage::alphaInputs, stage, word, SendAlphaInputs);
}
void CGxCache::SetTevStageColorOperation(int stage, std::uint32_t op, std::uint32_t bias, std::uint32_t scale,
                                         bool clamp, std::uint32_t output) {
  SetTevStageColorOperationWord(stage, PackTevOperation(op, bias, scale, clamp, output));
}
void CGxCache::SetTevStageAlphaOperation(int stage, std::uint32_t op, std::uint32_t bias, std::uint32_t scale,
                                         bool clamp, std::uint32_t output) {
  SetTevStageAlphaOperationWord(stage, PackTevOperation(op, bias, scale, clamp, output));
}
void CGxCache::SetTevStageColorOperationWord(int stage, std::uint32_t word) {
  SendStageWord(&SGxTevStage::colorOperation, stage, word, SendColorOperation);
}
void CGxCache::SetTevStageAlphaOperationWord(int stage, std::uint32_t word) {
  SendStageWord(&SGxTevStage::alphaOperation, stage, word, SendAlphaOperation);
}

void CGxCache::SelectTevConstantColor(int stage, std::uint8_t selector) {
  std::uint8_t& held = gState.tevStages[stage & 15].constColorSelect;
  if (held == selector) return;
  held = selector;
  GXSelectTevConstantColor(stage & 15, selector);
}
void CGxCache::SelectTevConstantAlpha(int stage, std::uint8_t selector) {
  std::uint8_t& held = gState.tevStages[stage & 15].constAlphaSelect;
  if (held == selector) return;
  held = selector;
  GXSelectTevConstantAlpha(stage & 15, selector);
}

void CGxCache::SetTevStageSources(int stage, std::uint32_t coordinate, std::uint32_t map, std::uint32_t channel) {
  const std::uint32_t word = PackTevOrder(coordinate, map, channel);
  std::uint32_t& held = gState.tevStages[stage & 15].order;
  if (held == word) return;
  held = word;
  GXSetTevStageSources(stage & 15, coordinate, map, channel);
}

void CGxCache::SetTevStageIndirect(int stage, std::uint32_t indirectStage, std::uint32_t format, std::uint32_t bias,
                                   std::uint32_t matrix, std::uint32_t wrapS, std::uint32_t wrapT, bool addPrevious,
                                   bool plainLod, std::uint32_t alpha) {
  const std::uint32_t word = (indirectStage & 3) | (format & 3) << 2 | (bias & 7) << 4 | (matrix & 15) << 7 |
                             (wrapS & 7) << 11 | (wrapT & 7) << 14 | std::uint32_t(addPrevious) << 17 |
                             std::uint32_t(plainLod) << 18 | (alpha & 3) << 19;
  std::uint32_t& held = gState.tevStages[stage & 15].indirect;
  if (held == word) return;
  held = word;
  GXSetTevStageIndirect(stage & 15, indirectStage, format, bias, matrix, wrapS, wrapT, addPrevious, plainLod, alpha);
}

void CGxCache::ClearTevStageIndirect(int stage) {
  std::uint32_t& held = gState.tevStages[stage & 15].indirect;
  if (held == 0) return;
  held = 0;
  GXClearTevStageIndirect(stage & 15);
}

void CGxCache::SetTexCoordGen(int generator, std::uint32_t function, std::uint32_t source, std::uint32_t matrix,
                              bool normalize, std::uint32_t postMatrix) {
  SetTexCoordGenWord(generator, PackTexGen(function, source, matrix, normalize, postMatrix));
}

void CGxCache::SetTexCoordGenWord(int generator, std::uint32_t word) {
  std::uint32_t& held = gState.texGens[generator & 7];
  if (held == word) return;
  held = word;
  GXSetTexCoordGenerator(generator & 7, word & 15, (word >> 4) & 31, ((word >> 9) & 31) + 30, (word >> 14) & 1,
                         ((word >> 15) & 63) | 0x40);
}

void CGxCache::SetDepthState(bool enable, std::uint32_t function, bool update) {
  const std::uint8_t word = std::uint8_t(std::uint32_t(enable) | std::uint32_t(update) << 1 | (function & 7) << 2);
  if (gState.depth == word) return;
  gState.depth = word;
  GXSetDepthState(enable, function, update);
}

void CGxCache::UpdateFogColorForBlend(std::uint16_t newBlendWord) {
  if (gState.fogMode == 0) return;
  const std::uint32_t newDestination = (newBlendWord >> 5) & 7;
  if (newDestination == ((gState.blend >> 5) & 7u)) return;
  GXSetFogColorOnly(newDestination == 1 ? GXColor{0, 0, 0, 0} : ToGx(gState.fogColor));
}

void CGxCache::SetBlendMode(std::uint32_t type, std::uint32_t source, std::uint32_t destination,
                            std::uint32_t logicOp) {
  const std::uint16_t word = std::uint16_t((type & 3) | (source & 7) << 2 | (destination & 7) << 5 | (logicOp & 15) << 8);
  if (gState.blend == word) return;
  UpdateFogColorForBlend(word);
  gState.blend = word;
  GXSetBlendState(type, source, destination, logicOp);
}

void CGxCache::SetLineWidth(std::uint8_t width, std::uint32_t textureOffset) {
  const std::uint16_t word = std::uint16_t(width | (textureOffset & 0xFF) << 8);
  if (gState.line == word) return;
  gState.line = word;
  GXSetLineWidthAndOffset(width, textureOffset);
}

void CGxCache::SetVertexDescriptor(std::uint32_t attribute, std::uint32_t type) {
  if (attribute == 8 || attribute > 20) {  // no place in the word: always sent
    GXSetVertexDescriptor(attribute, type);
    return;
  }
  const std::uint32_t word = WithDescriptorField(gState.vertexDescriptor, attribute, type);
  if (word == gState.vertexDescriptor) return;
  gState.vertexDescriptor = word;
  GXSetVertexDescriptor(attribute, type);
}

void CGxCache::SetVertexDescriptorWord(std::uint32_t word) {
  const std::uint32_t old = gState.vertexDescriptor;
  if (word == old) return;
  GXVtxDescList list[21];
  int n = 0;
  for (std::uint32_t attribute = 9; attribute <= 20; ++attribute) {
    const std::uint32_t type = DescriptorField(word, attribute);
    if (type != DescriptorField(old, attribute)) list[n++] = {attribute, type};
  }
  for (std::uint32_t attribute = 0; attribute < 8; ++attribute) {
    const std::uint32_t type = DescriptorField(word, attribute);
    if (type != DescriptorField(old, attribute)) list[n++] = {attribute, type};
  }
  list[n] = {255, 0};
  GXSetVertexDescriptorList(list);
  gState.vertexDescriptor = word;
}

void CGxCache::SetVertexDescriptorList(const GXVtxDescList* list) {
  std::uint32_t word = 0;
  for (; list->attr != 255; ++list) word = WithDescriptorField(word, list->attr, list->type);
  SetVertexDescriptorWord(word);
}

void CGxCache::SetDefaultVertexDescriptor() {
  static const GXVtxDescList kList[] = {{9, 3}, {255, 0}};
  SetVertexDescriptorList(kList);
}

void CGxCache::SetStandardTevOps(int stage) {
  SGxTevStage& s = gState.tevStages[stage & 15];
  if (s.colorOperation == 0x100 && s.alphaOperation == 0x100) return;
  s.colorOperation = s.alphaOperation = 0x100;
  GXSetTevStageColorOperation(stage & 15, 0, 0, 0, 1, 0);
  GXSetTevStageAlphaOperation(stage & 15, 0, 0, 0, 1, 0);
}

void CGxCache::SetTevStageWords(int stage, std::uint32_t colorInputs, std::uint32_t alphaInputs,
                                std::uint32_t colorOperation, std::uint32_t alphaOperation) {
  ClearTevStageIndirect(stage);
  SetTevStageColorInputsWord(stage, colorInputs);
  SetTevStageAlphaInputsWord(stage, alphaInputs);
  SGxTevStage& s = gState.tevStages[stage & 15];
  if (colorOperation == alphaOperation && (colorOperation & 0x1FF) == 0x100) {
    if (s.colorOperation == colorOperation && s.alphaOperation == alphaOperation) return;
    s.colorOperation = s.alphaOperation = colorOperation;
    const std::uint32_t output = (colorOperation >> 9) & 3;
    GXSetTevStageColorOperation(stage & 15, 0, 0, 0, 1, output);
    GXSetTevStageAlphaOperation(stage & 15, 0, 0, 0, 1, output);
    return;
  }
  SetTevStageColorOperationWord(stage, colorOperation);
  SetTevStageAlphaOperationWord(stage, alphaOperation);
}

void CGxCache::SetAlphaTest(std::uint32_t comparison0, std::uint8_t reference0, std::uint32_t operation,
                            std::uint32_t comparison1, std::uint8_t reference1) {
  if (comparison0 == 7) {
    if (gState.alphaTest == gAlwaysPass) return;
    GXSetAlphaTest(7, 0, 1, 7, 0);
    gState.alphaTest = gAlwaysPass;
    GXSetDepthTestBeforeTexturing(true);
    return;
  }
  const std::uint32_t word = (comparison0 & 7) | std::uint32_t(reference0) << 3 | (operation & 7) << 11 |
                             (comparison1 & 7) << 14 | std::uint32_t(reference1) << 17;
  if (word == gState.alphaTest) return;
  if (gState.alphaTest == gAlwaysPass) GXSetDepthTestBeforeTexturing(false);
  gState.alphaTest = word;
  GXSetAlphaTest(comparison0, reference0, operation, comparison1, reference1);
}

void CGxCache::SetConstantDestinationAlpha(bool enable, std::uint8_t value) {
  if (enable) {
    if (gState.destinationAlphaEnabled && gState.destinationAlphaValue == value) return;
    gState.destinationAlphaEnabled = 1;
    gState.destinationAlphaValue = value;
    GXSetConstantDestinationAlpha(1, value);
    return;
  }
  if (!gState.destinationAlphaEnabled) return;
  gState.destinationAlphaEnabled = 0;
  gState.destinationAlphaValue = 0;
  GXSetConstantDestinationAlpha(0, 0);
}

void CGxCache::SetFog(std::uint32_t mode, float start, float end, float nearZ, float farZ, const CColor& color) {
  gState.fogMode = std::uint8_t(mode);
  gState.fogStart = start, gState.fogEnd = end, gState.fogNear = nearZ, gState.fogFar = farZ;
  gState.fogColor = color;
  const bool additive = ((gState.blend >> 5) & 7) == 1;
  GXSetFogParameters(mode, start, end, nearZ, farZ, additive ? GXColor{0, 0, 0, 0} : ToGx(color));
}

void CGxCache::GetFog(std::uint32_t* mode, float* start, float* end, float* nearZ, float* farZ, CColor* color) {
  if (mode) *mode = gState.fogMode;
  if (start) *start = gState.fogStart;
  if (end) *end = gState.fogEnd;
  if (nearZ) *nearZ = gState.fogNear;
  if (farZ) *farZ = gState.fogFar;
  if (color) *color = gState.fogColor;
}

void CGxCache::SetIndirectMatrixHalf(std::uint32_t matrix, std::int8_t scaleExponent) {
  static const float kHalf[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
  GXSetIndirectMatrix(matrix, kHalf, scaleExponent);
}

void CGxCache::SetArray(std::uint32_t attribute, const void* base, std::uint8_t stride) {
  if (attribute == 21 || attribute == 22) {
    if (!base) return;
    if (attribute == 22) {
      gState.normalMatrixBase = base;
      gState.normalMatrixStride = stride;
    }
    GXSetAttributeArray(attribute, base, 0x7FFFFFFF, stride, true);
    return;
  }
  SetArraySized(attribute, base, 0, stride);
}

namespace {
void SetArrayOrdered(std::uint32_t attribute, const void* base, std::uint32_t size, std::uint8_t stride, bool native) {
  if (!base) return;
  if (attribute >= 9 && attribute <= 20) {
    SGxState& s = CGxCache::State();
    if (s.arrayBases[attribute - 9] == base && s.arraySizes[attribute - 9] == size) return;
    s.arrayBases[attribute - 9] = base;
    s.arraySizes[attribute - 9] = size;
  }
  GXSetAttributeArray(attribute, base, size, stride, native);
}
}  // namespace

void CGxCache::SetArraySized(std::uint32_t attribute, const void* base, std::uint32_t size, std::uint8_t stride) {
  SetArrayOrdered(attribute, base, size, stride, false);
}

void CGxCache::SetNativeArray(std::uint32_t attribute, const void* base, std::uint32_t size, std::uint8_t stride) {
  SetArrayOrdered(attribute, base, size, stride, true);
}

void CGxCache::ClearArray(std::uint32_t attribute) {
  if (attribute >= 9 && attribute <= 20) {
    gState.arrayBases[attribute - 9] = nullptr;
    gState.arraySizes[attribute - 9] = 0;
  }
  GXSetAttributeArray(attribute, nullptr, 0, 0, true);
}

void CGxCache::LoadNormalMatrixIndexed(std::uint32_t index, std::uint32_t slot) {
  if (!gState.normalMatrixBase) return;
  const float* m = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(gState.normalMatrixBase) +
                                                  std::size_t(index) * gState.normalMatrixStride);
  float matrix[3][4];
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) matrix[row][col] = m[row * 3 + col];
    matrix[row][3] = 0.0f;
  }
  GXLoadNormalMatrix(matrix, slot);
}

void CGxCache::SetColorChannelCount(std::uint8_t count) {
  gState.pendingChannelCount = count;
  if (count != gState.sentChannelCount) gState.dirty |= 1;
  else gState.dirty &= ~1;
}

namespace {
void StorePendingControl(int channel, std::uint16_t word) {
  SGxState& s = CGxCache::State();
  channel &= 1;
  s.pendingChannelControls[channel] = word;
  const std::uint8_t bit = std::uint8_t(1u << (channel + 1));
  if (word != s.sentChannelControls[channel]) s.dirty |= bit;
  else s.dirty &= ~bit;
}
}  // namespace

void CGxCache::SetColorChannelControl(int channel, bool enable, std::uint32_t ambientSource,
                                      std::uint32_t materialSource, std::uint32_t lightMask,
                                      std::uint32_t diffuseFunction, std::uint32_t attenuationFunction) {
  // Lighting with no light enabled is recorded as lighting off.
  const bool lit = enable && (lightMask & 0xFF) != 0;
  StorePendingControl(channel,
                      PackChannelControl(lit, ambientSource, materialSource, lightMask, diffuseFunction,
                                         attenuationFunction));
}

void CGxCache::SetColorChannelControlMasked(int channel, std::uint32_t lightMask, std::uint16_t word) {
  if (lightMask & 0xFF) word = std::uint16_t(word | (lightMask & 0xFF) << 3);
  else word = std::uint16_t(word & ~1u);
  StorePendingControl(channel, word);
}

void CGxCache::FlushState() {
  SGxState& s = gState;
  if (s.dirty & 1) {
    GXSetColorChannelCount(s.pendingChannelCount);
    s.sentChannelCount = s.pendingChannelCount;
  }
  for (int channel = 0; channel < 2; ++channel) {
    if (!(s.dirty & (2 << channel))) continue;
    const std::uint16_t w = s.pendingChannelControls[channel];
    GXSetColorChannelControl(channel, w & 1, (w >> 1) & 1, (w >> 2) & 1, (w >> 3) & 0xFF, (w >> 11) & 3, (w >> 13) & 3);
    s.sentChannelControls[channel] = w;
  }
  s.dirty = 0;
}

void CGxCache::CheckPrimitive(std::uint32_t primitive) {
  switch (primitive) {
    case 0x80: case 0x90: case 0x98: case 0xA0: case 0xA8: case 0xB0: case 0xB8:
      return;
    default:
      std::fprintf(stderr, "[gx] bad primitive %d (display list %p, %zu bytes)\n", static_cast<int>(primitive),
                   static_cast<void*>(nullptr), std::size_t{0});
      std::fflush(stderr);
      std::raise(SIGABRT);
      std::abort();
  }
}

void CGxCache::Begin(std::uint32_t primitive, std::uint32_t vertexFormat, std::uint16_t vertexCount) {
  CheckPrimitive(primitive);
  if (gState.dirty) FlushState();
  GXBegin(std::uint8_t(primitive), std::uint8_t(vertexFormat), vertexCount);
}

bool CGxCache::DisplayListsDisabled() {
  static const bool disabled = std::getenv("ZK2_NO_DLIST") != nullptr;
  return disabled;
}

void CGxCache::CallDisplayList(const void* data, std::uint32_t size) {
  if (DisplayListsDisabled()) return;
  if (gState.dirty) FlushState();
  GXRunDisplayList(data, size);
}
