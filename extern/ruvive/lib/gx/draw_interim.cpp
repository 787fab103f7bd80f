#include "gx/draw_interim.hpp"

#include <atomic>

#include "gfx/texture_services_interim.hpp"
#include "gx/command_processor.hpp"
#include "gx/vertex_size.hpp"
#include "log.hpp"

namespace ruvive::gx {

namespace {
std::atomic<uint64_t> g_steppedDraws{0};
}

void handle_draw(uint8_t, uint8_t, uint8_t format, uint16_t count, Reader& reader) {
  const uint32_t length = uint32_t{count} * vertex_size(format);
  if (reader.remaining() < length) {
    constexpr LogModule kLog{"ruvive::gx::fifo"};
    command_processor::malformed_stream(
        kLog, fmt::format("draw overruns its stream: {} vertices of format {} need {} bytes at offset {}, have {}",
                          count, format, length, reader.pos, reader.remaining()));
  }
  reader.skip(length);
  g_steppedDraws.fetch_add(1, std::memory_order_relaxed);
}

void run_cached_display_list(Reader& reader) {
  reader.read_u32();  // key
  const uint64_t address = reader.read_u64();
  const uint32_t size = reader.read_u32();
  if (address == 0) return;
  command_processor::process(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)), size,
                             StreamSource::DisplayList);
}

void forget_cached_geometry(uint32_t) {}

void call_resident_display_list(uint64_t address, uint32_t size) {
  // The copy kept at retain runs, never the caller's memory at the address.
  const resident::RetainedList list = resident::find_list(address);
  if (!list.bytes || list.bytes->size() < size) {
    constexpr LogModule kLog{"ruvive::gx::fifo"};
    kLog.error("GX_RUVIVE_RESIDENT_CALL_DL: {} is not retained with {} bytes", address, size);
    return;
  }
  command_processor::process(list.bytes->data(), size,
                             list.recorded ? StreamSource::RecordedList : StreamSource::DisplayList);
}

uint64_t stepped_draws() { return g_steppedDraws.load(std::memory_order_relaxed); }

}  // namespace ruvive::gx
