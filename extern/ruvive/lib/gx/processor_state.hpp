// Everything the command processor has decoded from the GX command stream: the ready-to-use form
// of the BP, CP and XF registers and of the port's own subcommands, in one process-wide record.
// Only the processor thread writes it (and the frame-end reset on the main thread, after the FIFO
// has drained). Readers clear the dirty bits they consumed; writers only set bits.
#pragma once

#include <cstdint>

namespace ruvive::gx {

enum DirtyFlags : uint8_t {
  DirtyPipeline = 1,
  DirtyTextures = 2,
  DirtyUniforms = 4,
  DirtyStorage = 8,
  DirtyAll = 15,
};

struct MatrixSlot {
  float pos[12];  // 3x4 row-major
  float nrm[12];  // three rows of four; the fourth float of each row is never written
};

struct ColorChannelConfig {
  uint32_t matSrc;
  uint32_t ambSrc;
  uint32_t diffuseFn;
  uint32_t attnFn;  // 0 specular, 1 spot, 2 none
  uint8_t lightingEnabled;
};

struct ColorChannelState {
  float material[4];
  float ambient[4];
  uint32_t lightMask;
};

struct LightState {
  float position[4];
  float direction[4];
  float color[4];
  float cosAtten[4];
  float distAtten[4];
};

struct TevOperation {
  uint32_t op;  // compare mode: compare operation + 8
  uint32_t bias;
  uint32_t scale;
  uint32_t outReg;
  uint8_t clamp;
};

struct TevStage {
  uint32_t colorInputs[4];
  uint32_t alphaInputs[4];
  TevOperation colorOp;
  TevOperation alphaOp;
  uint32_t kcSel;
  uint32_t kaSel;
  uint32_t texCoord;
  uint32_t texMap;
  uint32_t channel;
  uint32_t rasSwap;
  uint32_t texSwap;
  uint32_t indStage;
  uint32_t indFormat;
  uint32_t indBias;
  uint32_t indAlphaSel;
  uint32_t indMtx;
  uint32_t indWrapS;
  uint32_t indWrapT;
  uint8_t indUtcLod;
  uint8_t indAddPrev;
};

struct TextureMapState {
  uint32_t mode0;
  uint32_t mode1;
  uint32_t image0;
  uint32_t image3;
  uint64_t userData;
  uint64_t imageData;
  uint32_t width;
  uint32_t height;
  int32_t format;  // -1 none
  uint32_t paletteName;
  uint32_t objectId;
  uint32_t changeCount;
  uint8_t flags;  // bit 0 mipmap; bit 7 forces the next load to count as a change
};

struct TlutState {
  uint32_t sourceAddress;
  uint16_t entryCount;
  uint64_t data;
  uint32_t format;
  uint32_t objectId;
  uint32_t changeCount;
  uint8_t flags;
};

struct TexGenState {
  uint32_t type;  // 0 3x4, 1 2x4, 2-9 emboss from light 0-7, 10 colour
  uint32_t source;
  uint32_t matrix;
  uint32_t postMatrix;
  uint8_t normalize;
  uint8_t embossSource;
};

struct TexCoordScale {
  uint16_t sizeS;
  uint16_t sizeT;
  uint8_t biasS;
  uint8_t biasT;
  uint8_t cylWrapS;
  uint8_t cylWrapT;
  uint8_t lineOffset;
  uint8_t pointOffset;
};

struct AttributeFormat {
  uint32_t count;
  uint32_t type;
  uint8_t frac;
};

struct VertexFormat {
  AttributeFormat attrs[26];
};

struct TevSwapTable {
  uint32_t red, green, blue, alpha;
};

struct IndirectStage {
  uint32_t texCoord;
  uint32_t texMap;
  uint32_t scaleS;
  uint32_t scaleT;
};

struct IndirectMatrix {
  float values[3][2];
  int8_t scaleExp;
  uint8_t rawScale;
};

struct AttributeArray {
  uint64_t data;
  uint32_t size;
  uint8_t stride;
  uint8_t littleEndian;
  uint64_t upload;
  uint32_t baseIndex;
};

struct AlphaCompare {
  uint32_t comp0;
  uint32_t ref0;
  uint32_t op;
  uint32_t comp1;
  uint32_t ref1;
};

struct DrawIdentity {
  uint32_t model;
  int32_t index;
  uint32_t material;
};

struct Viewport {
  float left, top, width, height, nearZ, farZ;
};

struct Scissor {
  int32_t left, top, width, height;
};

// The shadow-map service's 576-byte setup record; its layout belongs to that service.
struct ShadowSetupRecord {
  uint8_t bytes[576];
};

struct ShellState {
  float values[24];
  float inverseTarget[4];  // 1/width, 1/height of the current pass, then two zeros
  TextureMapState savedMaps[2];
};

struct ProcessorState {
  // Matrices, projection, fog and raster state.
  MatrixSlot matrixSlots[10];
  uint32_t currentMatrix;
  float projection[16];
  uint32_t projectionType;
  uint32_t fogType;
  float fogA, fogB, fogC;
  float fogColor[4];
  uint16_t fogRangeK[10];
  int16_t fogRangeCenter;
  uint8_t fogRangeEnabled;
  uint32_t fogARaw, fogBMagnitude, fogBShift;
  uint32_t cullMode;
  uint8_t lineWidth, pointSize;
  uint32_t lineTexOffset, pointTexOffset;
  uint8_t lineHalfAspect;
  uint32_t blendMode;
  uint32_t blendSrcFactor;
  uint32_t blendDstFactor;
  uint32_t logicOp;
  uint32_t depthFunc;
  float clearColor[4];
  uint32_t clearDepth;
  uint32_t pixelFormat;
  uint32_t zFormat;
  uint8_t zCompareBeforeTexture;
  int32_t dstAlpha;
  AlphaCompare alphaCompare;
  float tevColorRegisters[4][4];
  float konstColors[4][4];
  ColorChannelConfig channelConfigs[4];
  ColorChannelState channelStates[4];
  LightState lights[8];
  TevStage tevStages[16];

  // Textures and texture coordinates.
  TextureMapState textureMaps[8];
  TlutState tluts[20];
  float textureMatrices[10][12];
  float postMatrices[20][12];
  TexGenState texGens[8];
  TexCoordScale texCoordScales[8];

  // Vertex description.
  uint32_t vertexDescriptors[26];
  VertexFormat vertexFormats[8];
  TevSwapTable swapTables[4];
  IndirectStage indirectStages[4];
  IndirectMatrix indirectMatrices[3];
  AttributeArray arrays[26];

  // Pixel-engine switches and counts.
  uint8_t depthTest, depthUpdate;
  uint8_t colorUpdate, alphaUpdate;
  uint8_t numChans;
  uint8_t numIndStages;
  uint8_t numTevStages;
  uint8_t numTexGens;

  // Port state.
  uint8_t pbrMode;
  uint8_t shaderVariant;
  uint8_t drawFlag;
  uint8_t hudDyinEnabled;
  float hudDyin[4];
  uint8_t clipPlaneEnabled;
  float clipPlane[4];
  uint8_t passKind;
  DrawIdentity drawIdentity;
  uint32_t drawLabel;
  uint8_t drawIdMode;
  float pbrProbe[3][4];
  float pbrMaterial[6][4];
  uint32_t pbrEnvMapId;
  float pbrEnvMap[4];
  float pbrAmbient[6][4];
  uint8_t pbrBrdfReady;
  uint32_t pbrVolumeId;
  float pbrVolume[6][4];
  uint32_t pbrLightmapId;
  float pbrLightmapRect[4];
  float pbrLightmapAxes[3][4];
  uint32_t pbrRoomLights[4];  // storage offset in words, count (float bits), two zeros
  uint8_t pbrLightmapTexCoord;
  float pbrTone[3][4];
  float pbrLightSkipCount[4];
  float pbrLightSkipFactors[4];
  float pbrBacklights[3][4];
  float pbrLightScale[4];
  float pbrModel[3][4];
  float pbrThermal[4];
  float pbrShield[8][4];
  float pbrLightHdr[8][3][4];
  uint8_t volumetricFogEnabled;
  uint32_t volumetricFogValues[4];
  float volumetricFog[3][4];
  uint8_t particleFog;
  uint8_t shadowEnabled, shadowModeTwo, shadowSetupValid;
  ShadowSetupRecord shadowSetup;
  int32_t shadowCasterLayer;
  uint8_t shadowCasterSingle;
  uint8_t savedShadowEnabled;
  uint16_t savedShadowFlags;
  ShadowSetupRecord savedShadowSetup;
  uint8_t shellMode;
  ShellState shell;
  float viewParams[4];
  uint32_t viewParamsLast;  // compared as a float
  Viewport gxViewport, viewport;
  Scissor gxScissor, scissor;
  Scissor copySource;
  uint32_t copyFormat, copyWidth, copyHeight;
  uint8_t copyTargetValid, copyMipmap;
  uint64_t copyDestination;
  uint8_t copyMaterialKind;  // the API's PBR material kind when the copy was sent
  uint8_t copyScene;

  // Bookkeeping.
  uint16_t cachedVertexSize;
  uint32_t cachedVertexSizeFormat;
  uint8_t dirty;
  uint8_t deindexVertices;
  uint8_t nativeDraw;
  uint8_t nativeVertices;
  uint32_t bpRegisters[256];
  uint64_t bpWritten[4];
  uint32_t cpRegisters[256];
  uint64_t cpWritten[4];
  uint32_t xfRegisters[88];
  uint64_t xfWritten[2];
};

extern ProcessorState g_processorState;

// Counter of PBR resource uploads and releases, part of the texture bind-group key.
extern uint32_t pbrResourceChanges;

// Sets every field to its start-up value (all dirty bits set).
void reset_processor_state(ProcessorState& state);

// Bit sets of the register shadows.
inline bool bit_test(const uint64_t* set, uint32_t i) { return (set[i >> 6] >> (i & 63)) & 1; }
inline void bit_set(uint64_t* set, uint32_t i) { set[i >> 6] |= uint64_t{1} << (i & 63); }
inline void bit_clear(uint64_t* set, uint32_t i) { set[i >> 6] &= ~(uint64_t{1} << (i & 63)); }

}  // namespace ruvive::gx
