// libFuzzer target for the HTTP reply parser (status line, headers, chunks). The first byte picks
// the body limit; a success never returns a body above it, a failure always has a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/port_ws/http_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint64_t maxBody = static_cast<std::uint64_t>(data[0]) * 64;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  std::uint32_t status = 0;
  std::string body, error;
  if (PortWs::ParseHttpReply(reply, maxBody, status, body, error)) {
    if (body.size() > maxBody || status > 999) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/port_ws/http_reply.cpp
