// The GX shader configuration: the record that decides what a generated shader computes, its
// canonical form (unread state cleared so that equal shaders share one hash), and the usage
// analysis that both the draw path and the shader generator read, including the size of the
// per-draw uniform block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ruvive::gx {

#pragma pack(push, 1)
struct ShaderAttr {
  uint8_t attrType = 0;
  uint8_t cnt = 255;
  uint8_t compType = 255;
  uint8_t offset = 0;
  uint8_t arrayStride = 0;
  uint8_t frac = 0;
  uint8_t littleEndian = 1;
  uint8_t nbt3 = 0;
};

struct ShaderTevStage {
  uint32_t colorIn[4] = {15, 15, 15, 15};
  uint32_t alphaIn[4] = {7, 7, 7, 7};
  uint32_t colorOp = 0, colorBias = 0, colorScale = 0, colorOut = 0;
  uint8_t colorClamp = 1, pad0[3] = {};
  uint32_t alphaOp = 0, alphaBias = 0, alphaScale = 0, alphaOut = 0;
  uint8_t alphaClamp = 1, pad1[3] = {};
  uint32_t kcSel = 0, kaSel = 0;
  uint32_t texCoord = 255, texMap = 255;
  uint32_t channel = 255;
  uint32_t rasSwap = 0, texSwap = 0;
  uint32_t indStage = 0, indFormat = 0, indBias = 0, indAlphaSel = 0, indMtx = 0, indWrapS = 0, indWrapT = 0;
  uint8_t indUtcLod = 0, indAddPrev = 0, pad2[2] = {};
};

struct ShaderColorChannel {
  uint32_t matSrc = 0, ambSrc = 0, diffFn = 0, attnFn = 2;
  uint8_t lightingEnabled = 0, pad[3] = {};
};

struct ShaderTexGen {
  uint32_t type = 1, src = 21, mtx = 60, postMtx = 125;
  uint8_t normalize = 0, embossSrc = 0, pad[2] = {};
};

struct ShaderAlphaCompare {
  uint32_t comp0 = 7, ref0 = 0, op = 0, comp1 = 7, ref1 = 0;
};

struct ShaderIndStage {
  uint32_t texCoord = 0, texMap = 0, scaleS = 0, scaleT = 0;
};

// Byte 13 (`viewFlags`): bits 0-1 the view mode, bit 2 lines drawn over a fill (`mapLines`),
// bits 3-4 the cull mode of that fill (`mapFillCull`), bit 5 native vertex input.
struct ShaderConfig {
  uint8_t fog = 0;
  uint8_t vertexSize = 0;
  uint8_t flags = 0;
  uint8_t pbr = 0;
  uint8_t shaderVariant = 0;
  uint8_t depthOnlyKind = 0;
  uint8_t pbrLayers = 0;
  uint8_t particleFogClass = 0;
  uint8_t lightmapAttr = 255;
  uint8_t hudMode = 0;
  uint8_t flags2 = 0;
  uint8_t flatModulation = 0;
  uint8_t pnMtxIdx = 0;
  uint8_t viewFlags = 0;
  uint8_t pad[2] = {};
  ShaderAttr attrs[26];
  uint32_t tevSwapTable[4][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
  ShaderTevStage tevStages[16];
  uint32_t tevStageCount = 1;
  ShaderColorChannel colorChannels[4];
  ShaderTexGen tcgs[8];
  ShaderAlphaCompare alphaCompare;
  ShaderIndStage indStages[4];
  uint32_t numIndStages = 0;
};
#pragma pack(pop)

static_assert(sizeof(ShaderAttr) == 8);
static_assert(sizeof(ShaderTevStage) == 132);
static_assert(sizeof(ShaderColorChannel) == 20);
static_assert(sizeof(ShaderTexGen) == 20);
static_assert(sizeof(ShaderAlphaCompare) == 20);
static_assert(sizeof(ShaderIndStage) == 16);
static_assert(sizeof(ShaderConfig) == 2732);
static_assert(offsetof(ShaderConfig, attrs) == 16);
static_assert(offsetof(ShaderConfig, tevSwapTable) == 224);
static_assert(offsetof(ShaderConfig, tevStages) == 288);
static_assert(offsetof(ShaderConfig, tevStageCount) == 2400);
static_assert(offsetof(ShaderConfig, colorChannels) == 2404);
static_assert(offsetof(ShaderConfig, tcgs) == 2484);
static_assert(offsetof(ShaderConfig, alphaCompare) == 2644);
static_assert(offsetof(ShaderConfig, indStages) == 2664);
static_assert(offsetof(ShaderConfig, numIndStages) == 2728);

// Bits of `flags`, `flags2` and `viewFlags`.
inline constexpr uint8_t kFlagsPrimitiveMask = 0x03;
inline constexpr uint8_t kFlagsFogRange = 0x04;
inline constexpr uint8_t kFlagsDrawId = 0x08;
inline constexpr uint8_t kFlagsShadow = 0x10;
inline constexpr uint8_t kFlagsPbrVertex = 0x20;
inline constexpr uint8_t kFlagsPbrVertexLe = 0x40;
inline constexpr uint8_t kFlagsHdr = 0x80;
inline constexpr uint8_t kFlags2PerPixelLighting = 0x01;
inline constexpr uint8_t kFlags2ClipPlane = 0x02;
inline constexpr uint8_t kFlags2ShellShift = 2;
inline constexpr uint8_t kFlags2Thermal = 0x20;
inline constexpr uint8_t kViewModeMask = 0x03;
inline constexpr uint8_t kViewMapLines = 0x04;
inline constexpr uint8_t kViewMapFillCullShift = 3;
inline constexpr uint8_t kViewNative = 0x20;

struct ShaderUsage {
  uint32_t sampledTexCoords = 0;
  uint32_t sampledTextures = 0;
  uint8_t konstStageCount = 0;
  uint32_t sampledColorChannels = 0;
  uint32_t loadsTevReg = 0;
  uint32_t writesTevReg = 0;
  uint32_t usesPtTexMtx = 0;
  uint32_t usesAttrs = 0;
  uint32_t usesIndStages = 0;
  uint32_t indTextures = 0;
  uint32_t usesIndMtx = 0;
  uint32_t uniformSize = 0;
  uint8_t blocks = 0;
  uint8_t blocks2 = 0;
  uint8_t blocks3 = 0;
};

inline constexpr uint32_t kMaxUniformSize = 8192;

// The device's minimum uniform-buffer offset alignment, set once the device exists (256 until then).
void set_uniform_offset_alignment(uint32_t alignment);
uint32_t uniform_offset_alignment();

// Checks every index and enumerated value that the analysis and the generator use against the
// ranges they accept. Empty when the record is usable, else one line naming the first fault.
// Populate, the cache-row check and the seed filter all use it.
std::string validate_shader_config(const ShaderConfig& config);

struct ShaderUsageResult {
  ShaderUsage usage;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Pure usage analysis. A record outside the accepted ranges, or a block larger than 8,192 bytes,
// gives an error instead of a usage record.
ShaderUsageResult build_shader_usage(const ShaderConfig& config);
ShaderUsageResult build_shader_usage(const ShaderConfig& config, uint32_t alignment);

// Clears state the shader does not read. False (record unchanged) when the analysis refuses it.
bool canonicalize_shader_config(ShaderConfig& config);

}  // namespace ruvive::gx
