#include "gx/gx_state.hpp"

#include <cstring>

#include "gx/gx.hpp"
#include "gx/gx_writer.hpp"

namespace ruvive::gx {

namespace {
ApiState g_apiState;
GXFifoObject g_fifoObject;
GXFifoObject* g_writeFifo = nullptr;
GXFifoObject* g_readFifo = nullptr;

// Indirect stages that the indirect references describe.
constexpr uint32_t kIndirectStages = 4;

uint32_t indirect_stage_count(const ApiState& s) {
  const uint32_t n = (s.genMode >> 16) & 7;
  return n < kIndirectStages ? n : kIndirectStages;
}
uint32_t indirect_map(const ApiState& s, uint32_t stage) { return (s.indirectRefs >> (6 * stage)) & 7; }
uint32_t indirect_texcoord(const ApiState& s, uint32_t stage) { return (s.indirectRefs >> (6 * stage + 3)) & 7; }
bool manual_scale(const ApiState& s, uint32_t texcoord) { return (s.manualScaleMask >> texcoord) & 1; }
}  // namespace

ApiState* g_api = &g_apiState;

void set_texcoord_size(uint32_t map, uint32_t texcoord) {
  ApiState& s = api_state();
  if (map >= 8 || texcoord >= 8) return;
  uint32_t& sWord = s.texCoordScaleS[texcoord];
  uint32_t& tWord = s.texCoordScaleT[texcoord];
  sWord = set_bits(sWord, 0xFFFF, s.mapSize[map].widthMinusOne);
  tWord = set_bits(tWord, 0xFFFF, s.mapSize[map].heightMinusOne);
  const uint32_t wrapS = s.mapMode0[map] & 3;
  const uint32_t wrapT = (s.mapMode0[map] >> 2) & 3;
  sWord = set_bits(sWord, 1u << 16, wrapS == 1 ? 1u << 16 : 0);
  tWord = set_bits(tWord, 1u << 16, wrapT == 1 ? 1u << 16 : 0);
  write_bp(sWord);
  write_bp(tWord);
}

void update_texcoord_scales() {
  const ApiState& s = api_state();
  if (s.manualScaleMask == 0xFF) return;
  const uint32_t indirectStages = indirect_stage_count(s);
  for (uint32_t i = 0; i < indirectStages; ++i) {
    const uint32_t texcoord = indirect_texcoord(s, i);
    if (!manual_scale(s, texcoord)) set_texcoord_size(indirect_map(s, i), texcoord);
  }
  const uint32_t tevStages = ((s.genMode >> 10) & 0xF) + 1;
  for (uint32_t stage = 0; stage < tevStages; ++stage) {
    const uint32_t map = s.stageTexMap[stage] & ~0x100u;
    const uint32_t order = s.tevOrder[stage / 2];
    const uint32_t texcoord = (stage & 1) ? (order >> 15) & 7 : (order >> 3) & 7;
    if (map == 0xFF || manual_scale(s, texcoord)) continue;
    set_texcoord_size(map, texcoord);
  }
}

void update_indirect_mask() {
  ApiState& s = api_state();
  const uint32_t n = indirect_stage_count(s);
  uint32_t mask = 0;
  for (uint32_t i = 0; i < n; ++i) mask |= 1u << indirect_map(s, i);
  if (mask == (s.indirectMapMask & 0xFF)) return;
  s.indirectMapMask = set_bits(s.indirectMapMask, 0xFF, mask);
  write_bp(s.indirectMapMask);
}

void write_gen_mode() { write_bp(api_state().genMode); }

void write_vertex_descriptor() {
  const ApiState& s = api_state();
  write_cp(reg::CP_VCD_LO, s.vtxDescLo);
  write_cp(reg::CP_VCD_HI, s.vtxDescHi);
  uint32_t colors = 0;
  if ((s.vtxDescLo >> 13) & 3) ++colors;
  if ((s.vtxDescLo >> 15) & 3) ++colors;
  const uint32_t normals = s.hasBinormals ? 2 : s.hasNormals ? 1 : 0;
  uint32_t texcoords = 0;
  for (uint32_t n = 0; n < 8; ++n) {
    if ((s.vtxDescHi >> (2 * n)) & 3) ++texcoords;
  }
  write_xf(reg::XF_VERTEX_COUNTS, colors | normals << 2 | texcoords << 4);
}

void write_vertex_formats() {
  ApiState& s = api_state();
  for (uint32_t f = 0; f < 8; ++f) {
    if (!((s.dirtyFormats >> f) & 1)) continue;
    write_cp(uint8_t(reg::CP_VTX_FMT_A + f), s.vtxFmtA[f]);
    write_cp(uint8_t(reg::CP_VTX_FMT_B + f), s.vtxFmtB[f]);
    write_cp(uint8_t(reg::CP_VTX_FMT_C + f), s.vtxFmtC[f]);
  }
  s.dirtyFormats = 0;
}

void flush_dirty_state() {
  ApiState& s = api_state();
  if (s.dirtyState & DirtyTexCoordScale) update_texcoord_scales();
  if (s.dirtyState & DirtyIndirectMask) update_indirect_mask();
  if (s.dirtyState & DirtyGenMode) write_gen_mode();
  if (s.dirtyState & DirtyVertexDesc) write_vertex_descriptor();
  if (s.dirtyState & DirtyVertexFormat) write_vertex_formats();
  s.dirtyState = 0;
}

void write_matrix_index(uint32_t attribute) {
  const ApiState& s = api_state();
  if (attribute > GX_VA_TEX3MTXIDX) {
    write_cp(reg::CP_MATRIX_INDEX_B, s.matIndexB);
    write_xf(reg::XF_MATRIX_INDEX_B, s.matIndexB);
  } else {
    write_cp(reg::CP_MATRIX_INDEX_A, s.matIndexA);
    write_xf(reg::XF_MATRIX_INDEX_A, s.matIndexA);
  }
}

bool index_in_range(const char* call, const char* what, uint32_t value, uint32_t limit) {
  if (value < limit) return true;
  kGxLog.log(3, "{}: {} {} is out of range (0-{})", call, what, value, limit - 1);
  return false;
}

void resend_indirect_mask() { write_bp(api_state().indirectMapMask); }

namespace {

// Step 3 of GXInitialize: register ids and fixed words; all value bits 0.
void set_register_ids(ApiState& s) {
  s.genMode = uint32_t{reg::BP_GEN_MODE} << 24;
  s.indirectMapMask = uint32_t{reg::BP_IND_MASK} << 24 | 0xFF;
  s.lineptSize = uint32_t{reg::BP_LINE_PT_SIZE} << 24;
  for (uint32_t stage = 0; stage < 16; ++stage) {
    s.tevColorEnv[stage] = (reg::BP_TEV_COLOR_ENV + 2 * stage) << 24;
    s.tevAlphaEnv[stage] = (reg::BP_TEV_COLOR_ENV + 2 * stage + 1) << 24;
    s.stageTexMap[stage] = 0xFF;
  }
  for (uint32_t n = 0; n < 8; ++n) {
    s.tevOrder[n] = (reg::BP_TEV_ORDER + n) << 24;
    s.tevKonstSel[n] = (reg::BP_TEV_KONST_SEL + n) << 24;
    s.texCoordScaleS[n] = (reg::BP_TEXCOORD_SCALE + 2 * n) << 24;
    s.texCoordScaleT[n] = (reg::BP_TEXCOORD_SCALE + 2 * n + 1) << 24;
  }
  s.indirectRefs = uint32_t{reg::BP_IND_REFS} << 24;
  s.scissorTopLeft = uint32_t{reg::BP_SCISSOR_TL} << 24;
  s.scissorBottomRight = uint32_t{reg::BP_SCISSOR_BR} << 24;
  s.blendMode = uint32_t{reg::BP_BLEND_MODE} << 24;
  s.constAlpha = uint32_t{reg::BP_CONST_ALPHA} << 24;
  s.depthMode = uint32_t{reg::BP_DEPTH_MODE} << 24;
  s.pixelControl = uint32_t{reg::BP_PE_CONTROL} << 24;
  s.indirectScale[0] = uint32_t{reg::BP_IND_SCALE0} << 24;
  s.indirectScale[1] = uint32_t{reg::BP_IND_SCALE1} << 24;
  s.copyControl &= ~((1u << 7) | (1u << 8));
  s.dirtyState = 0;
  s.dirtyFormats = 0;
}

// The render mode GXInitialize sets up from.
struct InitialRenderMode {
  uint16_t fbWidth = 640;
  uint16_t efbHeight = 480;
  uint16_t xfbHeight = 480;
  uint16_t viOrigin[2] = {40, 0};
  uint16_t viSize[2] = {640, 480};
  bool fieldRendering = false;
  bool antiAlias = false;
  uint8_t samplePattern[12][2] = {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6},
                                  {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}};
  uint8_t verticalFilter[7] = {8, 8, 10, 12, 10, 8, 8};
};

constexpr float kIdentity34[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

}  // namespace

}  // namespace ruvive::gx

using namespace ruvive::gx;

GXFifoObject* GXInitialize(void* base, uint32_t size) {
  std::memset(&g_apiState, 0, sizeof g_apiState);
  g_api = &g_apiState;
  ApiState& s = api_state();
  s.saveStateInDisplayList = 1;

  GXInitializeFifoObject(&g_fifoObject, base, size);
  GXSetWriteFifo(&g_fifoObject);
  GXSetReadFifo(&g_fifoObject);

  set_register_ids(s);

  for (uint32_t f = 0; f < 8; ++f) {
    s.vtxFmtA[f] |= 1u << 30;
    s.vtxFmtB[f] |= 1u << 31;
    write_cp(uint8_t(reg::CP_VTX_FMT_B + f), s.vtxFmtB[f]);
  }

  // Fixed start-up words.
  write_xf(0x1000, 0x3F);
  write_xf(0x1012, 1);
  write_bp(0x58, 0x00000F);

  GXSetCopyClearValues(GXColor{64, 64, 64, 255}, 0xFFFFFF);

  for (uint32_t n = 0; n < 8; ++n) {
    GXSetTexCoordGenerator(n, GX_TG_MTX2x4, GX_TG_TEX0 + n, GX_IDENTITY, 0, GX_PTIDENTITY);
  }
  GXSetTexCoordGeneratorCount(1);
  GXClearVertexDescriptors();
  GXInvalidateVertexCache();
  GXSetLineWidthAndOffset(6, 0);
  GXSetPointSizeAndOffset(6, 0);
  for (uint32_t c = 0; c < 8; ++c) GXEnableTexCoordOffsets(c, 0, 0);

  GXLoadPositionMatrix(kIdentity34, 0);
  GXLoadNormalMatrix(kIdentity34, 0);
  GXSelectMatrixSlot(0);
  GXLoadTextureMatrix(&kIdentity34[0][0], GX_IDENTITY, 0);
  GXLoadTextureMatrix(&kIdentity34[0][0], GX_PTIDENTITY, 0);

  const InitialRenderMode mode;
  GXSetViewportRect(0, 0, mode.fbWidth, mode.xfbHeight, 0, 1);

  GXSetCoplanarMode(0);
  GXSetCullFaces(2);
  GXSetClippingMode(0);
  GXSetScissorRect(0, 0, mode.fbWidth, mode.efbHeight);
  GXSetScissorOffset(0, 0);

  GXSetColorChannelCount(0);
  for (uint32_t channel : {uint32_t{GX_COLOR0A0}, uint32_t{GX_COLOR1A1}}) {
    GXSetColorChannelControl(channel, 0, 0, 1, 0, 0, 2);
    GXSetChannelAmbientColor(channel, GXColor{0, 0, 0, 0});
    GXSetChannelMaterialColor(channel, GXColor{255, 255, 255, 255});
  }

  GXInvalidateTextureCache();

  for (uint32_t stage = 0; stage < 8; ++stage) GXSetTevStageSources(stage, stage, stage, GX_COLOR0A0);
  for (uint32_t stage = 8; stage < 16; ++stage) GXSetTevStageSources(stage, 0xFF, 0xFF, 0xFF);
  GXSetTevStageCount(1);
  GXSetTevStagePreset(0, 3);
  GXSetAlphaTest(7, 0, 0, 7, 0);
  GXSetDepthTexture(0, 0x11, 0);
  for (uint32_t stage = 0; stage < 16; ++stage) {
    GXSelectTevConstantColor(stage, 6);
    GXSelectTevConstantAlpha(stage, 0);
    GXSelectTevSwapTables(stage, 0, 0);
  }
  GXSetTevSwapTable(0, 0, 1, 2, 3);
  GXSetTevSwapTable(1, 0, 0, 0, 3);
  GXSetTevSwapTable(2, 1, 1, 1, 3);
  GXSetTevSwapTable(3, 2, 2, 2, 3);

  for (uint32_t stage = 0; stage < 16; ++stage) GXClearTevStageIndirect(stage);
  GXSetIndirectStageCount(0);
  for (uint32_t stage = 0; stage < 4; ++stage) GXSetIndirectCoordScale(stage, 0, 0);

  GXSetFogParameters(0, 0.0f, 1.0f, 0.1f, 1.0f, GXColor{0, 0, 0, 0});
  GXSetFogRangeAdjustment(false, 0, nullptr);
  GXSetBlendState(0, 4, 5, 0);
  GXSetColorWrite(true);
  GXSetAlphaWrite(true);
  GXSetDepthState(true, 3, true);
  GXSetDepthTestBeforeTexturing(true);

  GXSetDithering(1);
  GXSetConstantDestinationAlpha(0, 0);
  GXSetPixelFmt(0, 0);
  GXSetFieldMask(1, 1);
  GXSetFieldMode(mode.fieldRendering, mode.viSize[1] == 2 * mode.xfbHeight);

  GXSetDisplayCopySource(0, 0, mode.fbWidth, mode.efbHeight);
  GXSetDisplayCopyTarget(mode.fbWidth, mode.xfbHeight);
  GXSetDisplayCopyVerticalScale(float(mode.xfbHeight) / float(mode.efbHeight));
  GXSetCopySampleFilter(mode.antiAlias, mode.samplePattern, 1, mode.verticalFilter);
  GXSetDisplayCopyGamma(0);

  return &g_fifoObject;
}

void GXFlushState() { flush_if_dirty(); }

void GXInitializeFifoObject(GXFifoObject*, void*, uint32_t) {}
void GXSetWriteFifo(GXFifoObject* fifo) { g_writeFifo = fifo; }
void GXSetReadFifo(GXFifoObject* fifo) { g_readFifo = fifo; }
GXFifoObject* GXGetWriteFifo() { return g_writeFifo; }
GXFifoObject* GXGetReadFifo() { return g_readFifo; }

void GXGetFifoPointers(GXFifoObject*, void** read, void** write) {
  if (read) *read = nullptr;
  if (write) *write = nullptr;
}

void GXGetProcessorStatus(bool* a, bool* b, bool* c, bool* d, bool* e) {
  if (a) *a = false;
  if (b) *b = false;
  if (c) *c = true;
  if (d) *d = false;
  if (e) *e = false;
}

void GXGetLineWidthAndOffset(uint8_t* width, uint32_t* offset) {
  const uint32_t word = api_state().lineptSize;
  if (width) *width = uint8_t(word);
  if (offset) *offset = (word >> 16) & 7;
}

void GXGetPointSizeAndOffset(uint8_t* size, uint32_t* offset) {
  const uint32_t word = api_state().lineptSize;
  if (size) *size = uint8_t(word >> 8);
  if (offset) *offset = (word >> 19) & 7;
}

void GXGetCullMode(uint32_t* mode) {
  const uint32_t bits = (api_state().genMode >> 14) & 3;
  if (mode) *mode = (bits == 1 || bits == 2) ? 3 - bits : bits;
}
