// The GX graphics API as the engine calls it: the console library's names, argument order and
// enum values, plus the port's own GXRuvive... calls. Every call that changes GPU-visible state or
// draws appends its command bytes to the display list being recorded or to the GX FIFO.
#pragma once

#include <cstdint>

#include "gfx/gx_pixel_api.hpp"
#include "gx/gx_types.hpp"
#include "gx/gx_vertex.hpp"

// Display lists and the FIFO.
void GXOpenDisplayList(void* buffer, uint32_t capacity);
// The list's size padded to 32 bytes; 0 when the list did not fit its buffer.
uint32_t GXCloseDisplayList();
void GXRunDisplayList(const void* list, uint32_t size);
void GXRuviveRetainDisplayList(const void* list, uint32_t size);
void GXRuviveReleaseDisplayList(const void* list);
void GXRuviveRunCachedDisplayList(uint32_t key, const void* list, uint32_t size);
void GXRuviveForgetCachedGeometry(uint32_t key);
void GXFlushFifo();
uint32_t GXRuviveGetDrawCallCount();

// State, initialisation and FIFO objects.
GXFifoObject* GXInitialize(void* base, uint32_t size);
void GXFlushState();
void GXInitializeFifoObject(GXFifoObject* fifo, void* base, uint32_t size);
void GXSetWriteFifo(GXFifoObject* fifo);
void GXSetReadFifo(GXFifoObject* fifo);
GXFifoObject* GXGetWriteFifo();
GXFifoObject* GXGetReadFifo();
void GXGetFifoPointers(GXFifoObject* fifo, void** read, void** write);
void GXGetProcessorStatus(bool* a, bool* b, bool* c, bool* d, bool* e);
void GXGetVertexDescriptor(uint32_t attribute, uint32_t* type);
// Fills 23 entries: attributes 0-20, 25, then GX_VA_NULL.
void GXGetVertexDescriptorList(GXVtxDescList* list);
void GXGetVertexAttributeFormat(uint32_t format, uint32_t attribute, uint32_t* count, uint32_t* type, uint8_t* fraction);
// Fills 13 entries: attributes 9-20, then GX_VA_NULL.
void GXGetVertexAttributeFormatList(uint32_t format, GXVtxAttrFmtList* list);
void GXGetLineWidthAndOffset(uint8_t* width, uint32_t* offset);
void GXGetPointSizeAndOffset(uint8_t* size, uint32_t* offset);
void GXGetCullMode(uint32_t* mode);

// Primitives.
void GXBegin(uint8_t primitive, uint8_t format, uint16_t count);
void GXBeginIndexed(uint8_t format, uint16_t vertexCount, const uint16_t* indices, uint32_t indexCount);
void GXEnd();

// Debug markers and draw parameters.
void GXRuvivePushDebugGroup(const char* label);
void GXRuvivePopDebugGroup();
void GXRuviveInsertDebugMarker(const char* label);
void GXRuviveSetDrawTag(uint8_t tag);
void GXRuviveSetDrawVec3(float x, float y, float z);
void GXRuviveSetDrawIndices(uint32_t textureMatrixId, uint32_t positionMatrixId);
void GXRuviveSetDrawFlag(bool flag);
void GXRuviveSetDrawBlock(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7);
void GXRuviveSetDrawBlock4(float v0, float v1, float v2, float v3);

// Scissor, culling, clipping and frame-level calls.
void GXSetScissorRect(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXSetScissorOffset(uint32_t x, uint32_t y);
void GXSetCullFaces(uint32_t mode);
uint8_t GXRuviveSetCullMirror(bool flag);
void GXSetClippingMode(uint32_t mode);
void GXSetCoplanarMode(uint8_t flag);
// The records are the console's 60-byte render-mode records.
void GXAdjustRenderModeForOverscan(const void* source, void* destination, uint16_t horizontal, uint16_t vertical);
void GXRuviveSetViewport(float left, float top, float width, float height, float nearZ, float farZ);
void GXRuviveSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
// Sixteen 32-bit words: a 4 x 4 float matrix, row by row.
void GXRuviveLoadProjection(const void* matrix);
void GXRuviveSetViewParams(float v0, float v1, float v2, float v3, float v4);
void GXRuviveBeginOffscreen(uint32_t width, uint32_t height);
void GXRuviveEndOffscreen();
// While on, every draw builds its state afresh and waits for its pipeline (the GPU self-test).
void GXRuviveSetSelfTestMode(bool on);
void GXRuviveSetRenderScaleMode(int32_t mode);
void GXRuviveGetRenderSize(uint32_t* width, uint32_t* height);

// Vertex descriptors, formats and arrays.
void GXSetVertexDescriptor(uint32_t attribute, uint32_t type);
void GXSetVertexDescriptorList(const GXVtxDescList* list);
void GXClearVertexDescriptors();
void GXSetVertexAttributeFormat(uint32_t format, uint32_t attribute, uint32_t count, uint32_t type, uint8_t fraction);
void GXSetVertexAttributeFormatList(uint32_t format, const GXVtxAttrFmtList* list);
void GXSetAttributeArray(uint32_t attribute, const void* base, uint32_t size, uint8_t stride, bool littleEndian);
void GXRuviveSetArrayBaseIndex(uint32_t attribute, uint32_t baseIndex);
void GXInvalidateVertexCache();

// Texture-coordinate generators and line state.
void GXSetTexCoordGenerator(uint32_t generator, uint32_t function, uint32_t source, uint32_t matrix, uint8_t normalize,
                            uint32_t postMatrix);
void GXSetTexCoordGeneratorCount(uint8_t count);
void GXSetLineWidthAndOffset(uint8_t width, uint32_t offset);
void GXSetPointSizeAndOffset(uint8_t size, uint32_t offset);
void GXEnableTexCoordOffsets(uint32_t coordinate, uint8_t lineOffset, uint8_t pointOffset);

// Texture and palette objects.
void GXInitTextureObject(GXTextureObject* obj, void* imageData, uint16_t width, uint16_t height, uint32_t format,
                         uint32_t wrapS, uint32_t wrapT, bool mipmap);
void GXInitIndexedTextureObject(GXTextureObject* obj, void* imageData, uint16_t width, uint16_t height,
                                uint32_t format, uint32_t wrapS, uint32_t wrapT, bool mipmap, uint32_t paletteName);
void GXSetTextureObjectFilter(GXTextureObject* obj, uint32_t minFilter, uint32_t magFilter, float minLod,
                              float maxLod, float lodBias, bool biasClamp, bool edgeLod, uint32_t maxAniso);
void GXSetTextureObjectData(GXTextureObject* obj, void* imageData);
void GXSetTextureObjectWrap(GXTextureObject* obj, uint32_t wrapS, uint32_t wrapT);
void GXSetTextureObjectPaletteName(GXTextureObject* obj, uint32_t name);
void GXSetTextureObjectFilterModes(GXTextureObject* obj, uint32_t minFilter, uint32_t magFilter);
void GXSetTextureObjectMinLod(GXTextureObject* obj, float lod);
void GXSetTextureObjectMaxLod(GXTextureObject* obj, float lod);
void GXSetTextureObjectLodBias(GXTextureObject* obj, float bias);
void GXSetTextureObjectBiasClamp(GXTextureObject* obj, bool on);
void GXSetTextureObjectEdgeLod(GXTextureObject* obj, bool on);
void GXSetTextureObjectMaxAniso(GXTextureObject* obj, uint32_t aniso);
void GXSetTextureObjectUserData(GXTextureObject* obj, void* userData);
void* GXGetTextureObjectUserData(const GXTextureObject* obj);
void* GXGetTextureObjectData(const GXTextureObject* obj);
uint32_t GXGetTextureObjectWidth(const GXTextureObject* obj);
uint32_t GXGetTextureObjectHeight(const GXTextureObject* obj);
uint32_t GXGetTextureObjectFormat(const GXTextureObject* obj);
uint32_t GXGetTextureObjectWrapS(const GXTextureObject* obj);
uint32_t GXGetTextureObjectWrapT(const GXTextureObject* obj);
bool GXGetTextureObjectMipmap(const GXTextureObject* obj);
uint32_t GXGetTextureObjectPaletteName(const GXTextureObject* obj);
void GXGetTextureObjectLodAll(const GXTextureObject* obj, uint32_t* minFilter, uint32_t* magFilter, float* minLod,
                              float* maxLod, float* lodBias, bool* biasClamp, bool* edgeLod, uint32_t* maxAniso);
uint32_t GXGetTextureObjectMinFilter(const GXTextureObject* obj);
uint32_t GXGetTextureObjectMagFilter(const GXTextureObject* obj);
float GXGetTextureObjectMinLod(const GXTextureObject* obj);
float GXGetTextureObjectMaxLod(const GXTextureObject* obj);
float GXGetTextureObjectLodBias(const GXTextureObject* obj);
bool GXGetTextureObjectBiasClamp(const GXTextureObject* obj);
bool GXGetTextureObjectEdgeLod(const GXTextureObject* obj);
uint32_t GXGetTextureObjectMaxAniso(const GXTextureObject* obj);
void GXBindTextureObject(GXTextureObject* obj, uint32_t map);
uint32_t GXGetTextureByteSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t levels);
void GXInvalidateTextureCache();
void GXInitPaletteObject(GXPaletteObject* obj, void* data, uint32_t format, uint16_t entryCount);
void GXSetPaletteObjectData(GXPaletteObject* obj, void* data);
void GXBindPaletteObject(const GXPaletteObject* obj, uint32_t name);
void GXSetTexCoordManualScale(uint32_t texcoord, bool enable, uint16_t scaleS, uint16_t scaleT);
void GXSetTexCoordCylindricalWrap(uint32_t texcoord, bool s, bool t);
void GXSetTexCoordRangeBias(uint32_t texcoord, bool s, bool t);

// Lights and colour channels.
void GXSetLightAttenuation(GXLightObject* obj, float a0, float a1, float a2, float k0, float k1, float k2);
void GXSetLightAngleAttenuation(GXLightObject* obj, float a0, float a1, float a2);
void GXSetLightDistanceCoefficients(GXLightObject* obj, float k0, float k1, float k2);
void GXSetLightSpotCutoff(GXLightObject* obj, float cutoffDegrees, uint32_t spotFunction);
void GXSetLightDistanceAttenuation(GXLightObject* obj, float refDistance, float refBrightness, uint32_t distFunction);
void GXSetLightPosition(GXLightObject* obj, float x, float y, float z);
void GXSetLightDirection(GXLightObject* obj, float x, float y, float z);
void GXSetLightSpecularDirection(GXLightObject* obj, float x, float y, float z);
void GXSetLightSpecularDirectionHalfAngle(GXLightObject* obj, float x, float y, float z, float hx, float hy, float hz);
void GXSetLightColor(GXLightObject* obj, GXColor color);
void GXGetLightAngleAttenuation(const GXLightObject* obj, float* a0, float* a1, float* a2);
void GXGetLightDistanceCoefficients(const GXLightObject* obj, float* k0, float* k1, float* k2);
void GXGetLightPosition(const GXLightObject* obj, float* x, float* y, float* z);
void GXGetLightDirection(const GXLightObject* obj, float* x, float* y, float* z);
void GXGetLightColor(const GXLightObject* obj, GXColor* color);
void GXLoadLightToSlot(const GXLightObject* obj, uint32_t lightMask);
void GXSetColorChannelCount(uint8_t count);
void GXSetColorChannelControl(uint32_t channel, uint8_t enable, uint32_t ambientSource, uint32_t materialSource,
                              uint32_t lightMask, uint32_t diffuseFunction, uint32_t attenuationFunction);
void GXSetChannelAmbientColor(uint32_t channel, GXColor color);
void GXSetChannelMaterialColor(uint32_t channel, GXColor color);

// Matrices, viewport and scissor.
void GXLoadPositionMatrix(const float matrix[3][4], uint32_t slot);
void GXLoadPositionMatrixIndexed(uint16_t index, uint32_t slot);
void GXLoadNormalMatrix(const float matrix[3][4], uint32_t slot);
// kind 1: a 2 x 4 matrix (8 words); otherwise 3 x 4 (12 words).
void GXLoadTextureMatrix(const float* matrix, uint32_t slot, uint32_t kind);
void GXSelectMatrixSlot(uint32_t slot);
void GXSetProjectionMatrix(const float matrix[4][4], uint32_t kind);
void GXSetProjectionValues(const float values[7]);
void GXSetViewportRect(float left, float top, float width, float height, float nearZ, float farZ);
void GXSetViewportRectWithField(float left, float top, float width, float height, float nearZ, float farZ,
                                uint32_t field);
void GXGetProjectionMatrix(float values[7]);
void GXGetViewportRect(float values[6]);
void GXGetScissorRect(uint32_t* left, uint32_t* top, uint32_t* width, uint32_t* height);
void GXProjectPoint(float x, float y, float z, const float modelView[3][4], const float projection[7],
                    const float viewport[6], float* sx, float* sy, float* sz);

// TEV, fog and blending.
void GXSetTevStageColorInputs(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevStageAlphaInputs(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevStageColorOperation(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp,
                                 uint32_t output);
void GXSetTevStageAlphaOperation(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp,
                                 uint32_t output);
void GXSetTevColorRegister(uint32_t reg, GXColor color);
void GXSetTevColorRegisterS10(uint32_t reg, GXColorS10 color);
void GXSetTevConstantColor(uint32_t reg, GXColor color);
void GXSetAlphaTest(uint32_t comparison0, uint8_t reference0, uint32_t operation, uint32_t comparison1,
                    uint8_t reference1);
void GXSetTevStageSources(uint32_t stage, uint32_t texcoord, uint32_t map, uint32_t channel);
void GXSetTevStageCount(uint8_t count);
void GXSelectTevConstantColor(uint32_t stage, uint32_t selection);
void GXSelectTevConstantAlpha(uint32_t stage, uint32_t selection);
void GXSelectTevSwapTables(uint32_t stage, uint32_t rasterTable, uint32_t textureTable);
void GXSetTevSwapTable(uint32_t table, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
void GXSetTevStagePreset(uint32_t stage, uint32_t mode);
void GXSetFogParameters(uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color);
void GXSetFogColorOnly(GXColor color);
void GXSetFogRangeAdjustment(bool enable, uint16_t center, const uint16_t* table);
void GXSetBlendState(uint32_t type, uint32_t sourceFactor, uint32_t destinationFactor, uint32_t logicOp);
void GXSetColorWrite(bool on);
void GXSetAlphaWrite(bool on);
void GXSetDepthState(bool enable, uint32_t function, bool write);
void GXSetDepthTestBeforeTexturing(bool on);
void GXSetDepthTexture(uint32_t operation, uint32_t format, uint32_t bias);
// Where the depth test's depth comes from (0, 1 or 2), kept in bits 14-15 of the depth state;
// the colour passes run with reversed depth, so 1 and 2 are stored exchanged.
void GXSetDepthSourceMode(uint32_t mode);

// EFB copies: the clear values and the display-copy calls, which do nothing.
void GXSetCopyClearValues(GXColor color, uint32_t depth);
void GXSetDisplayCopySource(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetDisplayCopyTarget(uint16_t width, uint16_t height);
uint32_t GXSetDisplayCopyVerticalScale(float scale);
void GXSetCopySampleFilter(uint8_t antiAlias, const uint8_t samplePattern[12][2], uint8_t verticalFilterOn,
                           const uint8_t verticalFilter[7]);
void GXSetDisplayCopyGamma(uint32_t gamma);
void GXCopyToDisplay(void* destination, uint8_t clear);

// EFB texture copies.
void GXSetTextureCopySource(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetTextureCopyTarget(uint16_t width, uint16_t height, uint32_t format, uint8_t mipmap);
void GXCopyToTexture(void* destination, uint8_t clear);
void GXRuviveCopySceneToTexture(void* destination, uint8_t clear);
uint32_t GXRuviveGetCopyCount();
void GXRuviveCountCopy();

// Draw synchronisation.
using GXDrawDoneCallback = void (*)();
struct GXRuviveGpuTiming {
  const char* label;
  float averageMs;
  float runsPerFrame;
};
void GXWaitDrawDone();
void GXSetDrawDone();
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback);
void GXWriteDrawSyncToken(uint16_t token);
uint16_t GXReadDrawSyncToken();
void GXResyncPixelMode();
void GXResyncTextureMode();
uint32_t GXRuviveGetGpuTimings(GXRuviveGpuTiming* entries, uint32_t capacity, float* passSumMs, float* frameMs);

// Read-back requests.
void GXRuvivePeekDepth(uint16_t x, uint16_t y, uint32_t* depth);
void GXRuviveSplitEfbPass();
bool GXRuviveReadDepthRegion(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t* values,
                             uint32_t maxAgeMs);
void GXRuviveRequestScanPeek(uint32_t x, uint32_t y, uint32_t width, uint32_t height, void* destination0,
                             void* destination1, void* destination2, void* result);
void GXRuviveRequestScanPeekWithFlags(uint32_t x, uint32_t y, uint32_t width, uint32_t height, void* destination0,
                                      void* destination1, void* destination2, void* result, uint32_t flags);
// A read-back of the pass's EFB copy into `destination` (`size` bytes offered); `source` is the
// requester's 32-bit change counter, odd while the render worker writes, the next even value after.
void GXRuviveRequestCopyReadback(const void* source, void* destination, uint32_t size);
// The same with the engine's argument order: buffer, sequence word, byte size.
void GXRuviveRequestEfbCopyReadback(void* buffer, std::uint32_t* sequence, std::uint32_t size);

// Video interface. The render mode is the console's 60-byte record.
void VIStartUp();
void VISetRenderMode(const void* renderMode);
uint32_t VIGetVideoStandard();
void VICommit();
extern "C" void ruvive_set_render_scale(float scale);
// The kit's window entry points; they forward to the window layer, which logs failures.
extern "C" bool ruvive_set_fullscreen(bool on);
extern "C" bool ruvive_is_fullscreen();
extern "C" bool ruvive_set_window_title(const char* title);
extern "C" bool ruvive_set_window_size(int32_t width, int32_t height);
extern "C" bool ruvive_set_window_position(int32_t x, int32_t y);
extern "C" bool ruvive_center_window();

// Port commands for resources, draw tags and services.
void GXRuviveInvalidateTexData(const void* address);
void GXRuviveReleaseTextureObject(GXTextureObject* obj);
void GXRuviveReleasePaletteObject(GXPaletteObject* obj);
void GXRuviveSetDrawIdentity(uint32_t modelId, int32_t index, uint32_t material);
void GXRuviveSetDrawLabel(uint32_t label);
void GXRuviveSetClipPlane(uint8_t enable, const float* plane);
void GXRuviveSetPassKind(uint8_t kind);
void GXRuviveSetShaderVariant(uint8_t value);
void GXRuviveSetDrawIdMode(uint8_t mode);
uint32_t GXRuviveSetPostEffectFlags(uint32_t value);
uint32_t GXRuviveGetPostEffectFlags();
bool GXRuviveGpuTimingsAvailable();
uint32_t GXRuviveSetWgslDumpFolder(const char* folder);
void GXRuviveSetWgslOverrideFolder(const char* folder);
bool GXRuviveHasWgslOverride(uint64_t shaderHash);
uint8_t GXRuviveSetDrawLabelRecording(uint8_t flag);
const void* GXRuviveGetDrawLabelEntry(uint16_t label);
bool GXRuviveClearPipelineCache();

// Port commands for PBR lighting.
uint32_t GXRuviveSetPbrMaterialKind(uint32_t kind);
uint32_t GXRuviveGetPbrMaterialKind();
void GXRuviveSetPbrMode(uint8_t enable);
void GXRuviveCapturePbrEnvironmentFace(uint8_t face);
void GXRuviveSetPbrProbe(const float rotation[9], float x, float y, float z);
void GXRuviveSetPbrProbePosition(const float rotation[9], float x);
void GXRuviveSetPbrLayerKind(int32_t kind);
void GXRuviveSetPbrMaterial(const float emissive[3], float emissiveStrength, const float backlight[3],
                            float backlightStrength, const float layer[5], const float params[6], const float up[3]);
void GXRuviveUploadPbrRoomEnvironment(uint32_t id, uint32_t faceSize, uint32_t mipCount, const void* data,
                                      uint32_t size);
void GXRuviveReleasePbrRoomEnvironment(uint32_t id);
void GXRuviveSetPbrEnvironment(uint32_t id, const float parameters[4]);
// record: 18 floats or null.
void GXRuviveSetPbrAmbient(const float* record, float s);
void GXRuviveUploadPbrVolume(uint32_t id, uint32_t width, uint32_t height, uint32_t depth, const void* data,
                             uint32_t size);
void GXRuviveUploadPbrVolumeShared(uint32_t id, uint32_t width, uint32_t height, uint32_t depth, uint64_t value);
void GXRuviveReleasePbrVolume(uint32_t id);
// record: six vectors of four floats, or null.
void GXRuviveSetPbrVolume(uint32_t id, const float* record);
// record: three vectors of four floats, or null.
void GXRuviveSetPbrTone(const float* record);
void GXRuviveSetPbrLightSkipCount(uint32_t value);
void GXRuviveSetPbrLightScale(float a, float b, float c, uint8_t flag);
void GXRuviveSetPbrBrdfTable(const void* data, uint32_t size);
void GXRuviveSetPbrLightHdr(uint8_t light, const float* a, const float* b, float x, float strength, uint32_t mode);
void GXRuviveSetPbrLightSkipFactors(const float* factors);
void GXRuviveSetPbrBacklights(const float* vector, const void* record, float p, float q, float m, float n);
// record: eight vectors of four floats, or null.
void GXRuviveSetPbrShield(const float* record);
bool GXRuvivePbrLightmapCompressionSupported();
uint32_t GXRuviveUploadPbrLightmap(uint32_t width, uint32_t height, uint32_t layers, uint32_t format,
                                   const void* data, uint32_t size);
void GXRuviveReleasePbrLightmap(uint32_t id);
void GXRuviveSetPbrLightmap(uint32_t id, const float* rectangle, const float* axes);
void GXRuviveSetPbrLightmapTexCoord(uint32_t attribute);
// records: count records of 64 bytes.
void GXRuviveSetPbrRoomLights(const void* records, uint32_t count);
uint32_t GXRuviveGetPbrRoomLights(void* destination);
void GXRuviveSetPbrModel(const float* diffuse, const float* incandescence, float coverage);
void GXRuviveSetPbrThermal(uint8_t enable, float a, float b, uint8_t full);
int GXRuviveBlendPbrEnvironments(uint32_t a, const uint32_t* ids, const float* weights, uint32_t b);

// Port commands for the HDR scene, post effects and shadows.
void GXRuviveSetHdrPostVector(const float* vector);
bool GXRuviveSetHdrPostVectors(const float* a, const float* b, const float* c);
// p: 60 bytes or null; q: 48 bytes or null.
bool GXRuviveSubmitHdrPost(uint32_t a, float x, const void* p, const void* q, uint32_t b, uint32_t c, float d);
// record: 1,428 bytes or null.
bool GXRuviveSetVolumetricFog(const void* record);
void GXRuviveDisableVolumetricFog();
void GXRuviveSetParticleFog(uint8_t value);
// m: 128 bytes, n: 48 bytes, r: 12 bytes.
bool GXRuviveSubmitXrayPost(const void* m, const void* n, const void* r);
bool GXRuviveSetThermalTables(const void* data, uint32_t size);
bool GXRuviveSubmitThermalPost(const void* block, const float* v0, const float* v1);
bool GXRuviveSetSceneHdr(uint8_t value);
bool GXRuviveRestartSceneHdr();
void GXRuviveSetShadowMode(uint32_t value);
void GXRuviveSetShadowModeIndex(uint32_t index);
uint32_t GXRuviveGetShadowMode();
void GXRuviveSetShadowSetup(const float matrix[12], const void* record, const float s[3], float x, const float t[3]);
uint64_t GXRuviveQueryShadowSetup(const void* a, const void* b);
uint32_t GXRuviveGetShadowSetup(float* s, float* t, float* x, void* record, uint32_t* number);
bool GXRuviveRequestShadowMap();
void GXRuviveRestoreShadowCasters();
void GXRuviveSetShadowCaster(uint8_t layer, const float matrix[16]);
void GXRuviveSetShadowCasters(uint8_t layer, const float matrices[64]);
bool GXRuviveRecordActorShadow();
void GXRuviveSetShell(uint8_t mode, const float* values);
void GXRuviveSetHudDyin(uint8_t flag, float a, float b);
void GXRuviveSetColorGradeLut(uint32_t id, const void* data);
int GXRuviveRequestSceneMeasure(float value);
bool GXRuviveGetSceneMeasure(void* out, uint32_t* count);
