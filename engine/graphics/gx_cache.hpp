#pragma once
// One process-wide shadow of the GX pipeline state: each setter calls GX only when its value
// changes, and the colour channel count and controls wait until geometry is submitted. Main thread
// only.
#include <cstdint>

#include "engine/graphics/color.hpp"

struct GXVtxDescList;

struct SGxTevStage {
  std::uint32_t colorInputs = 0;
  std::uint32_t alphaInputs = 0;
  std::uint32_t colorOperation = 0;
  std::uint32_t alphaOperation = 0;
  std::uint32_t indirect = 0;
  std::uint32_t order = 0xFFFFFFFF;
  std::uint8_t constColorSelect = 0xFF;
  std::uint8_t constAlphaSelect = 0xFF;
};

struct SGxState {
  const void* arrayBases[12]{};
  std::uint32_t arraySizes[12]{};
  const void* normalMatrixBase = nullptr;
  std::uint32_t normalMatrixStride = 0;
  std::uint16_t sentChannelControls[2]{};
  std::uint16_t pendingChannelControls[2]{};
  CColor ambientColors[2];
  CColor materialColors[2];
  std::uint32_t vertexDescriptor = 0;
  std::uint8_t dirty = 0;
  std::uint8_t sentChannelCount = 0;
  std::uint8_t pendingChannelCount = 0;
  std::uint8_t texGenCount = 0;
  std::uint8_t tevStageCount = 0;
  std::uint8_t indirectStageCount = 0;
  std::uint8_t depth = 0;
  std::uint8_t fogMode = 0;
  std::uint16_t line = 0;
  std::uint16_t blend = 0;
  CColor tevConstantColors[4];
  SGxTevStage tevStages[16];
  std::uint32_t texGens[8]{};
  std::uint32_t alphaTest = 0;
  float fogStart = 0, fogEnd = 0, fogNear = 0, fogFar = 0;
  CColor fogColor;
  std::uint8_t destinationAlphaEnabled = 0;
  std::uint8_t destinationAlphaValue = 0;
};

// The packed words callers may hold ready-made.
constexpr std::uint32_t PackTevInputs(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a & 31) | (b & 31) << 5 | (c & 31) << 10 | (d & 31) << 15;
}
constexpr std::uint32_t PackTevOperation(std::uint32_t op, std::uint32_t bias, std::uint32_t scale, bool clamp,
                                         std::uint32_t output) {
  return (op & 15) | (bias & 3) << 4 | (scale & 3) << 6 | std::uint32_t(clamp) << 8 | (output & 3) << 9;
}
constexpr std::uint32_t PackTevOrder(std::uint32_t coordinate, std::uint32_t map, std::uint32_t channel) {
  return (coordinate & 0xFF) | (map & 0xFF) << 8 | (channel & 0xFF) << 16;
}
// The matrix field is matrix - 30 and the post-matrix field the post matrix's low six bits.
constexpr std::uint32_t PackTexGen(std::uint32_t function, std::uint32_t source, std::uint32_t matrix, bool normalize,
                                   std::uint32_t postMatrix) {
  return (function & 15) | (source & 31) << 4 | ((matrix - 30) & 31) << 9 | std::uint32_t(normalize) << 14 |
         (postMatrix & 63) << 15;
}
constexpr std::uint16_t PackChannelControl(bool enable, std::uint32_t ambient, std::uint32_t material,
                                           std::uint32_t lightMask, std::uint32_t diffuse, std::uint32_t attenuation) {
  return std::uint16_t(std::uint32_t(enable) | (ambient & 1) << 1 | (material & 1) << 2 | (lightMask & 0xFF) << 3 |
                       (diffuse & 3) << 11 | (attenuation & 3) << 13);
}

inline constexpr std::uint32_t kAlwaysPassAlphaTest = 0x1C807;

class CGxCache {
 public:
  static SGxState& State();

  static void InitRecord();
  static void ResetAllState();
  static void Reset();

  static void SetTexCoordGeneratorCount(std::uint8_t count);
  static void SetTevStageCount(std::uint8_t count);
  static void SetIndirectStageCount(std::uint8_t count);
  static void SetChannelAmbientColor(int channel, const CColor& color);
  static void SetChannelMaterialColor(int channel, const CColor& color);
  static void SetTevConstantColor(int reg, const CColor& color);
  static void SetTevStageColorInputs(int stage, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
  static void SetTevStageAlphaInputs(int stage, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
  static void SetTevStageColorInputsWord(int stage, std::uint32_t word);
  static void SetTevStageAlphaInputsWord(int stage, std::uint32_t word);
  static void SetTevStageColorOperation(int stage, std::uint32_t op, std::uint32_t bias, std::uint32_t scale,
                                        bool clamp, std::uint32_t output);
  static void SetTevStageAlphaOperation(int stage, std::uint32_t op, std::uint32_t bias, std::uint32_t scale,
                                        bool clamp, std::uint32_t output);
  static void SetTevStageColorOperationWord(int stage, std::uint32_t word);
  static void SetTevStageAlphaOperationWord(int stage, std::uint32_t word);
  static void SelectTevConstantColor(int stage, std::uint8_t selector);
  static void SelectTevConstantAlpha(int stage, std::uint8_t selector);
  static void SetTevStageSources(int stage, std::uint32_t coordinate, std::uint32_t map, std::uint32_t channel);
  static void SetTevStageIndirect(int stage, std::uint32_t indirectStage, std::uint32_t format, std::uint32_t bias,
                                  std::uint32_t matrix, std::uint32_t wrapS, std::uint32_t wrapT, bool addPrevious,
                                  bool plainLod, std::uint32_t alpha);
  static void ClearTevStageIndirect(int stage);
  static void SetTexCoordGen(int generator, std::uint32_t function, std::uint32_t source, std::uint32_t matrix,
                             bool normalize, std::uint32_t postMatrix);
  static void SetTexCoordGenWord(int generator, std::uint32_t word);
  static void SetDepthState(bool enable, std::uint32_t function, bool update);
  static void SetBlendMode(std::uint32_t type, std::uint32_t source, std::uint32_t destination, std::uint32_t logicOp);
  static void UpdateFogColorForBlend(std::uint16_t newBlendWord);
  static void SetLineWidth(std::uint8_t width, std::uint32_t textureOffset);
  static void SetVertexDescriptor(std::uint32_t attribute, std::uint32_t type);
  static void SetVertexDescriptorWord(std::uint32_t word);
  // {attribute, type} pairs ended by attribute 255.
  static void SetVertexDescriptorList(const GXVtxDescList* list);
  static void SetDefaultVertexDescriptor();
  static void SetStandardTevOps(int stage);
  static void SetTevStageWords(int stage, std::uint32_t colorInputs, std::uint32_t alphaInputs,
                               std::uint32_t colorOperation, std::uint32_t alphaOperation);
  static void SetAlphaTest(std::uint32_t comparison0, std::uint8_t reference0, std::uint32_t operation,
                           std::uint32_t comparison1, std::uint8_t reference1);
  static void SetConstantDestinationAlpha(bool enable, std::uint8_t value);
  static void SetFog(std::uint32_t mode, float start, float end, float nearZ, float farZ, const CColor& color);
  static void GetFog(std::uint32_t* mode, float* start, float* end, float* nearZ, float* farZ, CColor* color);
  static void SetIndirectMatrixHalf(std::uint32_t matrix, std::int8_t scaleExponent);

  static void SetArray(std::uint32_t attribute, const void* base, std::uint8_t stride);
  static void SetArraySized(std::uint32_t attribute, const void* base, std::uint32_t size, std::uint8_t stride);
  static void SetNativeArray(std::uint32_t attribute, const void* base, std::uint32_t size, std::uint8_t stride);
  static void ClearArray(std::uint32_t attribute);
  static void LoadNormalMatrixIndexed(std::uint32_t index, std::uint32_t slot);

  static void SetColorChannelCount(std::uint8_t count);
  static void SetColorChannelControl(int channel, bool enable, std::uint32_t ambientSource,
                                     std::uint32_t materialSource, std::uint32_t lightMask,
                                     std::uint32_t diffuseFunction, std::uint32_t attenuationFunction);
  static void SetColorChannelControlMasked(int channel, std::uint32_t lightMask, std::uint16_t word);
  static void FlushState();
  static void Begin(std::uint32_t primitive, std::uint32_t vertexFormat, std::uint16_t vertexCount);
  static void End() {}
  static void CallDisplayList(const void* data, std::uint32_t size);
  // Accepted: 0x80, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8; anything else is a programming error that
  // ends the process.
  static void CheckPrimitive(std::uint32_t primitive);
  static bool DisplayListsDisabled();

  static std::uint8_t GetTexCoordGeneratorCount() { return State().texGenCount; }
  static std::uint8_t GetTevStageCount() { return State().tevStageCount; }
  static const CColor& GetChannelAmbientColor(int channel) { return State().ambientColors[channel & 1]; }
};
