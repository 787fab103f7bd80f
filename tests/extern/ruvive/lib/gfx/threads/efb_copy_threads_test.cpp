// EFB copy read-backs delivered from another thread while the requester gives its memory back:
// once the cancel for a range returns, no delivery writes into it (run under ThreadSanitizer by
// tools/run-tsan.sh, where a late write into freed memory is reported).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "gfx/efb_copy.hpp"

namespace ruvive::gfx {
namespace {

TEST(EfbCopyReadbackThreads, NoDeliveryAfterTheRequesterCancelled) {
  std::vector<uint8_t> texels(256, 0xFF);
  const efb_copy::MappedTexels mapped{texels.data(), 256, 8, 1, false};
  std::atomic<bool> stop{false};
  // The map-callback side: completes whatever is mapping, over and over.
  std::thread callbacks([&] {
    while (!stop.load()) efb_copy::complete_for_test(WGPUMapAsyncStatus_Success, texels.data());
  });
  for (int round = 0; round < 2000; ++round) {
    struct Area {
      uint32_t sequence = 0;
      uint8_t bytes[8] = {};
    };
    auto area = std::make_unique<Area>();
    EfbReadbackRequest request{};
    request.destination = reinterpret_cast<uintptr_t>(area->bytes);
    request.sequence = reinterpret_cast<uintptr_t>(&area->sequence);
    request.capacity = 8;
    request.width = 8;
    request.height = 1;
    request.format = 1;
    efb_copy::stage_for_test(request, mapped);
    if (round % 2 == 0) std::this_thread::yield();
    efb_copy::cancel_range(area.get(), sizeof(Area));
    // Whatever was delivered before the cancel is complete: the counter is even.
    EXPECT_EQ(std::atomic_ref<uint32_t>(area->sequence).load() & 1, 0u);
    area.reset();
  }
  stop.store(true);
  callbacks.join();
  efb_copy::drop_pending();
  efb_copy::complete_for_test(WGPUMapAsyncStatus_Success, texels.data());
  EXPECT_EQ(efb_copy::busy_slots(), 0u);
}

}  // namespace
}  // namespace ruvive::gfx
