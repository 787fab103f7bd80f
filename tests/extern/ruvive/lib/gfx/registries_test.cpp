// Draw-type and encoder-task registries: handles, slot reuse with a new generation, stale and
// malformed handles.
#include <gtest/gtest.h>

#include "gfx/registries.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

void draw_a(const DrawContext&, WGPURenderPassEncoder, const void*, uint32_t, void*) {}
void task_a(const EncoderContext&, WGPUCommandEncoder, const void*, uint32_t, void*) {}
void after_a(const EncoderContext&, const void*, uint32_t, void*) {}

class Registries : public ::testing::Test {
 protected:
  void SetUp() override { clear_registries(); }
  void TearDown() override { clear_registries(); }
};

TEST_F(Registries, HandlesCarryGenerationAndIndexAndSlotsComeBackLastFreedFirst) {
  int user = 0;
  const uint64_t first = register_draw_type({"first", draw_a, &user});
  EXPECT_EQ(first, 0x100000000u);
  const uint64_t second = register_draw_type({nullptr, draw_a, nullptr});  // a null name is fine
  EXPECT_EQ(second, 0x100000001u);
  const DrawTypeLookup found = find_draw_type(first);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.draw, &draw_a);
  EXPECT_EQ(found.user, &user);

  unregister_draw_type(first);
  unregister_draw_type(second);
  EXPECT_FALSE(find_draw_type(first).found);
  unregister_draw_type(first);  // stale: changes nothing
  EXPECT_EQ(register_draw_type({"third", draw_a, nullptr}), 0x200000001u);  // last freed first
  EXPECT_EQ(register_draw_type({"fourth", draw_a, nullptr}), 0x200000000u);
  EXPECT_FALSE(find_draw_type(first).found);
}

TEST_F(Registries, BadHandlesAndNullCallbacksAreRefused) {
  testing::LogCapture log;
  EXPECT_EQ(register_draw_type({"none", nullptr, nullptr}), 0u);
  EXPECT_EQ(register_encoder_task_type({"none", nullptr, nullptr, after_a}), 0u);
  EXPECT_TRUE(log.contains("register_draw_type: draw callback is null"));
  EXPECT_TRUE(log.contains("register_encoder_task_type: callback is null"));
  const uint64_t task = register_encoder_task_type({"task", task_a, nullptr, after_a});
  for (const uint64_t bad : {uint64_t{0}, task + 1, task + (uint64_t{1} << 32), uint64_t{0x100000007}}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(find_encoder_task_type(bad).found);
  }
  const EncoderTaskTypeLookup found = find_encoder_task_type(task);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.callback, &task_a);
  EXPECT_EQ(found.afterSubmit, &after_a);
  // The two tables are apart: the same handle names no draw type.
  EXPECT_FALSE(find_draw_type(task).found);
}

TEST_F(Registries, ClearingStartsOverAtIndexZeroGenerationOne) {
  const uint64_t task = register_encoder_task_type({"task", task_a, nullptr, nullptr});
  unregister_encoder_task_type(task);
  EXPECT_EQ(register_encoder_task_type({"again", task_a, nullptr, nullptr}), 0x200000000u);
  clear_registries();
  EXPECT_EQ(register_encoder_task_type({"after", task_a, nullptr, nullptr}), 0x100000000u);
}

}  // namespace
}  // namespace ruvive::gfx
