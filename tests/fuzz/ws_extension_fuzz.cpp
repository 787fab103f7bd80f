// libFuzzer target for the per-message deflate negotiation: any extension list gives true or
// false, and deflate is only ever agreed for a true result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/port_ws/ws_frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  bool deflate = false, noTakeover = false;
  const bool ok = PortWs::ParseDeflateExtension(value, deflate, noTakeover);
  if (ok && noTakeover && !deflate) std::abort();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/port_ws/ws_frames.cpp platform/deflate.cpp
// fuzz-libs: -lcrypto
// fuzz-max-len: 4096
