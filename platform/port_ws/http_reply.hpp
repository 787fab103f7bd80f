#pragma once
// The HTTP/1.1 reply parser of the port's GET: status line, the Transfer-Encoding verdict and
// the de-chunked body, from the whole reply as read until the server closed.
#include <cstdint>
#include <string>
#include <string_view>

namespace PortWs {

// True with status and body for a well-formed reply; false with `error` set to one of
// "truncated HTTP response", "malformed HTTP status line", "malformed chunk size",
// "truncated chunked body", "HTTP response too large".
bool ParseHttpReply(std::string_view reply, std::uint64_t maxBody, std::uint32_t& status,
                    std::string& body, std::string& error);

// The Host header value: brackets around an IPv6 literal, ":port" unless it is the scheme's.
std::string HostHeaderValue(std::string_view host, std::uint16_t port, bool secure);

}  // namespace PortWs
