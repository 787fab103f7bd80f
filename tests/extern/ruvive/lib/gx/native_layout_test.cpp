// Native vertex input: which flat layouts the vertex stage can read from a vertex buffer (and the
// attribute list it gets), the host-order swap of a surface, and the per-format layout cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gx/native_layout.hpp"
#include "gx/shader_config.hpp"

namespace {

using ruvive::gx::native_vertex_attributes;
using ruvive::gx::ShaderAttr;
using ruvive::gx::ShaderConfig;

struct Attr {
  uint32_t attribute;
  uint8_t type;  // component type
  uint8_t count;
  uint8_t offset;
};

ShaderConfig flat_config(uint8_t stride, std::initializer_list<Attr> attrs) {
  ShaderConfig c;
  c.vertexSize = stride;
  for (const Attr& a : attrs) {
    ShaderAttr& r = c.attrs[a.attribute];
    r.attrType = 1;
    r.compType = a.type;
    r.cnt = a.count;
    r.offset = a.offset;
    r.littleEndian = 0;
  }
  return c;
}

TEST(NativeVertexLayout, PositionNormalAndCoordinatesReadAsVertexAttributes) {
  // Positions f32 x 3 at 0, a normal s16 x 3 at 12, coordinates f32 x 2 at 20, stride 28.
  const ShaderConfig c = flat_config(28, {{9, 4, 3, 0}, {10, 3, 3, 12}, {13, 4, 2, 20}});
  const auto list = native_vertex_attributes(c);
  ASSERT_EQ(list.valid, 1);
  ASSERT_EQ(list.count, 3u);
  const WGPUVertexFormat formats[3] = {WGPUVertexFormat_Float32x3, WGPUVertexFormat_Sint16x4,
                                       WGPUVertexFormat_Float32x2};
  const uint64_t offsets[3] = {0, 12, 20};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.attributes[i].format, formats[i]) << i;
    EXPECT_EQ(list.attributes[i].offset, offsets[i]) << i;
    EXPECT_EQ(list.attributes[i].shaderLocation, i) << i;
  }

  // A matrix index at byte 1 reads the whole word; an RGBA8 colour reads four normalised bytes.
  const ShaderConfig m = flat_config(20, {{0, 0, 1, 1}, {9, 4, 3, 4}, {11, 5, 4, 16}});
  const auto withIndex = native_vertex_attributes(m);
  ASSERT_EQ(withIndex.valid, 1);
  EXPECT_EQ(withIndex.attributes[0].format, WGPUVertexFormat_Uint32);
  EXPECT_EQ(withIndex.attributes[0].offset, 0u);
  EXPECT_EQ(withIndex.attributes[2].format, WGPUVertexFormat_Unorm8x4);
}

TEST(NativeVertexLayout, LayoutsTheVertexStageCannotReadStayInStorage) {
  struct Case {
    const char* name;
    ShaderConfig config;
  };
  std::vector<Case> cases;
  cases.push_back({"stride not a multiple of 4", flat_config(30, {{9, 4, 3, 0}})});
  cases.push_back({"no position", flat_config(16, {{13, 4, 2, 0}})});
  cases.push_back({"RGB565 colour", flat_config(16, {{9, 4, 3, 0}, {11, 0, 3, 12}})});
  cases.push_back({"unaligned 16-bit pair", flat_config(16, {{9, 4, 3, 0}, {13, 3, 2, 14}})});
  cases.push_back({"runs past the stride", flat_config(16, {{9, 4, 3, 0}, {13, 4, 2, 12}})});
  cases.push_back({"unknown component type", flat_config(16, {{9, 6, 3, 0}})});
  ShaderConfig nbt = flat_config(40, {{9, 4, 3, 0}, {10, 3, 3, 12}});
  nbt.attrs[10].nbt3 = 1;
  cases.push_back({"NBT3 normal", nbt});
  ShaderConfig indexed = flat_config(16, {{9, 4, 3, 0}});
  indexed.attrs[9].attrType = 2;
  cases.push_back({"indexed attribute", indexed});
  ShaderConfig lines = flat_config(12, {{9, 4, 3, 0}});
  lines.flags = 1;
  cases.push_back({"line draw", lines});
  ShaderConfig culled = flat_config(12, {{9, 4, 3, 0}});
  culled.viewFlags = ruvive::gx::kViewMapLines;
  cases.push_back({"shader culling", culled});
  ShaderConfig seventeen = flat_config(76, {{9, 4, 3, 0}});
  for (uint32_t a = 0; a <= 8; ++a) seventeen.attrs[a] = ShaderAttr{1, 1, 0, uint8_t(12 + 4 * a), 0, 0, 0, 0};
  for (uint32_t a = 13; a <= 19; ++a) seventeen.attrs[a] = ShaderAttr{1, 2, 0, uint8_t(48 + 4 * (a - 13)), 0, 0, 0, 0};
  cases.push_back({"seventeen attributes", seventeen});
  for (const Case& c : cases) EXPECT_EQ(native_vertex_attributes(c.config).valid, 0) << c.name;
}

TEST(NativeVertexLayout, SwapTurnsBigEndianValuesToHostOrder) {
  // Position f32 x 3, normal s16 x 3 (8 bytes read), RGBA8 colour, an 8-bit pair of coordinates.
  const ShaderConfig c = flat_config(28, {{9, 4, 3, 0}, {10, 3, 3, 12}, {11, 5, 4, 20}, {13, 0, 2, 24}});
  std::vector<uint8_t> records(56);
  for (size_t i = 0; i < records.size(); ++i) records[i] = uint8_t(i);
  const std::vector<uint8_t> before = records;
  ASSERT_TRUE(ruvive::gx::swap_surface_to_host_order(c, records.data(), records.size()));
  for (size_t v = 0; v < 2; ++v) {
    const uint8_t* in = before.data() + 28 * v;
    const uint8_t* out = records.data() + 28 * v;
    for (int w = 0; w < 3; ++w) {
      for (int b = 0; b < 4; ++b) EXPECT_EQ(out[4 * w + b], in[4 * w + 3 - b]) << "position " << v;
    }
    for (int h = 0; h < 3; ++h) {
      EXPECT_EQ(out[12 + 2 * h], in[13 + 2 * h]) << "normal " << v;
      EXPECT_EQ(out[13 + 2 * h], in[12 + 2 * h]) << "normal " << v;
    }
    EXPECT_EQ(out[18], in[18]) << "the fourth normal slot is not a component";
    EXPECT_EQ(std::memcmp(out + 20, in + 20, 8), 0) << "colours and bytes stay as they are";
  }

  // A little-endian array's values are already in host order.
  ShaderConfig le = c;
  le.attrs[9].littleEndian = 1;
  records = before;
  ASSERT_TRUE(ruvive::gx::swap_surface_to_host_order(le, records.data(), records.size()));
  EXPECT_EQ(std::memcmp(records.data(), before.data(), 12), 0);

  // 100 bytes are not a whole number of 24-byte records; a layout that is not native is refused.
  const ShaderConfig s24 = flat_config(24, {{9, 4, 3, 0}, {13, 4, 2, 12}});
  std::vector<uint8_t> hundred(100);
  EXPECT_FALSE(ruvive::gx::swap_surface_to_host_order(s24, hundred.data(), hundred.size()));
  EXPECT_FALSE(ruvive::gx::swap_surface_to_host_order(flat_config(30, {{9, 4, 3, 0}}), records.data(), 30));
}

}  // namespace
