// The GX command stream: one byte format for the FIFO and for display lists, written by the GX API
// (gx_writer.hpp) and read back by the command processor.
//
// A stream is a sequence of commands without length fields or alignment; each starts with one
// command byte. Multi-byte operands are big-endian (16/32-bit integers, the bits of 32-bit floats
// and 64-bit host addresses), except the index list of GX_RUVIVE_DRAW_INDEXED, which travels in
// host byte order, and the raw bytes of strings (a u16 length, then the bytes).
#pragma once

#include <cstdint>
#include <vector>

#include "gx/gx_types.hpp"

namespace ruvive::gx {

// Command bytes. Bits 3-7 choose the command; for everything but draws the low three bits are
// ignored (0x62-0x67 act as 0x61 and so on).
enum GXCommand : uint8_t {
  GX_CMD_NOP = 0x00,          // none; 1 byte
  GX_CMD_LOAD_CP_REG = 0x08,  // register (8), value (32); 6 bytes
  GX_CMD_LOAD_XF_REG = 0x10,  // header (32): (count - 1) << 16 | address; count values (32)
  GX_CMD_LOAD_INDX_A = 0x20,  // index (16), (count - 1) << 12 | address (16); position matrix array
  GX_CMD_LOAD_INDX_B = 0x28,  // the same; normal matrix array
  GX_CMD_LOAD_INDX_C = 0x30,  // the same; texture matrix array
  GX_CMD_LOAD_INDX_D = 0x38,  // the same; light array
  GX_CMD_CALL_DL = 0x40,      // address (32), size (32); never executed
  GX_CMD_INVL_VC = 0x48,      // none; 1 byte
  GX_CMD_RUVIVE = 0x50,       // subcommand (16), payload
  GX_CMD_LOAD_BP_REG = 0x61,  // register word (32): id in bits 24-31, value in bits 0-23
};

constexpr uint8_t GX_OPCODE_MASK = 0xF8;
constexpr uint8_t GX_FORMAT_MASK = 0x07;

// Draw commands: a primitive (GXPrimitive, gx_types.hpp) | vertex format (0-7), then the vertex
// count (16) and the vertices. GX_AUTO primitives travel as GX_RUVIVE_DRAW_SIZED.

// Port subcommands after the escape byte GX_CMD_RUVIVE. Payload notation: f a 32-bit float,
// w a 32-bit integer, s a signed 32-bit integer, a a 64-bit host address, "data vector" the
// address of a heap DataVector that the processor takes over.
enum GXRuviveCommand : uint16_t {
  GX_RUVIVE_SET_VIEWPORT = 0x0001,                // 6 f: left, top, width, height, near, far
  GX_RUVIVE_SET_SCISSOR = 0x0002,                 // 4 w: left, top, width, height
  GX_RUVIVE_LOAD_PROJECTION = 0x0003,             // 16 f: 4x4 row-major
  GX_RUVIVE_LOAD_ARRAYBASE = 0x0010,              // ..0x001F: a base, w size, u8 little-endian; attr = id - 7
  GX_RUVIVE_LOAD_ARRAYBASE_LAST = 0x001F,
  GX_RUVIVE_PUSH_DEBUG_GROUP = 0x0020,            // string
  GX_RUVIVE_POP_DEBUG_GROUP = 0x0021,             // none
  GX_RUVIVE_INSERT_DEBUG_MARKER = 0x0022,         // string
  GX_RUVIVE_DRAW_SYNC = 0x0023,                   // u16 token
  GX_RUVIVE_LOAD_TEXTURE = 0x0030,                // u8 map, a image, a user data, w width, w height,
                                                  // w format, w palette, u8 mipmap, w id, w change count
  GX_RUVIVE_LOAD_TLUT = 0x0031,                   // u8 slot, a data, w format, u16 entries, w id, w change count
  GX_RUVIVE_RELEASE_TEXTURE = 0x0032,             // w id
  GX_RUVIVE_RELEASE_TLUT = 0x0033,                // w id
  GX_RUVIVE_INVALIDATE_TEX_DATA = 0x0034,         // a address
  GX_RUVIVE_COPY_SOURCE = 0x0035,                 // 4 s: left, top, width, height
  GX_RUVIVE_COPY_TARGET = 0x0036,                 // w width, w height, w format, u8 mipmap
  GX_RUVIVE_COPY_DESTINATION = 0x0037,            // a address, u8 PBR material kind of the API
  GX_RUVIVE_DEPTH_PEEK = 0x0038,                  // none
  GX_RUVIVE_BEGIN_OFFSCREEN = 0x0039,             // w width, w height
  GX_RUVIVE_END_OFFSCREEN = 0x003A,               // none
  GX_RUVIVE_SCAN_PEEK = 0x003B,                   // 4 w: x, y, width, height; 4 a
  GX_RUVIVE_EFB_READBACK = 0x003C,                // a source, a destination, w size, w ignored
  GX_RUVIVE_MARK_PASS = 0x003D,                   // none
  GX_RUVIVE_SCAN_PEEK_EX = 0x003E,                // as SCAN_PEEK, then w flags, w ignored
  GX_RUVIVE_DRAW_SIZED = 0x0040,                  // u8 primitive | format, w byte size, vertex bytes
  GX_RUVIVE_DRAW_INDEXED = 0x0041,                // u8 0x90 | format, u16 vertex count, w index count,
                                                  // u16 indices in host order, vertices
  GX_RUVIVE_SET_ARRAY_BASE_INDEX = 0x0042,        // u8 slot (attribute 9 + low 4 bits), w base index
  GX_RUVIVE_SET_PBR = 0x0043,                     // u8 mode
  GX_RUVIVE_CAPTURE_PBR_MAP_FACE = 0x0044,        // u8 face
  GX_RUVIVE_SET_PBR_PROBE = 0x0045,               // 12 f
  GX_RUVIVE_SET_PBR_MATERIAL = 0x0046,            // 24 f
  GX_RUVIVE_UPLOAD_PBR_ROOM_MAP = 0x0047,         // 3 w, data vector
  GX_RUVIVE_RELEASE_PBR_ROOM_MAP = 0x0048,        // w id
  GX_RUVIVE_SET_PBR_ENV_MAP = 0x0049,             // w id, 4 f
  GX_RUVIVE_SET_PBR_AMBIENT = 0x004A,             // 24 f
  GX_RUVIVE_UPLOAD_PBR_VOLUME = 0x004B,           // 4 w, data vector
  GX_RUVIVE_RELEASE_PBR_VOLUME = 0x004C,          // w id
  GX_RUVIVE_SET_PBR_VOLUME = 0x004D,              // w id, 24 f
  GX_RUVIVE_SET_PBR_TONE = 0x004E,                // 12 f
  GX_RUVIVE_SET_SHADER_VARIANT = 0x004F,          // u8 value
  GX_RUVIVE_SET_DRAW_IDENTITY = 0x0050,           // w model id, s index, w material
  GX_RUVIVE_SET_PBR_LIGHT_SKIP_COUNT = 0x0051,    // w value (low byte used)
  GX_RUVIVE_SUBMIT_HDR_POST = 0x0052,             // 49 w
  GX_RUVIVE_SET_PBR_LIGHT_SCALE = 0x0053,         // 3 f, w flag
  GX_RUVIVE_SET_PBR_BRDF_TABLE = 0x0054,          // data vector
  GX_RUVIVE_SET_PASS_KIND = 0x0055,               // u8 kind
  GX_RUVIVE_SET_PBR_LIGHT_HDR = 0x0056,           // w light mask, 8 f, w mode
  GX_RUVIVE_SET_PBR_LIGHT_SKIP_FACTORS = 0x0057,  // 3 f
  GX_RUVIVE_SET_PBR_BACKLIGHTS = 0x0058,          // 11 f
  GX_RUVIVE_SET_VOLUMETRIC_FOG = 0x0059,          // 360 w
  GX_RUVIVE_DISABLE_VOLUMETRIC_FOG = 0x005A,      // none
  GX_RUVIVE_SET_DRAW_LABEL = 0x005B,              // w label
  GX_RUVIVE_PORT_DRAW_ID_MODE = 0x005C,           // u8 mode
  GX_RUVIVE_SET_PBR_SHIELD = 0x005D,              // 32 f
  GX_RUVIVE_SET_SHADOW_MODE = 0x005E,             // u8 mode
  GX_RUVIVE_SET_SHADOW_SETUP = 0x005F,            // 12 w, 13 f
  GX_RUVIVE_RESIDENT_RETAIN_DL = 0x0060,          // a list, data vector (kept by the processor),
                                                  // u8 1 when the kit recorded the list itself
  GX_RUVIVE_RESIDENT_RELEASE_DL = 0x0061,         // a list
  GX_RUVIVE_RESIDENT_CALL_DL = 0x0062,            // a list, w size
  GX_RUVIVE_REQUEST_SHADOW_MAP = 0x0063,          // none
  GX_RUVIVE_UPLOAD_PBR_LIGHTMAP = 0x0064,         // 5 w, data vector
  GX_RUVIVE_RELEASE_PBR_LIGHTMAP = 0x0065,        // w id
  GX_RUVIVE_SET_PBR_LIGHTMAP = 0x0066,            // w id, 4 f, 9 f
  GX_RUVIVE_SET_PBR_LIGHTMAP_TEXCOORD = 0x0067,   // u8 attribute
  GX_RUVIVE_SET_HUD_DYIN = 0x0068,                // u8 flag, 2 f
  GX_RUVIVE_SET_PBR_ROOM_LIGHTS = 0x0069,         // w count n, 16 x n f
  GX_RUVIVE_PORT_PARTICLE_FOG = 0x006A,           // u8 value
  GX_RUVIVE_SUBMIT_XRAY_POST = 0x006B,            // 48 w
  GX_RUVIVE_SUBMIT_THERMAL_POST = 0x006C,         // 20 w
  GX_RUVIVE_SET_PBR_MODEL = 0x006D,               // 9 f
  GX_RUVIVE_PORT_SCENE_HDR = 0x006E,              // u8 value
  GX_RUVIVE_PORT_COPY_SCENE = 0x006F,             // u8 value
  GX_RUVIVE_SET_SHADOW_CASTERS = 0x0070,          // u8 op; ops 1, 2: u8 layer, 64 f
  GX_RUVIVE_SET_CLIP_PLANE = 0x0071,              // u8 enable, 4 f
  GX_RUVIVE_SET_SHELL = 0x0072,                   // u8 mode; modes 1, 2: 24 f
  GX_RUVIVE_SET_PBR_THERMAL = 0x0073,             // 3 f, w flag
  GX_RUVIVE_RUN_DISPLAY_LIST = 0x0074,            // w size, then the list's bytes (game data: the
                                                  // processor refuses address-carrying commands in it)
  GX_RUVIVE_RUN_RECORDED_LIST = 0x0075,           // w size, then the bytes of a list the kit recorded
                                                  // itself (run in full; refused inside game data)
  GX_RUVIVE_SET_VIEW_PARAMS = 0x1000,             // 5 f
  GX_RUVIVE_DRAW_TAG = 0xF000,                    // u8 tag
  GX_RUVIVE_SET_DRAW_VEC3 = 0xF001,               // 3 f
  GX_RUVIVE_SET_DRAW_INDICES = 0xF002,            // 2 u8 (0xFF none)
  GX_RUVIVE_SET_DRAW_FLAG = 0xF003,               // u8 flag
  GX_RUVIVE_CACHED_CALL_DL = 0xF004,              // w key, a list, w size
  GX_RUVIVE_CACHED_FORGET = 0xF005,               // w key
  GX_RUVIVE_SET_DRAW_BLOCK = 0xF006,              // 8 f
};

// The heap byte vector whose address a data-vector operand carries. The writer allocates it with
// new; the processor takes it over and deletes it after the subcommand (or keeps it, for
// GX_RUVIVE_RESIDENT_RETAIN_DL).
using DataVector = std::vector<uint8_t>;
void free_data_vector(DataVector* vector);

// Register ids and addresses the API writes (BP ids are the top byte of a BP word).
namespace reg {
// BP
constexpr uint8_t BP_GEN_MODE = 0x00;
constexpr uint8_t BP_IND_MASK = 0x0F;
constexpr uint8_t BP_TEV_INDIRECT = 0x10;  // + TEV stage
constexpr uint8_t BP_SCISSOR_TL = 0x20;
constexpr uint8_t BP_SCISSOR_BR = 0x21;
constexpr uint8_t BP_LINE_PT_SIZE = 0x22;
constexpr uint8_t BP_IND_SCALE0 = 0x25;
constexpr uint8_t BP_IND_SCALE1 = 0x26;
constexpr uint8_t BP_IND_REFS = 0x27;
constexpr uint8_t BP_TEV_ORDER = 0x28;  // + stage pair
constexpr uint8_t BP_TEXCOORD_SCALE = 0x30;   // + 2 x texcoord (T: + 1)
constexpr uint8_t BP_DEPTH_MODE = 0x40;
constexpr uint8_t BP_BLEND_MODE = 0x41;
constexpr uint8_t BP_CONST_ALPHA = 0x42;
constexpr uint8_t BP_PE_CONTROL = 0x43;
constexpr uint8_t BP_FIELD_MASK = 0x44;
constexpr uint8_t BP_DRAW_DONE = 0x45;
constexpr uint8_t BP_CLEAR_AR = 0x4F;
constexpr uint8_t BP_CLEAR_GB = 0x50;
constexpr uint8_t BP_CLEAR_Z = 0x51;
constexpr uint8_t BP_COPY_CONTROL = 0x52;
constexpr uint8_t BP_SCISSOR_OFFSET = 0x59;
constexpr uint8_t BP_LOAD_TLUT0 = 0x64;
constexpr uint8_t BP_LOAD_TLUT1 = 0x65;
constexpr uint8_t BP_FIELD_MODE = 0x68;
constexpr uint8_t BP_TEV_COLOR = 0xE0;  // + 2 x register (high half: + 1)
constexpr uint8_t BP_FOG_RANGE = 0xE8;  // 0xE9-0xED: coefficients
constexpr uint8_t BP_FOG_A = 0xEE;
constexpr uint8_t BP_FOG_B_MAGNITUDE = 0xEF;
constexpr uint8_t BP_FOG_B_SHIFT = 0xF0;
constexpr uint8_t BP_FOG_TYPE_C = 0xF1;
constexpr uint8_t BP_FOG_COLOR = 0xF2;
constexpr uint8_t BP_ALPHA_COMPARE = 0xF3;
constexpr uint8_t BP_TEV_KONST_SEL = 0xF6;  // + stage pair
constexpr uint8_t BP_TEV_COLOR_ENV = 0xC0;  // + 2 x stage (alpha: + 1)
constexpr uint8_t BP_WRITE_MASK = 0xFE;
// CP
constexpr uint8_t CP_MATRIX_INDEX_A = 0x30;
constexpr uint8_t CP_MATRIX_INDEX_B = 0x40;
constexpr uint8_t CP_VCD_LO = 0x50;
constexpr uint8_t CP_VCD_HI = 0x60;
constexpr uint8_t CP_VTX_FMT_A = 0x70;  // + format
constexpr uint8_t CP_VTX_FMT_B = 0x80;
constexpr uint8_t CP_VTX_FMT_C = 0x90;
constexpr uint8_t CP_ARRAY_BASE = 0xA0;    // + slot; refused by the processor
constexpr uint8_t CP_ARRAY_STRIDE = 0xB0;  // + slot
// XF registers
constexpr uint16_t XF_CLIP_DISABLE = 0x1005;
constexpr uint16_t XF_VERTEX_COUNTS = 0x1008;
constexpr uint16_t XF_NUM_COLORS = 0x1009;
constexpr uint16_t XF_AMBIENT0 = 0x100A;
constexpr uint16_t XF_MATERIAL0 = 0x100C;
constexpr uint16_t XF_COLOR0_CONTROL = 0x100E;
constexpr uint16_t XF_MATRIX_INDEX_A = 0x1018;
constexpr uint16_t XF_MATRIX_INDEX_B = 0x1019;
constexpr uint16_t XF_VIEWPORT = 0x101A;    // 6 words
constexpr uint16_t XF_PROJECTION = 0x1020;  // 7 words
constexpr uint16_t XF_NUM_TEXGENS = 0x103F;
constexpr uint16_t XF_TEXGEN = 0x1040;      // + generator
constexpr uint16_t XF_POST_TEXGEN = 0x1050; // + generator
// XF memory
constexpr uint16_t XF_NORMAL_MATRICES = 0x400;
constexpr uint16_t XF_POST_MATRICES = 0x500;
constexpr uint16_t XF_LIGHTS = 0x600;  // + 16 x light
}  // namespace reg

}  // namespace ruvive::gx
