// GX calls -> command-stream bytes, one row per case, from a freshly initialised API state.
#include <gtest/gtest.h>

#include <functional>

#include "gx_test_util.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::api_state;

struct Case {
  const char* name;
  std::function<void()> calls;
  Bytes expected;
  std::function<void()> setup = nullptr;  // runs before the calls; its bytes are dropped
};

// matIndexA and matIndexB as GXInitialize leaves them: slot 0, every generator on matrix 60.
constexpr uint32_t kInitMatIndexA = 60u << 6 | 60u << 12 | 60u << 18 | 60u << 24;
constexpr uint32_t kInitMatIndexB = 60u | 60u << 6 | 60u << 12 | 60u << 18;
constexpr float kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

const uint8_t kVertexData[60] = {1, 2, 3};  // five 12-byte vertices
int g_anchor;                                // a host address to send
const uint16_t kIndices[3] = {0, 1, 0x0102};
const uint16_t kRangeTable[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFF};

std::vector<Case> cases() {
  static GXTextureObject texture;
  static GXPaletteObject palette;
  return {
      // Primitives and vertex data.
      {"begin triangles format 2 with 3 vertices", [] { GXBegin(GX_TRIANGLES, 2, 3); }, Stream().u8(0x92).u16(3)},
      {"GX_AUTO draw gets its size patched at GXEnd",
       [] {
         GXBegin(GX_TRIANGLES, 0, GX_AUTO);
         for (int v = 0; v < 5; ++v) GXWritePositionF32x3(1.0f, 2.0f, 3.0f);
         GXEnd();
       },
       [] {
         Stream s;
         s.port(0x0040).u8(0x90).u32(60);
         for (int v = 0; v < 5; ++v) s.f32(1.0f).f32(2.0f).f32(3.0f);
         return Bytes(s);
       }()},
      {"indexed triangles carry their indices in host order",
       [] { GXBeginIndexed(1, 3, kIndices, 3); },
       Stream().port(0x0041).u8(0x91).u16(3).u32(3).raw(kIndices, sizeof kIndices)},
      {"colour from floats: channel x 255 truncated",
       [] { GXWriteColorF32x4(1.0f, 0.5f, 0.0f, 1.0f); }, Stream().u8(0xFF).u8(0x7F).u8(0x00).u8(0xFF)},
      {"colour from floats is not clamped, low 8 bits kept",
       [] { GXWriteColorF32x4(2.0f, -1.0f, 1.5f, 0.999f); }, Stream().u8(0xFE).u8(0x01).u8(0x7E).u8(0xFE)},
      {"packed texcoord bytes arrive in order", [] { GXWriteTexCoordU16x1(0x0200); }, Stream().u8(0x02).u8(0x00)},
      {"signed 16-bit positions", [] { GXWritePositionS16x3(-1, 2, -32768); },
       Stream().u16(0xFFFF).u16(2).u16(0x8000)},
      {"plain writers", [] { GXWriteParamU8(7); GXWriteS32(-2); GXWritePointer(&g_anchor); },
       Stream().u8(7).u32(0xFFFFFFFE).ptr(&g_anchor)},

      // Scissor, culling and frame calls.
      {"scissor rectangle: register offsets of 342",
       [] { GXSetScissorRect(0, 0, 640, 480); },
       Stream().bp(0x20, 342u << 12 | 342).bp(0x21, 981u << 12 | 821)},
      {"scissor offset 0,0 is -171 in 10 bits", [] { GXSetScissorOffset(0, 0); }, Stream().bp(0x59, 853u | 853u << 10)},
      {"scissor offset 342,342 is 0", [] { GXSetScissorOffset(342, 342); }, Stream().bp(0x59, 0)},
      {"cull front goes out at the flush as back", [] { GXSetCullFaces(1); GXFlushState(); },
       Stream().bp(0x00, 1u | 2u << 14)},
      {"mirrored cull re-applies the mode unswapped",
       [] {
         GXRuviveSetCullMirror(true);
         GXFlushState();
         GXRuviveSetCullMirror(false);  // marks the mode dirty only
       },
       Stream().bp(0x00, 1u | 1u << 14),
       [] { GXSetCullFaces(1); GXFlushState(); }},
      {"coplanar is a masked write of bit 19", [] { GXSetCoplanarMode(1); },
       Stream().bp(0xFE, 1u << 19).bp(0x00, 1u | 1u << 19 | 1u << 14)},
      {"clipping mode", [] { GXSetClippingMode(1); }, Stream().xf(0x1005, {1})},
      {"port viewport", [] { GXRuviveSetViewport(1, 2, 3, 4, 0, 1); },
       Stream().port(0x0001).f32(1).f32(2).f32(3).f32(4).f32(0).f32(1)},
      {"port scissor", [] { GXRuviveSetScissor(1, 2, 3, 4); }, Stream().port(0x0002).u32(1).u32(2).u32(3).u32(4)},
      {"offscreen begin and end", [] { GXRuviveBeginOffscreen(320, 240); GXRuviveEndOffscreen(); },
       Stream().port(0x0039).u32(320).u32(240).port(0x003A)},
      {"port projection: sixteen words as given",
       [] {
         float m[16];
         for (int i = 0; i < 16; ++i) m[i] = float(i) - 0.5f;
         GXRuviveLoadProjection(m);
       },
       [] {
         Stream s;
         s.port(0x0003);
         for (int i = 0; i < 16; ++i) s.f32(float(i) - 0.5f);
         return Bytes(s);
       }()},
      {"view parameters", [] { GXRuviveSetViewParams(1, 2, 3, 4, 5); },
       Stream().port(0x1000).f32(1).f32(2).f32(3).f32(4).f32(5)},

      // Matrices and viewport.
      {"viewport words", [] { GXSetViewportRect(0, 0, 640, 480, 0, 1); },
       Stream().xff(0x101A, {320.0f, -240.0f, 16777215.0f, 660.0f, 580.0f, 16777215.0f})},
      {"viewport without field moves the top up by half a line",
       [] { GXSetViewportRectWithField(0, 10, 640, 480, 0, 1, 0); },
       Stream().xff(0x101A, {320.0f, -240.0f, 16777215.0f, 660.0f, 240.0f + 9.5f + 340.0f, 16777215.0f})},
      {"position matrix at slot x 4", [] { GXLoadPositionMatrix(kIdentity, 3); },
       Stream().xff(12, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})},
      {"normal matrix skips the fourth column", [] { GXLoadNormalMatrix(kIdentity, 1); },
       Stream().xff(0x403, {1, 0, 0, 0, 1, 0, 0, 0, 1})},
      {"texture matrix 60 at 0xF0, 2x4", [] { GXLoadTextureMatrix(&kIdentity[0][0], 60, 1); },
       Stream().xff(0xF0, {1, 0, 0, 0, 0, 1, 0, 0})},
      {"post-transform matrix 64 at 0x500", [] { GXLoadTextureMatrix(&kIdentity[0][0], 64, 0); },
       Stream().xff(0x500, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})},
      {"indexed position matrix load", [] { GXLoadPositionMatrixIndexed(5, 1); },
       Stream().u8(0x20).u16(5).u16(0xB004)},
      {"matrix slot select", [] { GXSelectMatrixSlot(6); },
       Stream().cp(0x30, kInitMatIndexA | 6).xf(0x1018, {kInitMatIndexA | 6})},
      {"orthographic projection", [] {
         const float m[4][4] = {{2, 0, 0, 3}, {0, 4, 0, 5}, {0, 0, 6, 7}, {0, 0, 0, 1}};
         GXSetProjectionMatrix(m, 1);
       },
       Stream().xf(0x1020, {std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(3.0f), std::bit_cast<uint32_t>(4.0f),
                            std::bit_cast<uint32_t>(5.0f), std::bit_cast<uint32_t>(6.0f), std::bit_cast<uint32_t>(7.0f),
                            1})},

      // Texture-coordinate generators and line state.
      {"generator 1: 3x4 from the normal, matrix 30, normalised, identity post",
       [] { GXSetTexCoordGenerator(1, GX_TG_MTX3x4, GX_TG_NRM, 30, 1, 125); },
       Stream().xf(0x1041, {0x86}).xf(0x1051, {0x13D})
           .cp(0x30, 60u << 6 | 30u << 12 | 60u << 18 | 60u << 24)
           .xf(0x1018, {60u << 6 | 30u << 12 | 60u << 18 | 60u << 24})},
      {"bump generator: light 1, emboss source 2, row 5",
       [] { GXSetTexCoordGenerator(5, GX_TG_BUMP0 + 1, GX_TG_TEXCOORD0 + 2, 60, 0, 125); },
       Stream().xf(0x1045, {0xA290}).xf(0x1055, {0x3D}).cp(0x40, kInitMatIndexB).xf(0x1019, {kInitMatIndexB})},
      {"colour texcoord generators", [] {
         GXSetTexCoordGenerator(0, GX_TG_COLOR_TEXCOORD, GX_TG_COLOR1, 60, 0, 125);
         GXSetTexCoordGenerator(0, GX_TG_COLOR_TEXCOORD, GX_TG_COLOR0, 60, 0, 125);
       },
       Stream().xf(0x1040, {0x130}).xf(0x1050, {0x3D}).cp(0x30, kInitMatIndexA).xf(0x1018, {kInitMatIndexA})
           .xf(0x1040, {0x120}).xf(0x1050, {0x3D}).cp(0x30, kInitMatIndexA).xf(0x1018, {kInitMatIndexA})},
      {"unknown generator function: word 0, the rest still written",
       [] { GXSetTexCoordGenerator(0, 11, GX_TG_TEX0, 60, 0, 125); },
       Stream().xf(0x1040, {0}).xf(0x1050, {0x3D}).cp(0x30, kInitMatIndexA).xf(0x1018, {kInitMatIndexA})},
      {"generator count 17: XF at once, 4 bits in the generation mode at the flush",
       [] { GXSetTexCoordGeneratorCount(17); GXFlushState(); },
       Stream().xf(0x103F, {17}).bp(0x00, 1u | 1u << 14)},
      {"line width keeps the point size of start-up", [] { GXSetLineWidthAndOffset(6, 0); },
       Stream().bp(0x22, 6u | 6u << 8)},
      {"texcoord offsets", [] { GXEnableTexCoordOffsets(2, 1, 1); }, Stream().bp(0x34, 3u << 18)},

      // Vertex descriptors, formats and arrays.
      {"cleared descriptor flushes position only",
       [] { GXClearVertexDescriptors(); GXFlushState(); },
       Stream().cp(0x50, 0x200).cp(0x60, 0).xf(0x1008, {0})},
      {"normal index8 then NBT index16: normal field 3, two normals",
       [] {
         GXSetVertexDescriptor(GX_VA_NRM, GX_INDEX8);
         GXSetVertexDescriptor(GX_VA_NBT, GX_INDEX16);
         GXSetVertexDescriptor(GX_VA_CLR0, GX_DIRECT);
         GXSetVertexDescriptor(GX_VA_TEX0, GX_DIRECT);
         GXSetVertexDescriptor(GX_VA_TEX3, GX_INDEX8);
         GXSetVertexDescriptor(GX_VA_TEX1MTXIDX, GX_DIRECT);
         GXFlushState();
       },
       Stream().cp(0x50, 0x200 | 3u << 11 | 1u << 13 | 1u << 2).cp(0x60, 1u | 2u << 6)
           .xf(0x1008, {1u | 2u << 2 | 2u << 4})},
      {"NBT on, normal off: the field keeps the NBT type",
       [] {
         GXSetVertexDescriptor(GX_VA_NBT, GX_DIRECT);
         GXSetVertexDescriptor(GX_VA_NRM, GX_NONE);
         GXFlushState();
       },
       Stream().cp(0x50, 0x200 | 1u << 11).cp(0x60, 0).xf(0x1008, {2u << 2})},
      {"descriptor list, settled once",
       [] {
         const GXVtxDescList list[] = {{GX_VA_POS, GX_INDEX16}, {GX_VA_NRM, GX_INDEX8}, {GX_VA_CLR1, GX_INDEX8},
                                       {GX_VA_NULL, 0}};
         GXSetVertexDescriptorList(list);
         GXFlushState();
       },
       Stream().cp(0x50, 3u << 9 | 2u << 11 | 2u << 15).cp(0x60, 0).xf(0x1008, {1u | 1u << 2})},
      {"format 3 normal NBT5 S16: bit 9 clear, bit 31 set, only format 3 sent",
       [] { GXSetVertexAttributeFormat(3, GX_VA_NRM, GX_NRM_NBT5, GX_S16, 0); GXFlushState(); },
       Stream().cp(0x73, 1u << 30 | 3u << 10 | 1u << 31).cp(0x83, 1u << 31).cp(0x93, 0)},
      {"NBT3 sets bits 9 and 31",
       [] { GXSetVertexAttributeFormat(0, GX_VA_NBT, GX_NRM_NBT3, GX_S8, 0); GXFlushState(); },
       Stream().cp(0x70, 1u << 30 | 1u << 10 | 1u << 9 | 1u << 31).cp(0x80, 1u << 31).cp(0x90, 0)},
      {"formats 5 then 1: sent in format order",
       [] {
         GXSetVertexAttributeFormat(5, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
         GXSetVertexAttributeFormat(1, GX_VA_TEX4, GX_TEX_ST, GX_S16, 32 + 7);
         GXFlushState();
       },
       Stream().cp(0x71, 1u << 30).cp(0x81, 1u << 31 | 1u << 27 | 3u << 28).cp(0x91, 7)
           .cp(0x75, 1u << 30 | 1u | 4u << 1).cp(0x85, 1u << 31).cp(0x95, 0)},
      {"every texcoord field of the three words",
       [] {
         GXSetVertexAttributeFormat(0, GX_VA_TEX0, 1, 4, 1);
         GXSetVertexAttributeFormat(0, GX_VA_TEX2, 1, 3, 2);
         GXSetVertexAttributeFormat(0, GX_VA_TEX7, 1, 2, 31);
         GXSetVertexAttributeFormat(0, GX_VA_CLR1, 1, 5, 9);
         GXFlushState();
       },
       Stream().cp(0x70, 1u << 30 | 1u << 21 | 4u << 22 | 1u << 25 | 1u << 17 | 5u << 18)
           .cp(0x80, 1u << 31 | 1u << 9 | 3u << 10 | 2u << 13).cp(0x90, 1u << 23 | 2u << 24 | 31u << 27)},
      {"attribute array for NBT uses the normal's slot",
       [] { GXSetAttributeArray(GX_VA_NBT, &g_anchor, 0x7FFFFFFF, 36, true); },
       Stream().port(0x0011).ptr(&g_anchor).u32(0x7FFFFFFF).u8(1).cp(0xB1, 36)},
      {"texcoord 7 array", [] { GXSetAttributeArray(GX_VA_TEX7, &g_anchor, 64, 8, false); },
       Stream().port(0x001B).ptr(&g_anchor).u32(64).u8(0).cp(0xBB, 8)},
      {"array base index", [] { GXRuviveSetArrayBaseIndex(GX_VA_CLR0, 9); }, Stream().port(0x0042).u8(2).u32(9)},
      {"vertex cache invalidation", [] { GXInvalidateVertexCache(); }, Stream().u8(0x48)},

      // Debug markers and draw parameters.
      {"debug marker", [] { GXRuviveInsertDebugMarker("abc"); }, Stream().port(0x0022).u16(3).raw("abc", 3)},
      {"empty debug group", [] { GXRuvivePushDebugGroup(""); GXRuvivePopDebugGroup(); },
       Stream().port(0x0020).u16(0).port(0x0021)},
      {"draw indices (33, 3)", [] { GXRuviveSetDrawIndices(33, 3); }, Stream().port(0xF002).u8(1).u8(1)},
      {"draw indices (60, 0) and (29, 0) select no slot",
       [] { GXRuviveSetDrawIndices(60, 0); GXRuviveSetDrawIndices(29, 0); },
       Stream().port(0xF002).u8(0xFF).u8(0).port(0xF002).u8(0xFF).u8(0)},
      {"draw flag 2 sends 1", [] { GXRuviveSetDrawFlag(2); }, Stream().port(0xF003).u8(1)},
      {"draw tag and vector", [] { GXRuviveSetDrawTag(9); GXRuviveSetDrawVec3(1, 2, 3); },
       Stream().port(0xF000).u8(9).port(0xF001).f32(1).f32(2).f32(3)},
      {"draw block of four pads with zeros", [] { GXRuviveSetDrawBlock4(1, 0, 0, 0); },
       Stream().port(0xF006).f32(1).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0)},

      // TEV, fog and blending.
      {"colour inputs", [] { GXSetTevStageColorInputs(1, 15, 8, 10, 0x1F); },
       Stream().bp(0xC2, 0xF8AF)},
      {"comparison op 8: bias field 3, scale 0", [] { GXSetTevStageColorOperation(2, 8, 1, 2, 1, 3); },
       Stream().bp(0xC4, 3u << 16 | 1u << 19 | 3u << 22)},
      {"comparison op 9: subtract bit", [] { GXSetTevStageAlphaOperation(0, 9, 1, 2, 0, 0); },
       Stream().bp(0xC1, 0xFFC0u | 3u << 16 | 1u << 18)},
      {"stage sources with a disabled map", [] { GXSetTevStageSources(3, 0, 0x100, GX_COLOR0A0); },
       Stream().bp(0x29, 2u | 2u << 3 | 1u << 6)},
      {"stage sources odd half", [] { GXSetTevStageSources(1, 5, 6, GX_ALPHA_BUMPN); },
       Stream().bp(0x28, (0u | 0u << 3 | 1u << 6 | 0u << 7) | (6u | 5u << 3 | 1u << 6 | 6u << 7) << 12)},
      {"stage count 0 stores 15", [] { GXSetTevStageCount(0); GXFlushState(); },
       Stream().bp(0x00, 1u | 15u << 10 | 1u << 14)},
      {"colour register: low word before high word", [] { GXSetTevColorRegister(1, GXColor{1, 2, 3, 4}); },
       Stream().bp(0xE2, 1u | 4u << 12).bp(0xE3, 3u | 2u << 12)},
      {"signed colour register: 11-bit fields", [] { GXSetTevColorRegisterS10(0, GXColorS10{-1, 2, 1023, -1024}); },
       Stream().bp(0xE0, 0x7FFu | 0x400u << 12).bp(0xE1, 0x3FFu | 2u << 12)},
      {"konst colour sets bit 23", [] { GXSetTevConstantColor(3, GXColor{1, 2, 3, 4}); },
       Stream().bp(0xE6, 1u | 4u << 12 | 1u << 23).bp(0xE7, 3u | 2u << 12 | 1u << 23)},
      {"konst selections of an odd stage", [] {
         GXSelectTevConstantColor(3, 0x21);
         GXSelectTevConstantAlpha(3, 17);
       },
       [] {
         // Stage pair (2, 3) after start-up: blue 2 and alpha 3 of swap table 0, konst colour 6 for both.
         const uint32_t colour = 0xEu | 6u << 4 | 1u << 14;
         return Bytes(Stream().bp(0xF7, colour).bp(0xF7, colour | 17u << 19));
       }()},
      {"swap table: first word then second", [] { GXSetTevSwapTable(2, 3, 2, 1, 0); },
       Stream().bp(0xFA, 6u << 4 | 6u << 14 | 3u | 2u << 2).bp(0xFB, 6u << 4 | 6u << 14 | 1u)},
      {"alpha test", [] { GXSetAlphaTest(4, 0x80, 1, 6, 0x10); },
       Stream().bp(0xF3, 0x80u | 0x10u << 8 | 4u << 16 | 6u << 19 | 1u << 22)},
      {"preset modulate on stage 1", [] { GXSetTevStagePreset(1, 0); },
       Stream().bp(0xC2, 0xF80F).bp(0xC3, 0xF070).bp(0xC2, 0xF80F | 1u << 19).bp(0xC3, 0xF070 | 1u << 19)},
      {"fog: b = 1/0.9 halved once, shift 2, B with the 8388638 factor",
       [] { GXSetFogParameters(2, 0, 1, 0.1f, 1, GXColor{1, 2, 3, 4}); },
       Stream().bp(0xEE, 0x3CE38).bp(0xEF, 4660354).bp(0xF0, 2).bp(0xF1, 2u << 21).bp(0xF2, 0x010203)},
      {"degenerate perspective fog: A 0, B of 0.5, shift 1, C 0",
       [] { GXSetFogParameters(2, 5, 5, 0.1f, 1, GXColor{0, 0, 0, 0}); },
       Stream().bp(0xEE, 0).bp(0xEF, 4194319).bp(0xF0, 1).bp(0xF1, 2u << 21).bp(0xF2, 0)},
      {"orthographic fog: no B, type bit 3 in bit 20",
       [] { GXSetFogParameters(10, 0, 2, 0, 1, GXColor{0, 0, 0, 0}); },
       Stream().bp(0xEE, std::bit_cast<uint32_t>(0.5f) >> 12).bp(0xEF, 0).bp(0xF0, 0).bp(0xF1, 1u << 20 | 2u << 21)
           .bp(0xF2, 0)},
      {"fog range adjustment", [] { GXSetFogRangeAdjustment(true, 10, kRangeTable); },
       Stream().bp(0xE9, 1u | 2u << 12).bp(0xEA, 3u | 4u << 12).bp(0xEB, 5u | 6u << 12).bp(0xEC, 7u | 8u << 12)
           .bp(0xED, 9u | 0xFFFu << 12).bp(0xE8, 352u | 1u << 10)},
      {"blend subtract sets blend and subtract; dither kept",
       [] { GXSetBlendState(3, 4, 5, 0xF); },
       Stream().bp(0x41, 1u | 1u << 2 | 1u << 3 | 1u << 4 | 5u << 5 | 4u << 8 | 1u << 11 | 0xFu << 12)},
      {"logic op type sets only the logic bit", [] { GXSetBlendState(2, 0, 0, 3); },
       Stream().bp(0x41, 2u | 1u << 2 | 1u << 3 | 1u << 4 | 3u << 12)},
      {"depth state", [] { GXSetDepthState(false, 7, true); }, Stream().bp(0x40, 7u << 1 | 1u << 4)},

      // Textures and palettes.
      {"texture bind: registers, then the port command with the full size",
       [] { GXBindTextureObject(&texture, 5); },
       [] {
         Stream s;
         s.bp(0xA1, 1u << 4 | 6u << 5 | 1u << 2 | 1u)
             .bp(0xA5, 176u << 8)
             .bp(0xA9, 1023u | 63u << 10 | 6u << 20)
             .bp(0xAD, 0)
             .bp(0xB1, 0)
             .bp(0xB5, 0)
             .port(0x0030).u8(5).ptr(&g_anchor).ptr(nullptr).u32(2048).u32(64).u32(0x16).u32(0).u8(1)
             .u32(texture.objectId).u32(1);
         return Bytes(s);
       }(),
       [] { GXInitTextureObject(&texture, &g_anchor, 2048, 64, 0x16, 1, 1, true); }},
      {"indexed texture bind adds the palette register",
       [] { GXBindTextureObject(&texture, 0); },
       [] {
         Stream s;
         s.bp(0x80, 1u << 4 | 4u << 5).bp(0x84, 0).bp(0x88, 7u | 7u << 10 | 9u << 20).bp(0x8C, 0).bp(0x90, 0)
             .bp(0x94, 0).bp(0x98, 0x3FF)
             .port(0x0030).u8(0).ptr(&g_anchor).ptr(nullptr).u32(8).u32(8).u32(9).u32(0x7FF).u8(0)
             .u32(texture.objectId).u32(1);
         return Bytes(s);
       }(),
       [] { GXInitIndexedTextureObject(&texture, &g_anchor, 8, 8, 9, 0, 0, false, 0x7FF); }},
      {"palette bind", [] { GXBindPaletteObject(&palette, 0x203); },
       [] {
         Stream s;
         s.bp(0x0F, 0).bp(0x64, 0).bp(0x65, 0x203u | 255u << 10).bp(0x0F, 0)
             .port(0x0031).u8(0x03).ptr(&g_anchor).u32(2).u16(256).u32(palette.objectId).u32(1);
         return Bytes(s);
       }(),
       [] { GXInitPaletteObject(&palette, &g_anchor, 2, 256); }},
      {"manual texcoord scale", [] { GXSetTexCoordManualScale(1, true, 64, 32); },
       Stream().bp(0x32, 63).bp(0x33, 31)},
      {"cylindrical wrap of a manual texcoord goes out", [] { GXSetTexCoordCylindricalWrap(1, true, false); },
       Stream().bp(0x32, 63u | 1u << 17).bp(0x33, 31), [] { GXSetTexCoordManualScale(1, true, 64, 32); }},
      {"range bias of an automatic texcoord writes nothing", [] { GXSetTexCoordRangeBias(1, true, true); }, Bytes{}},

      // Lights and channels.
      {"light mask 0x0C loads slot 3",
       [] {
         GXLightObject light{};
         GXSetLightColor(&light, GXColor{1, 2, 3, 4});
         GXSetLightAttenuation(&light, 1, 2, 3, 4, 5, 6);
         GXSetLightPosition(&light, 7, 8, 9);
         GXSetLightDirection(&light, 10, 11, 12);
         GXLoadLightToSlot(&light, 0x0C);
       },
       Stream().u8(0x10).u32(15u << 16 | 0x630).u32(0).u32(0).u32(0).u32(0x01020304).f32(1).f32(2).f32(3).f32(4)
           .f32(5).f32(6).f32(7).f32(8).f32(9).f32(-10).f32(-11).f32(-12)},
      {"channel control, attenuation 0: diffuse 0, bit 9 set, bit 10 clear",
       [] { GXSetColorChannelControl(GX_COLOR1, 1, 1, 0, 0xF3, 2, 0); },
       Stream().xf(0x100F, {1u << 1 | 3u << 2 | 1u << 6 | 1u << 9 | 0xFu << 11})},
      {"channel control, spot: both attenuation bits", [] { GXSetColorChannelControl(GX_ALPHA0, 0, 0, 1, 1, 2, 1); },
       Stream().xf(0x1010, {1u | 1u << 2 | 2u << 7 | 1u << 9 | 1u << 10})},
      {"COLOR0A0 writes its colour and alpha registers", [] { GXSetColorChannelControl(GX_COLOR0A0, 0, 0, 0, 0, 0, 2); },
       Stream().xf(0x100E, {1u << 10}).xf(0x1010, {1u << 10})},
      {"ambient of COLOR1A1 writes 0x100B twice", [] { GXSetChannelAmbientColor(GX_COLOR1A1, GXColor{1, 2, 3, 4}); },
       Stream().xf(0x100B, {0x01020304}).xf(0x100B, {0x01020304})},
      {"material of ALPHA0", [] { GXSetChannelMaterialColor(GX_ALPHA0, GXColor{9, 8, 7, 6}); },
       Stream().xf(0x100C, {0x09080706})},
      {"channel count", [] { GXSetColorChannelCount(2); GXFlushState(); },
       Stream().xf(0x1009, {2}).bp(0x00, 1u | 2u << 4 | 1u << 14)},

      // EFB side.
      {"copy clear values", [] { GXSetCopyClearValues(GXColor{64, 64, 64, 255}, 0x12FFFFFF); },
       Stream().bp(0x4F, 0xFF40).bp(0x50, 0x4040).bp(0x51, 0xFFFFFF)},
      {"pixel format 2, depth 4 from an empty control word",
       [] { GXSetPixelFmt(2, 4); GXSetPixelFmt(2, 4); GXFlushState(); },
       Stream().bp(0x43, 0x22).bp(0x00, 1u | 1u << 9 | 1u << 14),
       [] { api_state().pixelControl = 0x43000000; }},
      {"pixel format 5 (YUV): stored as 4 with component 1",
       [] { GXSetPixelFmt(5, 1); }, Stream().bp(0x43, 0x0C).bp(0x42, 1u << 9),
       [] { api_state().pixelControl = 0x43000000; }},
      {"TEV stage indirect", [] { GXSetTevStageIndirect(0, 1, 0, 7, 1, 6, 6, 1, 0, 0); }, Stream().bp(0x10, 0x16C271)},
      {"field mode re-sends the indirect mask around register 0x68", [] { GXSetFieldMode(1, 1); },
       Stream().bp(0x22, 6u | 6u << 8 | 1u << 22).bp(0x0F, 0).bp(0x68, 1).bp(0x0F, 0)},
      {"indirect sources: BP at once, mask and scales at the flush",
       [] {
         GXSetIndirectStageCount(1);
         GXSetIndirectStageSources(0, 2, 3);
         GXFlushState();
         GXFlushState();
       },
       Stream().bp(0x27, 3u | 2u << 3).bp(0x34, 0).bp(0x35, 0).bp(0x30, 0).bp(0x31, 0).bp(0x0F, 0x08).bp(0x00, 1u | 1u << 14 | 1u << 16)},
      {"indirect coordinate scale of stage 3", [] { GXSetIndirectCoordScale(3, 2, 5); }, Stream().bp(0x26, 0x52u << 8)},
      {"indirect matrix 1: offsets x 1024 in 11 bits, exponent + 17 over the top bits",
       [] {
         const float offsets[2][3] = {{0.5f, 0, 0}, {-0.5f, 0, 0}};
         GXSetIndirectMatrix(1, offsets, 0);
       },
       Stream().bp(0x06, 512u | 0x600u << 11 | 1u << 22).bp(0x07, 0).bp(0x08, 1u << 22)},
      {"indirect matrix 3: truncation toward zero",
       [] {
         const float offsets[2][3] = {{0, -0.0009f, 0.9999f}, {0, 0, -1.0f}};
         GXSetIndirectMatrix(3, offsets, -17);
       },
       Stream().bp(0x0C, 0).bp(0x0D, 0).bp(0x0E, 1023u | 0x400u << 11)},
      {"tile preset: spacing matrix with exponent 10, tile width 48 wraps with code 6",
       [] { GXSetTevStageIndirectTile(0, 0, 48, 256, 64, 32, 0, 1, 0, 0); },
       Stream().bp(0x06, 64u | 3u << 22).bp(0x07, 32u << 11 | 2u << 22).bp(0x08, 1u << 22).bp(0x10, 0x9C200)},
      {"bump ST preset: three stages", [] { GXSetTevStageIndirectBumpST(0, 1, 2); },
       Stream().bp(0x10, 0x6CC71).bp(0x11, 0x16D471).bp(0x12, 0x100001)},
      {"bump ST preset with matrix 0", [] { GXSetTevStageIndirectBumpST(4, 0, 0); },
       Stream().bp(0x14, 0x6C070).bp(0x15, 0x16C070).bp(0x16, 0x100000)},
      {"warp preset", [] { GXSetTevStageIndirectWarp(1, 2, 1, 1, 3); }, Stream().bp(0x11, 0x6C672)},
      {"repeat preset", [] { GXSetTevStageIndirectRepeat(2); }, Stream().bp(0x12, 0x16C000)},
      {"bump XYZ preset", [] { GXSetTevStageIndirectBumpXYZ(3, 1, 2); }, Stream().bp(0x13, 0x471)},

      // Nothing pending, nothing written.
      {"a clean GXFlushState writes nothing", [] { GXFlushState(); }, Bytes{}},
  };
}

class StreamTable : public ::testing::TestWithParam<size_t> {};

TEST_P(StreamTable, CallsWriteExactBytes) {
  const Case c = cases()[GetParam()];
  fresh_gx();
  if (c.setup) {
    c.setup();
    take();
  }
  c.calls();
  const Bytes written = take();
  // Rows may name what their setup made (object ids), so the expectation is read after it.
  EXPECT_EQ(hex(written), hex(cases()[GetParam()].expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Gx, StreamTable, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = cases()[info.param].name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return std::to_string(info.param) + "_" + name.substr(0, 48);
                         });

}  // namespace
