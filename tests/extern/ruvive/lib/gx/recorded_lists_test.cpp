// Display lists the kit records itself run in full, binds and addresses included, whether run
// inline or kept resident; the same bytes handed over as game data are refused and logged.
#include <gtest/gtest.h>

#include "gx/copy_textures.hpp"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "gfx/resident_store.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "processor_test_util.hpp"

namespace {

using namespace gxtest;
namespace cp = ruvive::gx::command_processor;
namespace gfx = ruvive::gfx;

class RecordedLists : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    fresh();
  }
  // A fresh processor and API with every default sent and processed.
  void fresh() {
    ruvive::gx::reset_command_processor();
    initialize_gx();
    start_test_frame();
  }
  // Records through the API into `buffer`; the list's size.
  static uint32_t record(uint8_t* buffer, uint32_t capacity, const std::function<void()>& calls) {
    GXOpenDisplayList(buffer, capacity);
    calls();
    return GXCloseDisplayList();
  }
};

alignas(32) uint8_t g_texels[64 * 64 * 4];
alignas(32) uint8_t g_palette[32];
alignas(32) uint8_t g_positions[12 * 16];
alignas(32) uint8_t g_readback[256];
alignas(32) uint8_t g_scan[4][64];

GXTextureObject g_texture;
GXPaletteObject g_paletteObject;

// One address-carrying command, recorded through the API, and the decoded state it leaves.
struct Row {
  const char* name;
  std::function<void()> calls;
  std::function<void()> prepare;  // processor state the command needs, set before a run
  std::function<bool()> landed;
};

std::vector<Row> rows() {
  return {
      {"texture bind",
       [] {
         GXInitTextureObject(&g_texture, g_texels, 64, 64, 6, 0, 0, false);
         GXBindTextureObject(&g_texture, 0);
         GXSetLineWidthAndOffset(12, 0);
       },
       [] {},
       [] {
         return ps().textureMaps[0].imageData == reinterpret_cast<uintptr_t>(g_texels) && ps().textureMaps[0].width == 64 &&
                ps().lineWidth == 12;
       }},
      {"palette bind",
       [] {
         GXInitPaletteObject(&g_paletteObject, g_palette, 1, 16);
         GXBindPaletteObject(&g_paletteObject, 3);
       },
       [] {}, [] { return ps().tluts[3].data == reinterpret_cast<uintptr_t>(g_palette) && ps().tluts[3].entryCount == 16; }},
      {"array base", [] { GXSetAttributeArray(GX_VA_POS, g_positions, sizeof g_positions, 12, false); }, [] {},
       [] {
         return ps().arrays[GX_VA_POS].data == reinterpret_cast<uintptr_t>(g_positions) &&
                ps().arrays[GX_VA_POS].size == sizeof g_positions && ps().arrays[GX_VA_POS].stride == 12;
       }},
      {"copy read-back", [] { GXRuviveRequestCopyReadback(g_texels, g_readback, sizeof g_readback); },
       [] {
         ps().copyFormat = 4;
         ps().copyWidth = 8;
         ps().copyHeight = 8;
       },
       [] {
         const auto r = recorded_readbacks();
         return r.size() == 1 && r[0].destination == reinterpret_cast<uintptr_t>(g_readback) && r[0].capacity == sizeof g_readback;
       }},
      {"scan peek", [] { GXRuviveRequestScanPeek(0, 0, 8, 8, g_scan[0], g_scan[1], g_scan[2], g_scan[3]); }, [] {},
       [] {
         const auto q = recorded_scan_peeks();
         return q.size() == 1 && q[0].result == reinterpret_cast<uintptr_t>(g_scan[3]);
       }},
  };
}

TEST_F(RecordedLists, AddressCarryingCommandsRunFromKitListsAndAreRefusedFromGameData) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    alignas(32) static uint8_t list[512];
    alignas(32) static uint8_t raw[512];
    fresh();
    const uint32_t size = record(list, sizeof list, row.calls);
    ASSERT_GT(size, 0u);
    EXPECT_FALSE(row.landed());  // recording only

    // Run inline: the kit's own list runs in full.
    row.prepare();
    GXRunDisplayList(list, size);
    flush();
    EXPECT_TRUE(row.landed());

    // Kept resident: the processor runs its copy, which keeps the kit's trust.
    fresh();
    row.prepare();
    GXRuviveRetainDisplayList(list, size);
    GXRunDisplayList(list, size);
    flush();
    EXPECT_TRUE(row.landed());
    GXRuviveReleaseDisplayList(list);
    flush();

    // Copied into another list being recorded: still the kit's own.
    alignas(32) static uint8_t outer[1024];
    fresh();
    const uint32_t outerSize = record(outer, sizeof outer, [&] { GXRunDisplayList(list, size); });
    row.prepare();
    GXRunDisplayList(outer, outerSize);
    flush();
    EXPECT_TRUE(row.landed());

    // The same bytes from anywhere else are game data: inline, resident or inside a recording.
    std::memcpy(raw, list, size);
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE(how);
      fresh();
      cp::report_refused_lists(true);
      kit_test::LogRecorder log;
      row.prepare();
      if (how == 0) {
        GXRunDisplayList(raw, size);
      } else if (how == 1) {
        GXRuviveRetainDisplayList(raw, size);
        GXRunDisplayList(raw, size);
        GXRuviveReleaseDisplayList(raw);
      } else {
        const uint32_t wrapped = record(outer, sizeof outer, [&] { GXRunDisplayList(raw, size); });
        GXRunDisplayList(outer, wrapped);
      }
      flush();
      EXPECT_FALSE(row.landed());
      EXPECT_TRUE(log.contains_prefix("display list refused: subcommand "));
    }
  }
}

TEST_F(RecordedLists, AChangedKitListIsGameData) {
  alignas(32) static uint8_t list[256];
  auto bind = [] {
    GXInitTextureObject(&g_texture, g_texels, 64, 64, 6, 0, 0, false);
    GXBindTextureObject(&g_texture, 1);
  };
  const uint32_t size = record(list, sizeof list, bind);
  ASSERT_EQ(list[size - 1], 0x00);  // padding
  list[size - 1] = 0x01;            // still a no-op, but not the bytes the kit recorded
  GXRunDisplayList(list, size);
  flush();
  EXPECT_EQ(ps().textureMaps[1].imageData, 0u);
  // Recorded again, the buffer holds the kit's list once more.
  EXPECT_EQ(record(list, sizeof list, bind), size);
  GXRunDisplayList(list, size);
  flush();
  EXPECT_EQ(ps().textureMaps[1].imageData, reinterpret_cast<uintptr_t>(g_texels));
}

TEST_F(RecordedLists, ResidentCallsRunTheCopyKeptAtRetain) {
  auto list = std::make_unique<uint8_t[]>(64);
  const Bytes width4 = Stream().bp(0x22, 4);
  std::memset(list.get(), 0, 64);
  std::memcpy(list.get(), width4.data(), width4.size());
  GXRuviveRetainDisplayList(list.get(), 64);
  list[4] = 9;  // the caller's buffer now sets width 9
  GXRunDisplayList(list.get(), 64);
  flush();
  EXPECT_EQ(ps().lineWidth, 4);
  // Freed by its owner: the call still runs the copy and never reads the freed memory.
  const void* address = list.get();
  list.reset();
  GXSetLineWidthAndOffset(7, 0);
  GXRunDisplayList(address, 64);
  flush();
  EXPECT_EQ(ps().lineWidth, 4);
  GXRuviveReleaseDisplayList(address);
  flush();
}

TEST_F(RecordedLists, ResidentCallsOfUnknownOrShortListsAreErrors) {
  static uint8_t list[64];
  kit_test::LogRecorder log;
  const Bytes unknown = Stream().port(0x0062).ptr(list).u32(64);
  run(unknown);
  EXPECT_TRUE(log.contains_prefix("GX_RUVIVE_RESIDENT_CALL_DL: "));
  GXRuviveRetainDisplayList(list, 32);
  flush();
  log.lines.clear();
  run(unknown);  // retained with 32 bytes, called with 64
  EXPECT_TRUE(log.contains_prefix("GX_RUVIVE_RESIDENT_CALL_DL: "));
  GXRuviveReleaseDisplayList(list);
  flush();
}

TEST_F(RecordedLists, ReleaseWhileRecordingIsRefusedLikeRetain) {
  static uint8_t list[64] = {0x61, 0x22, 0, 0, 3};
  GXRuviveRetainDisplayList(list, 64);
  flush();
  kit_test::LogRecorder log;
  alignas(32) static uint8_t recording[64];
  GXOpenDisplayList(recording, sizeof recording);
  GXRuviveReleaseDisplayList(list);
  GXRuviveRetainDisplayList(list, 32);
  EXPECT_EQ(GXCloseDisplayList(), 0u);  // nothing recorded
  EXPECT_TRUE(log.contains(ruvive::kLogError, "GXRuviveReleaseDisplayList: cannot be recorded into a display list; ignored"));
  EXPECT_TRUE(log.contains(ruvive::kLogError, "GXRuviveRetainDisplayList: cannot be recorded into a display list; ignored"));
  // The entry is still known on both sides.
  GXRunDisplayList(list, 64);
  flush();
  EXPECT_EQ(ps().lineWidth, 3);
  GXRuviveReleaseDisplayList(list);
  flush();
  EXPECT_EQ(ruvive::gfx::find_resident(reinterpret_cast<uintptr_t>(list)), nullptr);
}

// Every refusal is counted: the first at once, later ones within a second in the next report.
TEST_F(RecordedLists, EveryRefusalIsLoggedOrCounted) {
  const uint64_t invalidations = ruvive::gx::texture_data_invalidations();
  const Bytes bind = Stream().port(0x0034).u64(0x1000);
  const Bytes framed = Stream().port(0x0074).u32(uint32_t(bind.size())).raw(bind.data(), bind.size());
  cp::report_refused_lists(true);
  kit_test::LogRecorder log;
  for (int i = 0; i < 3; ++i) run(framed);
  cp::report_refused_lists();  // within the second: nothing yet
  cp::report_refused_lists(true);
  uint64_t counted = 0;
  int lines = 0;
  for (const auto& l : log.lines) {
    unsigned long long before = 0, all = 0, more = 0;
    if (std::sscanf(l.text.c_str(), "display list refused: subcommand 0034 carries a host address; the rest of the "
                                    "list is skipped (%llu refused before it since the last report, %llu in all)",
                    &before, &all) == 2) {
      counted += 1 + before;
      ++lines;
    } else if (std::sscanf(l.text.c_str(), "display lists refused: %llu more since the last report (%llu in all)", &more,
                           &all) == 2) {
      counted += more;
      ++lines;
    }
  }
  EXPECT_EQ(counted, 3u);
  EXPECT_EQ(lines, 2);  // the first refusal, then the count of the other two
  EXPECT_EQ(ruvive::gx::texture_data_invalidations(), invalidations);
}

}  // namespace
