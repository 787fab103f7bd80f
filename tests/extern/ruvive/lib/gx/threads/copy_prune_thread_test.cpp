// The window's resize asks for stale copy textures to be dropped from the main thread while the
// FIFO thread copies into the registry and resolves texture maps from it: the request is applied
// by the interpreter, so the registry only ever has one thread.
// Built separately so that it runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "fifo.hpp"
#include "gfx/frame_recording.hpp"
#include "gx/command_processor.hpp"
#include "gx/copy_textures.hpp"
#include "gx/gx.hpp"
#include "gx/texture_objects.hpp"

namespace {

namespace fifo = ruvive::gx::fifo;
namespace gx = ruvive::gx;

std::atomic<uint64_t> g_resolutions{0};

// Each range the processor takes: first a resolution of map 0 (as a draw would start), then the
// commands.
uint64_t resolve_then_interpret(const uint8_t* data, uint32_t size) {
  gx::ShaderUsage usage{};
  usage.sampledTextures = 1;
  gx::resolve_texture_maps(usage);
  g_resolutions.fetch_add(1, std::memory_order_relaxed);
  return gx::interpret_commands(data, size);
}

TEST(CopyPruneRequest, ResizeRequestsWhileTheProcessorCopiesAndResolves) {
  fifo::set_interpreter(&resolve_then_interpret);
  fifo::init();
  GXInitialize(nullptr, 0);
  GXFlushState();
  fifo::publish();
  ASSERT_TRUE(fifo::processor_running());
  ruvive::gfx::detail::FramePacket packet;
  ruvive::gfx::start_frame_recording(packet, 0);

  // Room for the largest copy (32 x 32 RGBA8): a map whose copy is not found loads from memory.
  alignas(32) static uint8_t destinations[4][32 * 32 * 4];
  constexpr int kRounds = 2000;
  for (int i = 0; i < kRounds; ++i) {
    void* destination = destinations[i % 4];
    const uint16_t size = uint16_t(16 + 8 * (i % 3));
    GXSetTextureCopySource(0, 0, size, size);
    GXSetTextureCopyTarget(size, size, 6, 0);
    GXCopyToTexture(destination, 0);
    GXTextureObject object;
    GXInitTextureObject(&object, destination, size, size, 6, 0, 0, false);
    GXBindTextureObject(&object, 0);
    if (i % 7 == 0) gx::request_drop_stale_copy_textures();  // the resize, on this thread
    if (i % 50 == 49) GXRuviveInvalidateTexData(destinations[(i / 50) % 4]);
    fifo::publish();
  }
  fifo::shutdown();  // drains, stops the thread and resets the processor state
  EXPECT_GT(g_resolutions.load(), 0u);
  EXPECT_EQ(gx::copy_texture_count(), 0u) << "the processor's reset empties the registry";
  ruvive::gfx::shutdown_recording();
  fifo::set_interpreter(nullptr);
}

}  // namespace
