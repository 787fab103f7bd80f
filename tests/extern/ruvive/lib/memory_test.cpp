// Emulated main-memory addresses: offsets from the block's start and back.
#include <gtest/gtest.h>

#include <cstring>

#include "gx/main_memory.hpp"
#include "kit_config.hpp"
#include "memory.hpp"

namespace ruvive {
namespace {

TEST(MainMemoryAddresses, OffsetsAndPointersConvertBothWays) {
  RuviveConfig config = kit_config();
  config.mem1Size = 1 << 20;
  set_kit_config(config);
  allocate_main_memory();
  uint8_t* base = main_memory_start();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(mem::address_of(0), base);
  EXPECT_EQ(mem::offset_of(base), 0u);
  for (const uint32_t offset : {0x28u, 0x1234u, 0xFFFFFu}) {
    EXPECT_EQ(mem::address_of(offset), base + offset);
    EXPECT_EQ(mem::offset_of(mem::address_of(offset)), offset);
    EXPECT_EQ(mem::uncached_address_of(offset), mem::address_of(offset));
    EXPECT_EQ(mem::uncached_offset_of(base + offset), offset);
  }
  store_memory_size();
  uint32_t size = 0;
  std::memcpy(&size, mem::address_of(0x28), 4);
  EXPECT_EQ(size, 1u << 20);
}

// A second start-up gets a fresh block: page-aligned and zero, even where the first block held
// data, with a size that is not a whole number of pages.
TEST(MainMemoryAddresses, EachAllocationIsPageAlignedAndZero) {
  RuviveConfig config = kit_config();
  for (const uint32_t size : {(1u << 20) + 100u, 3u << 20}) {
    config.mem1Size = size;
    set_kit_config(config);
    allocate_main_memory();
    uint8_t* base = main_memory_start();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u) << size;
    EXPECT_EQ(main_memory_end(), base + size);
    bool zero = true;
    for (uint32_t i = 0; i < size && zero; ++i) zero = base[i] == 0;
    EXPECT_TRUE(zero) << size;
    std::memset(base, 0xA5, size);
  }
}

}  // namespace
}  // namespace ruvive
