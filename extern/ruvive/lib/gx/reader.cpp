#include "gx/reader.hpp"

#include <fmt/format.h>

#include "gx/command_processor.hpp"
#include "log.hpp"

namespace ruvive {

void Reader::overrun(uint32_t need) const {
  constexpr LogModule kLog{"ruvive::reader"};
  gx::command_processor::malformed_stream(
      kLog, fmt::format("Reader overrun: need {} bytes at offset {}, have {}", need, pos, size - pos));
}

}  // namespace ruvive
