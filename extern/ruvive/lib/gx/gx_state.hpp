// The GX API's shadow of the console's registers. A setter that changes a few bits rebuilds the
// whole register word from this record and writes it; words that depend on several setters are
// marked dirty and sent by flush_dirty_state before the next draw or display-list call.
//
// Every BP shadow word carries its register id in bits 24-31; GXInitialize sets the ids and the
// setters never touch them, so a BP load always writes the whole word. Words are in host order.
#pragma once

#include <cstdint>

#include "log.hpp"

namespace ruvive::gx {

inline constexpr LogModule kGxLog{"ruvive::gx"};

// Dirty bits of ApiState::dirtyState.
enum DirtyBits : uint32_t {
  DirtyTexCoordScale = 0x01,  // recompute the texcoord scale registers
  DirtyIndirectMask = 0x02,   // BP 0x0F when its low byte changed
  DirtyGenMode = 0x04,        // BP 0x00
  DirtyVertexDesc = 0x08,     // CP 0x50, CP 0x60, XF 0x1008
  DirtyVertexFormat = 0x10,   // CP 0x70/0x80/0x90 + f for each format in dirtyFormats
};

struct MapSize {
  uint16_t widthMinusOne;
  uint16_t heightMinusOne;
};

struct ApiState {
  uint32_t vtxDescLo;              // CP 0x50
  uint32_t vtxDescHi;              // CP 0x60
  uint32_t vtxFmtA[8];             // CP 0x70 + f
  uint32_t vtxFmtB[8];             // CP 0x80 + f
  uint32_t vtxFmtC[8];             // CP 0x90 + f
  uint32_t lineptSize;             // BP 0x22
  uint32_t matIndexA;              // CP 0x30 / XF 0x1018
  uint32_t matIndexB;              // CP 0x40 / XF 0x1019
  uint32_t texCoordScaleS[8];      // BP 0x30 + 2c
  uint32_t texCoordScaleT[8];      // BP 0x31 + 2c
  uint8_t manualScaleMask;         // bit c: texcoord c keeps its manual scale
  uint32_t scissorTopLeft;         // BP 0x20
  uint32_t scissorBottomRight;     // BP 0x21
  uint32_t tevOrder[8];            // BP 0x28 + n
  uint32_t indirectRefs;           // BP 0x27
  uint32_t indirectMapMask;        // BP 0x0F
  uint32_t indirectScale[2];       // BP 0x25, 0x26
  uint32_t tevColorEnv[16];        // BP 0xC0 + 2s
  uint32_t tevAlphaEnv[16];        // BP 0xC1 + 2s
  uint32_t tevKonstSel[8];         // BP 0xF6 + n
  uint32_t blendMode;              // BP 0x41
  uint32_t constAlpha;             // BP 0x42
  uint32_t depthMode;              // BP 0x40
  uint32_t pixelControl;           // BP 0x43
  uint32_t copyControl;            // BP 0x52
  uint32_t genMode;                // BP 0x00
  MapSize mapSize[8];              // of the texture last bound to map m
  uint32_t mapMode0[8];            // mode-0 word of the texture last bound to map m
  uint32_t stageTexMap[16];        // map argument last given for stage s; 0xFF none
  uint32_t normalType;             // last non-zero type of GX_VA_NRM / GX_VA_NBT
  uint8_t hasNormals;
  uint8_t hasBinormals;
  uint32_t projectionType;         // 0 perspective, 1 orthographic
  float projection[6];
  float viewport[6];               // left, top, width, height, near, far
  uint8_t inDisplayList;
  uint8_t saveStateInDisplayList;
  uint8_t dirtyFormats;            // bit f: vertex format f must be re-sent
  uint32_t dirtyState;
};

// Draw calls counted by GXBegin, GXRunDisplayList and GXRuviveRunCachedDisplayList.
extern uint32_t g_drawCallCount;

// The record, reached through one global pointer (it points at the static record from the start,
// so calls before GXInitialize are harmless).
extern ApiState* g_api;
inline ApiState& api_state() { return *g_api; }

// Sends the dirty state in the fixed order (texcoord scales, indirect mask, generation mode,
// vertex descriptor, vertex formats) and clears dirtyState.
void flush_dirty_state();
inline void flush_if_dirty() {
  if (g_api->dirtyState != 0) flush_dirty_state();
}

void update_texcoord_scales();
void update_indirect_mask();
void write_gen_mode();
void write_vertex_descriptor();
void write_vertex_formats();
void set_texcoord_size(uint32_t map, uint32_t texcoord);
// Matrix index word A (attributes 0-4: CP 0x30, XF 0x1018) or B (CP 0x40, XF 0x1019).
void write_matrix_index(uint32_t attribute);
// Re-sends the indirect mask word from its shadow.
void resend_indirect_mask();

// False, with an error logged, when an index that selects one of `limit` array entries is out of range.
bool index_in_range(const char* call, const char* what, uint32_t value, uint32_t limit);

// Replaces the bits of `mask` in `word` with `value` (already shifted into place).
constexpr uint32_t set_bits(uint32_t word, uint32_t mask, uint32_t value) { return (word & ~mask) | (value & mask); }

}  // namespace ruvive::gx
