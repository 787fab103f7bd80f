// libFuzzer target for the WebSocket frame parser. The first byte picks the deflate state; the
// rest is fed in pieces whose sizes come from the input too. Nothing may crash or hang, messages
// stay within the 16 MiB limit, and a failed parser consumes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/port_ws/ws_frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  PortWs::FrameParser parser;
  if (data[0] & 1) parser.EnableDeflate((data[0] & 2) != 0);
  const std::size_t piece = 1 + data[1] % 64;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<PortWs::Message> messages;
  for (std::size_t at = 0; at < rest.size(); at += piece) {
    const bool wasFailed = parser.failed();
    const std::size_t before = parser.buffered();
    const std::size_t got = parser.Feed(rest.substr(at, piece), messages);
    if (wasFailed && (got != 0 || parser.buffered() != before)) std::abort();
  }
  for (const PortWs::Message& m : messages) {
    if (m.payload.size() > PortWs::kMaxMessageBytes) std::abort();
    if (m.opcode >= 8 && m.payload.size() > 125) std::abort();
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/port_ws/ws_frames.cpp platform/deflate.cpp
// fuzz-libs: -lcrypto
// fuzz-max-len: 262144
