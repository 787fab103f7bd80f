// Scan peeks delivered from another thread while the requester gives its arrays back: once the
// cancel for a range returns, no delivery writes into it (run under ThreadSanitizer by
// tools/run-tsan.sh, where a late write into freed memory is reported).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "gfx/scan_peek.hpp"

namespace ruvive::gfx {
namespace {

TEST(ScanPeekThreads, NoDeliveryAfterTheRequesterCancelled) {
  scan_peek::shutdown();
  std::vector<uint8_t> ids(8 * 4, 0x40), depth(8 * 4, 0);
  const scan_peek::ResolvedTexels texels{ids.data(), depth.data(), 32, 8, 1};
  std::atomic<bool> stop{false};
  // The map-callback side: completes both slots' buffers, over and over.
  std::thread callbacks([&] {
    while (!stop.load()) {
      scan_peek::complete_for_test(0, WGPUMapAsyncStatus_Success, texels);
      scan_peek::complete_for_test(1, WGPUMapAsyncStatus_Success, texels);
    }
  });
  for (int round = 0; round < 2000; ++round) {
    struct Area {
      uint32_t sequence = 0;
      uint8_t ids[8] = {};
      uint16_t high[8] = {};
      uint8_t low[8] = {};
    };
    auto area = std::make_unique<Area>();
    ScanPeekRequest request{};
    request.destinations[0] = reinterpret_cast<uintptr_t>(area->ids);
    request.destinations[1] = reinterpret_cast<uintptr_t>(area->high);
    request.destinations[2] = reinterpret_cast<uintptr_t>(area->low);
    request.result = reinterpret_cast<uintptr_t>(&area->sequence);
    request.width = 8;
    request.height = 1;
    request.flag0 = 1;
    scan_peek::stage_for_test(request, 8, 1, true);
    if (round % 2 == 0) std::this_thread::yield();
    scan_peek::cancel_range(area.get(), sizeof(Area));
    EXPECT_EQ(std::atomic_ref<uint32_t>(area->sequence).load() & 1, 0u);
    area.reset();
  }
  stop.store(true);
  callbacks.join();
  scan_peek::drop_pending();
  scan_peek::complete_for_test(0, WGPUMapAsyncStatus_Success, texels);
  scan_peek::complete_for_test(1, WGPUMapAsyncStatus_Success, texels);
  EXPECT_EQ(scan_peek::busy_slots(), 0u);
}

}  // namespace
}  // namespace ruvive::gfx
