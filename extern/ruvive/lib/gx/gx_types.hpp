// GX vocabulary: the enumerations and plain records of the console's graphics interface, with the
// console's own names and values.
#pragma once

#include <cstdint>

enum GXAttr : uint32_t {
  GX_VA_PNMTXIDX = 0,
  GX_VA_TEX0MTXIDX = 1,
  GX_VA_TEX1MTXIDX = 2,
  GX_VA_TEX2MTXIDX = 3,
  GX_VA_TEX3MTXIDX = 4,
  GX_VA_TEX4MTXIDX = 5,
  GX_VA_TEX5MTXIDX = 6,
  GX_VA_TEX6MTXIDX = 7,
  GX_VA_TEX7MTXIDX = 8,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13,
  GX_VA_TEX1 = 14,
  GX_VA_TEX2 = 15,
  GX_VA_TEX3 = 16,
  GX_VA_TEX4 = 17,
  GX_VA_TEX5 = 18,
  GX_VA_TEX6 = 19,
  GX_VA_TEX7 = 20,
  GX_POS_MTX_ARRAY = 21,
  GX_NRM_MTX_ARRAY = 22,
  GX_TEX_MTX_ARRAY = 23,
  GX_LIGHT_ARRAY = 24,
  GX_VA_NBT = 25,
  GX_VA_NULL = 255,
};

enum GXAttrType : uint32_t {
  GX_NONE = 0,
  GX_DIRECT = 1,
  GX_INDEX8 = 2,
  GX_INDEX16 = 3,
};

enum GXCompCnt : uint32_t {
  GX_POS_XY = 0,
  GX_POS_XYZ = 1,
  GX_NRM_XYZ = 0,
  GX_NRM_NBT = 1,
  GX_NRM_NBT3 = 2,
  GX_NRM_NBT5 = 3,
  GX_CLR_RGB = 0,
  GX_CLR_RGBA = 1,
  GX_TEX_S = 0,
  GX_TEX_ST = 1,
};

enum GXCompType : uint32_t {
  GX_U8 = 0,
  GX_S8 = 1,
  GX_U16 = 2,
  GX_S16 = 3,
  GX_F32 = 4,
  GX_RGB565 = 0,
  GX_RGB8 = 1,
  GX_RGBX8 = 2,
  GX_RGBA4 = 3,
  GX_RGBA6 = 4,
  GX_RGBA8 = 5,
};

enum GXChannelID : uint32_t {
  GX_COLOR0 = 0,
  GX_COLOR1 = 1,
  GX_ALPHA0 = 2,
  GX_ALPHA1 = 3,
  GX_COLOR0A0 = 4,
  GX_COLOR1A1 = 5,
  GX_COLOR_ZERO = 6,
  GX_ALPHA_BUMP = 7,
  GX_ALPHA_BUMPN = 8,
  GX_COLOR_NULL = 255,
};

enum GXPrimitive : uint8_t {
  GX_QUADS = 0x80,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0,
  GX_POINTS = 0xB8,
};

// The vertex count of a primitive whose size GXEnd fills in.
constexpr uint16_t GX_AUTO = 0xFFFF;

enum GXTexGenType : uint32_t {
  GX_TG_MTX3x4 = 0,
  GX_TG_MTX2x4 = 1,
  GX_TG_BUMP0 = 2,
  GX_TG_BUMP7 = 9,
  GX_TG_COLOR_TEXCOORD = 10,
};

enum GXTexGenSrc : uint32_t {
  GX_TG_POS = 0,
  GX_TG_NRM = 1,
  GX_TG_BINRM = 2,
  GX_TG_TANGENT = 3,
  GX_TG_TEX0 = 4,
  GX_TG_TEX7 = 11,
  GX_TG_TEXCOORD0 = 12,
  GX_TG_TEXCOORD6 = 18,
  GX_TG_COLOR0 = 19,
  GX_TG_COLOR1 = 20,
};

// Texture matrix value selecting no matrix, and post-transform matrix value selecting the identity.
constexpr uint32_t GX_IDENTITY = 60;
constexpr uint32_t GX_PTIDENTITY = 125;

constexpr uint32_t GX_TEXMAP_NULL = 0xFF;
constexpr uint32_t GX_TEXMAP_DISABLE = 0x100;
constexpr uint32_t GX_TEXCOORD_NULL = 0xFF;

struct GXColor {
  uint8_t r, g, b, a;
};

struct GXColorS10 {
  int16_t r, g, b, a;
};

// A texture as the engine describes it; filled by the GXInit/GXSet calls, read on binding.
struct GXTextureObject {
  uint32_t mode0;        // wrap, filters, LOD bias, anisotropy; register id in bits 24-31
  uint32_t mode1;        // minimum and maximum LOD (1/16 units)
  uint32_t image0;       // width - 1, height - 1, format (low 4 bits); 0xFFFFFFFF until set
  uint32_t image3;       // value bits 0; register id in bits 24-31
  void* userData;
  void* imageData;
  uint32_t width;        // 0: read from image0
  uint32_t height;       // 0: read from image0
  uint32_t format;       // 0xFFFFFFFF: read from image0
  uint32_t paletteName;
  uint32_t objectId;
  uint32_t changeCount;
  uint8_t flags;         // bit 0 mipmapped, bit 1 not colour-indexed
};

struct GXPaletteObject {
  uint32_t tlut;         // palette format in bits 10-11
  uint32_t loadTlut0;    // register id 0x64, value 0
  uint16_t entryCount;
  void* data;
  uint32_t format;
  uint32_t objectId;
  uint32_t changeCount;
};

struct GXLightObject {
  GXColor color;
  float angleAtten[3];  // a0, a1, a2
  float distAtten[3];   // k0, k1, k2
  float position[3];
  float direction[3];   // as the hardware takes it: negated, or a half-angle vector
};

// The FIFO object handle GXInitialize returns; nothing reads its contents.
struct GXFifoObject {
  uint8_t opaque[128];
};

struct GXVtxDescList {
  uint32_t attr;
  uint32_t type;
};

struct GXVtxAttrFmtList {
  uint32_t attr;
  uint32_t cnt;
  uint32_t type;
  uint8_t frac;
  uint8_t pad[3];
};
static_assert(sizeof(GXVtxAttrFmtList) == 16);
