// Vertex component sizes and counts, colour channel indices and the enum names of log messages.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "kit_config.hpp"
#include "gx/gx_component.hpp"
#include "gx/main_memory.hpp"

namespace {

using ruvive::gfx::comp_cnt_count;
using ruvive::gfx::comp_type_size;

TEST(ComponentSizes, Tables) {
  for (uint32_t attribute = 0; attribute <= 8; ++attribute) {
    EXPECT_EQ(comp_type_size(attribute, 7), 1);  // matrix indices: whatever the type
    EXPECT_EQ(comp_cnt_count(attribute, 9), 1);
  }
  const uint8_t colors[6] = {2, 3, 4, 2, 3, 4};
  for (uint32_t type = 0; type < 6; ++type) {
    EXPECT_EQ(comp_type_size(GX_VA_CLR0, type), colors[type]);
    EXPECT_EQ(comp_type_size(GX_VA_CLR1, type), colors[type]);
  }
  EXPECT_EQ(comp_cnt_count(GX_VA_CLR0, GX_CLR_RGBA), 1);
  const uint8_t sizes[5] = {1, 1, 2, 2, 4};
  for (uint32_t type = 0; type < 5; ++type) EXPECT_EQ(comp_type_size(GX_VA_TEX3, type), sizes[type]);
  EXPECT_EQ(comp_cnt_count(GX_VA_POS, GX_POS_XY), 2);
  EXPECT_EQ(comp_cnt_count(GX_VA_POS, GX_POS_XYZ), 3);
  EXPECT_EQ(comp_cnt_count(GX_VA_NRM, GX_NRM_XYZ), 3);
  EXPECT_EQ(comp_cnt_count(GX_VA_NRM, GX_NRM_NBT), 9);
  EXPECT_EQ(comp_cnt_count(GX_VA_NRM, GX_NRM_NBT3), 9);
  EXPECT_EQ(comp_cnt_count(GX_VA_NRM, GX_NRM_NBT5), 15);
  EXPECT_EQ(comp_cnt_count(GX_VA_TEX7, GX_TEX_S), 1);
  EXPECT_EQ(comp_cnt_count(GX_VA_TEX0, GX_TEX_ST), 2);
}

TEST(ComponentSizes, ChannelIndex) {
  const uint32_t expected[6] = {0, 1, 0, 1, 0, 1};
  for (uint32_t channel = 0; channel < 6; ++channel) EXPECT_EQ(ruvive::gx::channel_index(channel), expected[channel]);
}

TEST(ComponentSizes, EnumNames) {
  EXPECT_EQ(fmt::format("{}", GX_INDEX8), "GX_INDEX8");
  EXPECT_EQ(fmt::format("{}", GXAttrType(4)), "GXAttrType(4)");
  EXPECT_EQ(fmt::format("{}", GXCompCnt(1)), "GX_POS_XYZ|GX_NRM_NBT|GX_CLR_RGBA|GX_TEX_ST");
  EXPECT_EQ(fmt::format("{}", GX_NRM_NBT5), "GX_NRM_NBT5");
  EXPECT_EQ(fmt::format("{}", GXCompCnt(7)), "GXCompCnt(7)");
  EXPECT_EQ(fmt::format("{}", GX_COLOR_NULL), "GX_COLOR_NULL");
  EXPECT_EQ(fmt::format("{}", GX_ALPHA_BUMPN), "GX_ALPHA_BUMPN");
  EXPECT_EQ(fmt::format("{}", GXChannelID(9)), "GXChannelID(9)");
}

TEST(ComponentSizesDeathTest, UndefinedValuesAreFatal) {
  EXPECT_DEATH(comp_type_size(GX_VA_CLR0, 6), "\\[fatal\\] \\[ruvive::gx\\] comp_type_size: Unsupported component type 6");
  EXPECT_DEATH(comp_type_size(GX_VA_POS, 5), "comp_type_size: Unsupported component type 5");
  EXPECT_DEATH(comp_cnt_count(GX_VA_POS, 2), "comp_cnt_count: Unsupported attr/cnt 9 GX_NRM_NBT3");
  EXPECT_DEATH(comp_cnt_count(GX_VA_TEX1, 5), "comp_cnt_count: Unsupported attr/cnt 14 GXCompCnt\\(5\\)");
  EXPECT_DEATH(comp_cnt_count(21, 0), "comp_cnt_count: Unsupported attr/cnt 21");
  EXPECT_DEATH(ruvive::gx::channel_index(GX_COLOR_ZERO), "unimplemented color channel GX_COLOR_ZERO");
}

// The emulated memory sizes of the kit copy of the start-up record.
void set_memory_sizes(uint32_t mem1, uint32_t mem2) {
  ruvive::kit_config().mem1Size = mem1;
  ruvive::kit_config().mem2Size = mem2;
}

class MainMemory : public ::testing::Test {
 protected:
  void TearDown() override { set_memory_sizes(0, 0); }
};

TEST_F(MainMemory, BlockHoldsOnlyTheSizeWord) {
  set_memory_sizes(0x01800000, 0x01000000);
  ruvive::allocate_main_memory();
  ruvive::store_memory_size();
  const uint8_t* start = ruvive::main_memory_start();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 4096, 0u);
  EXPECT_EQ(ruvive::main_memory_end() - start, 25165824);
  EXPECT_EQ(ruvive::low_memory_globals(), start);
  const uint8_t word[4] = {0x00, 0x00, 0x80, 0x01};
  EXPECT_EQ(std::memcmp(start + 40, word, 4), 0);
  size_t nonZero = 0;
  for (const uint8_t* p = start; p != ruvive::main_memory_end(); ++p) nonZero += *p != 0;
  EXPECT_EQ(nonZero, 2u);
}

TEST_F(MainMemory, NoSizeNoBlock) {
  set_memory_sizes(0, 0);
  uint8_t* before = ruvive::main_memory_start();
  ruvive::allocate_main_memory();
  ruvive::store_memory_size();
  EXPECT_EQ(ruvive::main_memory_start(), before);
}

using MainMemoryDeathTest = MainMemory;

// Runs in the death test's child: 4 GiB cannot be had within a 256 MiB address space.
void allocate_with_little_address_space() {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 256u << 20;
  setrlimit(RLIMIT_AS, &limit);
  set_memory_sizes(0xFFFFFFFF, 0);
  ruvive::allocate_main_memory();
}

TEST_F(MainMemoryDeathTest, FailedAllocationIsFatal) {
  EXPECT_DEATH(allocate_with_little_address_space(),
               "allocate_main_memory: failed to allocate 4294967295 bytes of emulated main memory");
}

}  // namespace
