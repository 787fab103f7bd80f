// Frame-buffer sizing from the start-up record, two device limits and the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gfx/frame_buffer_sizes.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

std::map<std::string, std::string> g_env;
const char* fake_env(const char* name) {
  const auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

constexpr uint64_t kBig = 2048 * kMiB;

struct SizingCase {
  const char* name;
  SizingInputs in;
  std::map<std::string, std::string> env;
  uint32_t scale;
  std::vector<uint64_t> staging;     // vertex, uniform, index, storage
  uint64_t textureStaging;
  std::vector<uint64_t> frameLimit;
  std::vector<uint64_t> device;
  std::vector<uint64_t> held;
  const char* warning;  // the one warning expected, or null for none
};

SizingInputs inputs(uint32_t scale, uint64_t ls = kBig, uint64_t lb = kBig, bool full = false) {
  SizingInputs in;
  in.frameBufferScale = scale;
  in.maxStorageBufferBindingSize = ls;
  in.maxBufferSize = lb;
  in.fullStagingBuffers = full;
  return in;
}

SizingInputs with_storage_scale(SizingInputs in, uint32_t storage) {
  in.storageScale = storage;
  return in;
}

SizingInputs held_back(SizingInputs in) {
  in.holdBackScaledLimits = 1;
  return in;
}

TEST(FrameBufferSizing, Table) {
  const uint64_t M = kMiB;
  const std::vector<uint64_t> none{0, 0, 0, 0};
  const SizingCase cases[] = {
      {"scale 0 is scale 1", inputs(0, kBig, kBig, true), {}, 1, {10 * M, 32 * M, 2 * M, 16 * M}, 24 * M,
       {10 * M, 32 * M, 2 * M, 16 * M}, {10 * M, 32 * M, 2 * M, 16 * M}, none, nullptr},
      {"scale 1 starts small", inputs(1), {}, 1, {4 * M, 8 * M, 2 * M, 8 * M}, 8 * M,
       {10 * M, 32 * M, 2 * M, 16 * M}, {4 * M, 8 * M, 2 * M, 8 * M}, none, nullptr},
      {"128/256 MiB device asked for 8 gets 7", inputs(8, 128 * M, 256 * M, true), {}, 7,
       {35 * M, 64 * M, 2 * M, 112 * M}, 24 * M, {35 * M, 64 * M, 2 * M, 112 * M},
       {35 * M, 64 * M, 2 * M, 112 * M}, none, "Frame buffer scale 8 is beyond this device, using 7"},
      {"storage start scale 0 gives 1", inputs(4, kBig, kBig, true), {{"RUVIVE_STORAGE_START_SCALE", "0"}}, 4,
       {20 * M, 64 * M, 2 * M, 16 * M}, 24 * M, {20 * M, 64 * M, 2 * M, 16 * M}, {20 * M, 64 * M, 2 * M, 16 * M},
       none, nullptr},
      {"storage start scale above the scale is cut", inputs(4, kBig, kBig, true),
       {{"RUVIVE_STORAGE_START_SCALE", "9"}}, 4, {20 * M, 64 * M, 2 * M, 64 * M}, 24 * M,
       {20 * M, 64 * M, 2 * M, 64 * M}, {20 * M, 64 * M, 2 * M, 64 * M}, none, nullptr},
      {"configured storage scale beyond the buffer limit", with_storage_scale(inputs(2, 96 * M, kBig, true), 8), {},
       2, {10 * M, 64 * M, 2 * M, 96 * M}, 24 * M, {10 * M, 64 * M, 2 * M, 96 * M}, {10 * M, 64 * M, 2 * M, 96 * M},
       none, "Frame storage scale 8 is beyond this device, using 6"},
      {"start KiB 0 without a mask", inputs(1), {{"RUVIVE_STAGING_START_KIB", "0"}}, 1, {256, 256, 256, 256}, 8 * M,
       {10 * M, 32 * M, 2 * M, 16 * M}, {256, 64 * 1024, 256, 256}, none, nullptr},
      {"start KiB 0 with mask 0x4", inputs(1), {{"RUVIVE_STAGING_START_KIB", "0"}, {"RUVIVE_STAGING_START_MASK", "0x4"}},
       1, {4 * M, 8 * M, 256, 8 * M}, 8 * M, {10 * M, 32 * M, 2 * M, 16 * M}, {4 * M, 8 * M, 256, 8 * M}, none,
       nullptr},
      {"octal mask 010 selects storage", inputs(1),
       {{"RUVIVE_STAGING_START_KIB", "64"}, {"RUVIVE_STAGING_START_MASK", "010"}}, 1, {4 * M, 8 * M, 2 * M, 64 * 1024},
       8 * M, {10 * M, 32 * M, 2 * M, 16 * M}, {4 * M, 8 * M, 2 * M, 64 * 1024}, none, nullptr},
      {"a mask that is no number selects nothing", inputs(1),
       {{"RUVIVE_STAGING_START_KIB", "64"}, {"RUVIVE_STAGING_START_MASK", "all"}}, 1, {4 * M, 8 * M, 2 * M, 8 * M},
       8 * M, {10 * M, 32 * M, 2 * M, 16 * M}, {4 * M, 8 * M, 2 * M, 8 * M}, none, nullptr},
      {"start KiB above the limit is cut to it", inputs(1), {{"RUVIVE_STAGING_START_KIB", "65536"}}, 1,
       {10 * M, 32 * M, 2 * M, 16 * M}, 8 * M, {10 * M, 32 * M, 2 * M, 16 * M}, {10 * M, 32 * M, 2 * M, 16 * M}, none,
       nullptr},
      {"hold-back keeps the base limits", held_back(inputs(2)), {{"RUVIVE_FULL_DEVICE_BUFFERS", "1"}}, 2,
       {4 * M, 8 * M, 2 * M, 8 * M}, 8 * M, {5 * M, 32 * M, 2 * M, 16 * M}, {5 * M, 32 * M, 2 * M, 16 * M},
       {10 * M, 64 * M, 2 * M, 32 * M}, nullptr},
      {"hold-back needs the configuration's 1", inputs(2), {{"RUVIVE_FULL_DEVICE_BUFFERS", "1"}}, 2,
       {4 * M, 8 * M, 2 * M, 8 * M}, 8 * M, {10 * M, 64 * M, 2 * M, 32 * M}, {10 * M, 64 * M, 2 * M, 32 * M}, none,
       nullptr},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_env = c.env;
    testing::LogCapture log;
    const FrameBufferSizes z = compute_frame_buffer_sizes(c.in, fake_env);
    EXPECT_EQ(z.scale, c.scale);
    EXPECT_EQ(std::vector<uint64_t>(z.staging, z.staging + 4), c.staging);
    EXPECT_EQ(z.textureStaging, c.textureStaging);
    EXPECT_EQ(std::vector<uint64_t>(z.frameLimit, z.frameLimit + 4), c.frameLimit);
    EXPECT_EQ(std::vector<uint64_t>(z.device, z.device + 4), c.device);
    EXPECT_EQ(std::vector<uint64_t>(z.held, z.held + 4), c.held);
    EXPECT_EQ(z.residentVertices + z.residentIndices + z.residentArrays, 0u);
    int warnings = 0;
    for (const auto& line : log.lines()) warnings += line.level == kLogWarning;
    EXPECT_EQ(warnings, c.warning != nullptr ? 1 : 0) << log.all();
    if (c.warning != nullptr) EXPECT_TRUE(log.contains(c.warning)) << log.all();
    EXPECT_TRUE(log.contains("Frame buffers: staging ")) << log.all();
  }
  g_env.clear();
}

// Resident parts: multiples of 256 that keep every byte of the buffer addressable by 32 bits.
TEST(FrameBufferSizing, ResidentBudgets) {
  struct Case {
    uint32_t mib;
    uint64_t ls, lb;
    uint64_t vertices, indices, arrays;
    uint64_t vertexLimit, storageLimit;
  };
  const uint64_t M = kMiB;
  const Case cases[] = {
      // 100 MiB: a fifth is 20 MiB; the room step raises the storage limit to 96 MiB and the
      // vertex limit to 30 MiB.
      {100, kBig, kBig, 40 * M, 20 * M, 40 * M, 30 * M, 96 * M},
      // 3 MiB: a fifth is 629,145 bytes, rounded down to 628,992; two fifths 1,258,240.
      {3, kBig, kBig, 1258240, 628992, 1258240, 30 * M, 96 * M},
      // A 12 GiB budget on a device whose buffers reach past 32 bits stops below 4 GiB.
      {12288, uint64_t{8} << 30, uint64_t{8} << 30, (0xFFFFFFFFull - 30 * M) & ~255ull, 2576980224,
       (0xFFFFFFFFull - 96 * M) & ~255ull, 30 * M, 96 * M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mib);
    g_env.clear();
    SizingInputs in = inputs(1, c.ls, c.lb);
    in.residentGeometryMiB = c.mib;
    testing::LogCapture log;
    const FrameBufferSizes z = compute_frame_buffer_sizes(in, fake_env);
    EXPECT_EQ(z.residentVertices, c.vertices);
    EXPECT_EQ(z.residentIndices, c.indices);
    EXPECT_EQ(z.residentArrays, c.arrays);
    EXPECT_EQ(z.frameLimit[0], c.vertexLimit);
    EXPECT_EQ(z.frameLimit[3], c.storageLimit);
    for (const uint64_t size : {z.residentVertices, z.residentIndices, z.residentArrays}) {
      EXPECT_EQ(size % 256, 0u);
    }
    EXPECT_LE(z.residentVertices + z.frameLimit[0], 0xFFFFFFFFull);
    EXPECT_LE(z.residentArrays + z.frameLimit[3], 0xFFFFFFFFull);
    EXPECT_TRUE(log.contains("Resident geometry: ")) << log.all();
  }
}

TEST(FrameBufferSizing, ResidentRangesPackFirstByteAndCount) {
  FrameBufferSizes& z = *frame_buffer_sizes();
  const FrameBufferSizes saved = z;
  z.residentVertices = 0x1000;
  z.residentIndices = 0x200;
  z.residentArrays = 3 * kMiB;
  EXPECT_EQ(resident_range(0), uint64_t{0x1000} << 32);
  EXPECT_EQ(resident_range(1), uint64_t{0x200} << 32);
  EXPECT_EQ(resident_range(2), uint64_t{3 * kMiB} << 32);
  EXPECT_EQ(resident_range(3), 0u);
  EXPECT_EQ(resident_geometry_mib(), 3u);
  z = saved;
}

}  // namespace
}  // namespace ruvive::gfx
