// The recording fake GX (see recording_gx.hpp). The test program is linked so that these
// definitions win over the kit's.
#include "recording_gx.hpp"

#include <cstring>

#include "gfx/gx_pixel_api.hpp"
#include "gx/gx.hpp"
#include "gx/gx_types.hpp"
#include "ruvive.hpp"

namespace recording_gx {
namespace {
std::vector<Call> gCalls;
std::uint16_t gReached = 0;
void (*gHook)() = nullptr;
bool gGrant = true;
std::vector<ReadbackRequest> gReadbacks;

template <typename... A>
void Rec(const char* name, A... args) {
  gCalls.push_back(Call{name, {static_cast<double>(args)...}});
}
double P(const void* p) { return static_cast<double>(reinterpret_cast<std::uintptr_t>(p)); }
double C(GXColor c) { return double(std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | c.a); }
}  // namespace

std::vector<Call>& Calls() { return gCalls; }
void Clear() { gCalls.clear(); }
std::vector<Call> Named(const std::string& name) {
  std::vector<Call> out;
  for (const Call& c : gCalls) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}
std::size_t Count(const std::string& name) { return Named(name).size(); }
std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (const Call& c : gCalls) out.push_back(c.name);
  return out;
}
void SetReachedToken(std::uint16_t token) { gReached = token; }
void SetTokenReadHook(void (*hook)()) { gHook = hook; }
void SetFrameGrant(bool granted) { gGrant = granted; }
std::vector<ReadbackRequest>& ReadbackRequests() { return gReadbacks; }

}  // namespace recording_gx

using recording_gx::C;
using recording_gx::P;
using recording_gx::Rec;

void GXSetTexCoordGeneratorCount(uint8_t n) { Rec("GXSetTexCoordGeneratorCount", n); }
void GXSetTevStageCount(uint8_t n) { Rec("GXSetTevStageCount", n); }
void GXSetIndirectStageCount(uint32_t n) { Rec("GXSetIndirectStageCount", n); }
void GXSetChannelAmbientColor(uint32_t ch, GXColor c) { Rec("GXSetChannelAmbientColor", ch, C(c)); }
void GXSetChannelMaterialColor(uint32_t ch, GXColor c) { Rec("GXSetChannelMaterialColor", ch, C(c)); }
void GXSetTevConstantColor(uint32_t r, GXColor c) { Rec("GXSetTevConstantColor", r, C(c)); }
void GXSetTevColorRegister(uint32_t r, GXColor c) { Rec("GXSetTevColorRegister", r, C(c)); }
void GXSetTevColorRegisterS10(uint32_t r, GXColorS10 c) { Rec("GXSetTevColorRegisterS10", r, c.r, c.g, c.b, c.a); }
void GXSetTevStageColorInputs(uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Rec("GXSetTevStageColorInputs", s, a, b, c, d);
}
void GXSetTevStageAlphaInputs(uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Rec("GXSetTevStageAlphaInputs", s, a, b, c, d);
}
void GXSetTevStageColorOperation(uint32_t s, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t out) {
  Rec("GXSetTevStageColorOperation", s, op, bias, scale, clamp, out);
}
void GXSetTevStageAlphaOperation(uint32_t s, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t out) {
  Rec("GXSetTevStageAlphaOperation", s, op, bias, scale, clamp, out);
}
void GXSelectTevConstantColor(uint32_t s, uint32_t v) { Rec("GXSelectTevConstantColor", s, v); }
void GXSelectTevConstantAlpha(uint32_t s, uint32_t v) { Rec("GXSelectTevConstantAlpha", s, v); }
void GXSetTevStageSources(uint32_t s, uint32_t t, uint32_t m, uint32_t c) { Rec("GXSetTevStageSources", s, t, m, c); }
void GXSetTevStageIndirect(uint32_t s, uint32_t i, uint32_t f, uint32_t b, uint32_t m, uint32_t ws, uint32_t wt,
                           uint8_t ap, uint8_t lod, uint32_t a) {
  Rec("GXSetTevStageIndirect", s, i, f, b, m, ws, wt, ap, lod, a);
}
void GXClearTevStageIndirect(uint32_t s) { Rec("GXClearTevStageIndirect", s); }
void GXSetTexCoordGenerator(uint32_t g, uint32_t f, uint32_t s, uint32_t m, uint8_t n, uint32_t p) {
  Rec("GXSetTexCoordGenerator", g, f, s, m, n, p);
}
void GXSetDepthState(bool e, uint32_t f, bool w) { Rec("GXSetDepthState", e, f, w); }
void GXSetBlendState(uint32_t t, uint32_t s, uint32_t d, uint32_t l) { Rec("GXSetBlendState", t, s, d, l); }
void GXSetFogColorOnly(GXColor c) { Rec("GXSetFogColorOnly", C(c)); }
void GXSetFogParameters(uint32_t t, float s, float e, float n, float f, GXColor c) {
  Rec("GXSetFogParameters", t, s, e, n, f, C(c));
}
void GXSetLineWidthAndOffset(uint8_t w, uint32_t o) { Rec("GXSetLineWidthAndOffset", w, o); }
void GXSetVertexDescriptor(uint32_t a, uint32_t t) { Rec("GXSetVertexDescriptor", a, t); }
void GXSetVertexDescriptorList(const GXVtxDescList* list) {
  recording_gx::Call call{"GXSetVertexDescriptorList", {}};
  for (; list->attr != 255; ++list) {
    call.args.push_back(list->attr);
    call.args.push_back(list->type);
  }
  recording_gx::Calls().push_back(call);
}
void GXClearVertexDescriptors() { Rec("GXClearVertexDescriptors"); }
void GXSetAlphaTest(uint32_t c0, uint8_t r0, uint32_t op, uint32_t c1, uint8_t r1) { Rec("GXSetAlphaTest", c0, r0, op, c1, r1); }
void GXSetDepthTestBeforeTexturing(bool on) { Rec("GXSetDepthTestBeforeTexturing", on); }
void GXSetConstantDestinationAlpha(uint8_t e, uint8_t a) { Rec("GXSetConstantDestinationAlpha", e, a); }
void GXSetAttributeArray(uint32_t a, const void* base, uint32_t size, uint8_t stride, bool le) {
  Rec("GXSetAttributeArray", a, P(base), size, stride, le);
}
void GXLoadNormalMatrix(const float m[3][4], uint32_t slot) {
  Rec("GXLoadNormalMatrix", slot, m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0],
      m[2][1], m[2][2], m[2][3]);
}
void GXLoadPositionMatrix(const float m[3][4], uint32_t slot) {
  Rec("GXLoadPositionMatrix", slot, m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0],
      m[2][1], m[2][2], m[2][3]);
}
void GXSetColorChannelCount(uint8_t n) { Rec("GXSetColorChannelCount", n); }
void GXSetColorChannelControl(uint32_t ch, uint8_t en, uint32_t amb, uint32_t mat, uint32_t mask, uint32_t diff,
                              uint32_t att) {
  Rec("GXSetColorChannelControl", ch, en, amb, mat, mask, diff, att);
}
void GXBegin(uint8_t p, uint8_t f, uint16_t n) { Rec("GXBegin", p, f, n); }
void GXRunDisplayList(const void* list, uint32_t size) { Rec("GXRunDisplayList", P(list), size); }
void GXSetTevSwapTable(uint32_t t, uint32_t r, uint32_t g, uint32_t b, uint32_t a) { Rec("GXSetTevSwapTable", t, r, g, b, a); }
void GXSelectMatrixSlot(uint32_t s) { Rec("GXSelectMatrixSlot", s); }
void GXLoadPositionMatrixIndexed(uint16_t i, uint32_t s) { Rec("GXLoadPositionMatrixIndexed", i, s); }
void GXSetIndirectStageSources(uint32_t i, uint32_t t, uint32_t m) { Rec("GXSetIndirectStageSources", i, t, m); }
void GXSetIndirectCoordScale(uint32_t i, uint32_t s, uint32_t t) { Rec("GXSetIndirectCoordScale", i, s, t); }
void GXSetTexCoordManualScale(uint32_t c, bool e, uint16_t s, uint16_t t) { Rec("GXSetTexCoordManualScale", c, e, s, t); }
void GXSetDithering(uint8_t e) { Rec("GXSetDithering", e); }
void GXSetIndirectMatrix(uint32_t m, const float o[2][3], int8_t e) { Rec("GXSetIndirectMatrix", m, o[0][0], o[1][1], e); }
void GXSetProjectionMatrix(const float m[4][4], uint32_t kind) {
  recording_gx::Call call{"GXSetProjectionMatrix", {double(kind)}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) call.args.push_back(m[i][j]);
  }
  recording_gx::Calls().push_back(call);
}
void GXSetViewportRect(float l, float t, float w, float h, float n, float f) { Rec("GXSetViewportRect", l, t, w, h, n, f); }
void GXSetViewportRectWithField(float l, float t, float w, float h, float n, float f, uint32_t field) {
  Rec("GXSetViewportRect", l, t, w, h, n, f, field);
}
void GXSetScissorRect(uint32_t l, uint32_t t, uint32_t w, uint32_t h) { Rec("GXSetScissorRect", l, t, w, h); }
void GXSetCullFaces(uint32_t m) { Rec("GXSetCullFaces", m); }
void GXSetCopyClearValues(GXColor c, uint32_t d) { Rec("GXSetCopyClearValues", C(c), d); }
void GXSetLightPosition(GXLightObject*, float x, float y, float z) { Rec("GXSetLightPosition", x, y, z); }
void GXSetLightDirection(GXLightObject*, float x, float y, float z) { Rec("GXSetLightDirection", x, y, z); }
void GXSetLightAttenuation(GXLightObject*, float a0, float a1, float a2, float k0, float k1, float k2) {
  Rec("GXSetLightAttenuation", a0, a1, a2, k0, k1, k2);
}
void GXSetLightSpotCutoff(GXLightObject*, float c, uint32_t f) { Rec("GXSetLightSpotCutoff", c, f); }
void GXSetLightColor(GXLightObject*, GXColor c) { Rec("GXSetLightColor", C(c)); }
void GXLoadLightToSlot(const GXLightObject*, uint32_t mask) { Rec("GXLoadLightToSlot", mask); }
void GXLoadTextureMatrix(const float*, uint32_t id, uint32_t kind) { Rec("GXLoadTextureMatrix", id, kind); }
void GXSetVertexAttributeFormat(uint32_t f, uint32_t a, uint32_t c, uint32_t t, uint8_t frac) {
  Rec("GXSetVertexAttributeFormat", f, a, c, t, frac);
}
void GXInitTextureObject(GXTextureObject*, void* data, uint16_t w, uint16_t h, uint32_t f, uint32_t ws, uint32_t wt,
                         bool mip) {
  Rec("GXInitTextureObject", P(data), w, h, f, ws, wt, mip);
}
void GXInitIndexedTextureObject(GXTextureObject*, void* data, uint16_t w, uint16_t h, uint32_t f, uint32_t ws,
                                uint32_t wt, bool mip, uint32_t pal) {
  Rec("GXInitIndexedTextureObject", P(data), w, h, f, ws, wt, mip, pal);
}
void GXSetTextureObjectFilter(GXTextureObject*, uint32_t mn, uint32_t mg, float lo, float hi, float bias, bool bc,
                              bool edge, uint32_t aniso) {
  Rec("GXSetTextureObjectFilter", mn, mg, lo, hi, bias, bc, edge, aniso);
}
void GXSetTextureObjectData(GXTextureObject*, void* data) { Rec("GXSetTextureObjectData", P(data)); }
void GXSetTextureObjectWrap(GXTextureObject*, uint32_t s, uint32_t t) { Rec("GXSetTextureObjectWrap", s, t); }
void GXSetTextureObjectUserData(GXTextureObject*, void* u) { Rec("GXSetTextureObjectUserData", P(u)); }
void GXBindTextureObject(GXTextureObject*, uint32_t map) { Rec("GXBindTextureObject", map); }
void GXInitPaletteObject(GXPaletteObject*, void* data, uint32_t f, uint16_t n) { Rec("GXInitPaletteObject", P(data), f, n); }
void GXSetPaletteObjectData(GXPaletteObject*, void* data) { Rec("GXSetPaletteObjectData", P(data)); }
void GXBindPaletteObject(const GXPaletteObject*, uint32_t name) { Rec("GXBindPaletteObject", name); }
void GXRuviveInvalidateTexData(const void* a) { Rec("GXRuviveInvalidateTexData", P(a)); }
void GXWaitDrawDone() { Rec("GXWaitDrawDone"); }
void GXWriteDrawSyncToken(uint16_t t) { Rec("GXWriteDrawSyncToken", t); }
uint16_t GXReadDrawSyncToken() {
  if (recording_gx::gHook) recording_gx::gHook();
  return recording_gx::gReached;
}
void GXFlushFifo() { Rec("GXFlushFifo"); }
void GXFlushState() { Rec("GXFlushState"); }
void GXInvalidateVertexCache() { Rec("GXInvalidateVertexCache"); }
void GXSetPixelFmt(uint32_t p, uint32_t d) { Rec("GXSetPixelFmt", p, d); }
void GXSetDepthSourceMode(uint32_t m) { Rec("GXSetDepthSourceMode", m); }
void GXSetAlphaWrite(bool on) { Rec("GXSetAlphaWrite", on); }
void GXSetColorWrite(bool on) { Rec("GXSetColorWrite", on); }
void GXSetTextureCopySource(uint16_t l, uint16_t t, uint16_t w, uint16_t h) { Rec("GXSetTextureCopySource", l, t, w, h); }
void GXSetTextureCopyTarget(uint16_t w, uint16_t h, uint32_t f, uint8_t m) { Rec("GXSetTextureCopyTarget", w, h, f, m); }
void GXCopyToTexture(void* d, uint8_t c) { Rec("GXCopyToTexture", P(d), c); }
void GXResyncPixelMode() { Rec("GXResyncPixelMode"); }
void GXSetCopySampleFilter(uint8_t, const uint8_t[12][2], uint8_t on, const uint8_t[7]) { Rec("GXSetCopySampleFilter", on); }
void VISetRenderMode(const void*) { Rec("VISetRenderMode"); }
GXFifoObject* GXInitialize(void* base, uint32_t size) {
  static GXFifoObject fifo;
  Rec("GXInitialize", P(base), size);
  return &fifo;
}
void GXSetWriteFifo(GXFifoObject*) { Rec("GXSetWriteFifo"); }
void GXSetReadFifo(GXFifoObject*) { Rec("GXSetReadFifo"); }
void GXRuviveRequestEfbCopyReadback(void* buffer, std::uint32_t* sequence, std::uint32_t size) {
  Rec("GXRuviveRequestEfbCopyReadback", P(buffer), size);
  recording_gx::gReadbacks.push_back({buffer, sequence, size});
}
void GXRuviveRequestScanPeek(uint32_t x, uint32_t y, uint32_t w, uint32_t h, void* a, void* b, void* c, void* result) {
  Rec("GXRuviveRequestScanPeek", x, y, w, h, P(a), P(b), P(c), P(result));
}
void GXRuviveSetDrawIndices(uint32_t t, uint32_t p) { Rec("GXRuviveSetDrawIndices", t, p); }

// A fake whose parameter types differ from the kit's declaration would be an overload the engine
// never calls: taking each one's address without a target type fails to compile in that case.
namespace {
[[maybe_unused]] auto* const kSameGXBegin = &GXBegin;
[[maybe_unused]] auto* const kSameGXRuviveRequestScanPeek = &GXRuviveRequestScanPeek;
[[maybe_unused]] auto* const kSameGXRuviveSetDrawIndices = &GXRuviveSetDrawIndices;
[[maybe_unused]] auto* const kSameGXBindPaletteObject = &GXBindPaletteObject;
[[maybe_unused]] auto* const kSameGXBindTextureObject = &GXBindTextureObject;
[[maybe_unused]] auto* const kSameGXClearTevStageIndirect = &GXClearTevStageIndirect;
[[maybe_unused]] auto* const kSameGXClearVertexDescriptors = &GXClearVertexDescriptors;
[[maybe_unused]] auto* const kSameGXFlushFifo = &GXFlushFifo;
[[maybe_unused]] auto* const kSameGXFlushState = &GXFlushState;
[[maybe_unused]] auto* const kSameGXInitIndexedTextureObject = &GXInitIndexedTextureObject;
[[maybe_unused]] auto* const kSameGXInitPaletteObject = &GXInitPaletteObject;
[[maybe_unused]] auto* const kSameGXInitTextureObject = &GXInitTextureObject;
[[maybe_unused]] auto* const kSameGXInitialize = &GXInitialize;
[[maybe_unused]] auto* const kSameGXInvalidateVertexCache = &GXInvalidateVertexCache;
[[maybe_unused]] auto* const kSameGXLoadLightToSlot = &GXLoadLightToSlot;
[[maybe_unused]] auto* const kSameGXLoadNormalMatrix = &GXLoadNormalMatrix;
[[maybe_unused]] auto* const kSameGXLoadPositionMatrix = &GXLoadPositionMatrix;
[[maybe_unused]] auto* const kSameGXLoadTextureMatrix = &GXLoadTextureMatrix;
[[maybe_unused]] auto* const kSameGXReadDrawSyncToken = &GXReadDrawSyncToken;
[[maybe_unused]] auto* const kSameGXRunDisplayList = &GXRunDisplayList;
[[maybe_unused]] auto* const kSameGXRuviveInvalidateTexData = &GXRuviveInvalidateTexData;
[[maybe_unused]] auto* const kSameGXRuviveRequestEfbCopyReadback = &GXRuviveRequestEfbCopyReadback;
[[maybe_unused]] auto* const kSameGXSelectMatrixSlot = &GXSelectMatrixSlot;
[[maybe_unused]] auto* const kSameGXSelectTevConstantAlpha = &GXSelectTevConstantAlpha;
[[maybe_unused]] auto* const kSameGXSelectTevConstantColor = &GXSelectTevConstantColor;
[[maybe_unused]] auto* const kSameGXSetAlphaTest = &GXSetAlphaTest;
[[maybe_unused]] auto* const kSameGXSetAttributeArray = &GXSetAttributeArray;
[[maybe_unused]] auto* const kSameGXSetBlendState = &GXSetBlendState;
[[maybe_unused]] auto* const kSameGXSetChannelAmbientColor = &GXSetChannelAmbientColor;
[[maybe_unused]] auto* const kSameGXSetChannelMaterialColor = &GXSetChannelMaterialColor;
[[maybe_unused]] auto* const kSameGXSetColorChannelControl = &GXSetColorChannelControl;
[[maybe_unused]] auto* const kSameGXSetColorChannelCount = &GXSetColorChannelCount;
[[maybe_unused]] auto* const kSameGXSetConstantDestinationAlpha = &GXSetConstantDestinationAlpha;
[[maybe_unused]] auto* const kSameGXSetCopyClearValues = &GXSetCopyClearValues;
[[maybe_unused]] auto* const kSameGXSetCopySampleFilter = &GXSetCopySampleFilter;
[[maybe_unused]] auto* const kSameGXSetCullFaces = &GXSetCullFaces;
[[maybe_unused]] auto* const kSameGXSetDepthState = &GXSetDepthState;
[[maybe_unused]] auto* const kSameGXSetDepthTestBeforeTexturing = &GXSetDepthTestBeforeTexturing;
[[maybe_unused]] auto* const kSameGXSetDithering = &GXSetDithering;
[[maybe_unused]] auto* const kSameGXSetFogColorOnly = &GXSetFogColorOnly;
[[maybe_unused]] auto* const kSameGXSetFogParameters = &GXSetFogParameters;
[[maybe_unused]] auto* const kSameGXSetIndirectCoordScale = &GXSetIndirectCoordScale;
[[maybe_unused]] auto* const kSameGXSetIndirectMatrix = &GXSetIndirectMatrix;
[[maybe_unused]] auto* const kSameGXSetIndirectStageCount = &GXSetIndirectStageCount;
[[maybe_unused]] auto* const kSameGXLoadPositionMatrixIndexed = &GXLoadPositionMatrixIndexed;
[[maybe_unused]] auto* const kSameGXSetIndirectStageSources = &GXSetIndirectStageSources;
[[maybe_unused]] auto* const kSameGXSetLightAttenuation = &GXSetLightAttenuation;
[[maybe_unused]] auto* const kSameGXSetLightColor = &GXSetLightColor;
[[maybe_unused]] auto* const kSameGXSetLightDirection = &GXSetLightDirection;
[[maybe_unused]] auto* const kSameGXSetLightPosition = &GXSetLightPosition;
[[maybe_unused]] auto* const kSameGXSetLightSpotCutoff = &GXSetLightSpotCutoff;
[[maybe_unused]] auto* const kSameGXSetLineWidthAndOffset = &GXSetLineWidthAndOffset;
[[maybe_unused]] auto* const kSameGXSetPaletteObjectData = &GXSetPaletteObjectData;
[[maybe_unused]] auto* const kSameGXSetPixelFmt = &GXSetPixelFmt;
[[maybe_unused]] auto* const kSameGXSetDepthSourceMode = &GXSetDepthSourceMode;
[[maybe_unused]] auto* const kSameGXSetAlphaWrite = &GXSetAlphaWrite;
[[maybe_unused]] auto* const kSameGXSetColorWrite = &GXSetColorWrite;
[[maybe_unused]] auto* const kSameGXSetTextureCopySource = &GXSetTextureCopySource;
[[maybe_unused]] auto* const kSameGXSetTextureCopyTarget = &GXSetTextureCopyTarget;
[[maybe_unused]] auto* const kSameGXCopyToTexture = &GXCopyToTexture;
[[maybe_unused]] auto* const kSameGXResyncPixelMode = &GXResyncPixelMode;
[[maybe_unused]] auto* const kSameGXSetProjectionMatrix = &GXSetProjectionMatrix;
[[maybe_unused]] auto* const kSameGXSetReadFifo = &GXSetReadFifo;
[[maybe_unused]] auto* const kSameGXSetScissorRect = &GXSetScissorRect;
[[maybe_unused]] auto* const kSameGXSetTevColorRegister = &GXSetTevColorRegister;
[[maybe_unused]] auto* const kSameGXSetTevColorRegisterS10 = &GXSetTevColorRegisterS10;
[[maybe_unused]] auto* const kSameGXSetTevConstantColor = &GXSetTevConstantColor;
[[maybe_unused]] auto* const kSameGXSetTevStageAlphaInputs = &GXSetTevStageAlphaInputs;
[[maybe_unused]] auto* const kSameGXSetTevStageAlphaOperation = &GXSetTevStageAlphaOperation;
[[maybe_unused]] auto* const kSameGXSetTevStageColorInputs = &GXSetTevStageColorInputs;
[[maybe_unused]] auto* const kSameGXSetTevStageColorOperation = &GXSetTevStageColorOperation;
[[maybe_unused]] auto* const kSameGXSetTevStageCount = &GXSetTevStageCount;
[[maybe_unused]] auto* const kSameGXSetTevStageIndirect = &GXSetTevStageIndirect;
[[maybe_unused]] auto* const kSameGXSetTevStageSources = &GXSetTevStageSources;
[[maybe_unused]] auto* const kSameGXSetTevSwapTable = &GXSetTevSwapTable;
[[maybe_unused]] auto* const kSameGXSetTexCoordGenerator = &GXSetTexCoordGenerator;
[[maybe_unused]] auto* const kSameGXSetTexCoordGeneratorCount = &GXSetTexCoordGeneratorCount;
[[maybe_unused]] auto* const kSameGXSetTexCoordManualScale = &GXSetTexCoordManualScale;
[[maybe_unused]] auto* const kSameGXSetTextureObjectData = &GXSetTextureObjectData;
[[maybe_unused]] auto* const kSameGXSetTextureObjectFilter = &GXSetTextureObjectFilter;
[[maybe_unused]] auto* const kSameGXSetTextureObjectUserData = &GXSetTextureObjectUserData;
[[maybe_unused]] auto* const kSameGXSetTextureObjectWrap = &GXSetTextureObjectWrap;
[[maybe_unused]] auto* const kSameGXSetVertexAttributeFormat = &GXSetVertexAttributeFormat;
[[maybe_unused]] auto* const kSameGXSetVertexDescriptor = &GXSetVertexDescriptor;
[[maybe_unused]] auto* const kSameGXSetVertexDescriptorList = &GXSetVertexDescriptorList;
[[maybe_unused]] auto* const kSameGXSetViewportRect = &GXSetViewportRect;
[[maybe_unused]] auto* const kSameGXSetViewportRectWithField = &GXSetViewportRectWithField;
[[maybe_unused]] auto* const kSameGXSetWriteFifo = &GXSetWriteFifo;
[[maybe_unused]] auto* const kSameGXWaitDrawDone = &GXWaitDrawDone;
[[maybe_unused]] auto* const kSameGXWriteDrawSyncToken = &GXWriteDrawSyncToken;
[[maybe_unused]] auto* const kSameVISetRenderMode = &VISetRenderMode;
}  // namespace

namespace ruvive {
bool begin_frame(uint64_t tag) {
  Rec("begin_frame");
  return recording_gx::gGrant;
}
void end_frame(uint64_t tag) { Rec("end_frame"); }
}  // namespace ruvive
