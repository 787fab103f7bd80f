#include "gx/reader.hpp"

#include "log.hpp"

namespace ruvive {

void Reader::overrun(uint32_t need) const {
  constexpr LogModule kLog{"ruvive::reader"};
  kLog.fatal("Reader overrun: need {} bytes at offset {}, have {}", need, pos, size - pos);
}

}  // namespace ruvive
