#include "gx/draw_interim.hpp"

#include "gfx/texture_services_interim.hpp"
#include "gx/command_processor.hpp"
#include "log.hpp"

namespace ruvive::gx {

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

}  // namespace ruvive::gx
