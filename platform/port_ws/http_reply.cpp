#include "platform/port_ws/http_reply.hpp"

namespace PortWs {
namespace {

std::string_view StripBlanks(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool EqualsLower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool ValueSaysChunked(std::string_view value) {
  std::size_t pos = 0;
  while (pos <= value.size()) {
    const auto comma = value.find(',', pos);
    const auto item = value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    if (EqualsLower(StripBlanks(item), "chunked")) return true;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Dechunk(std::string_view raw, std::uint64_t maxBody, std::string& body, std::string& error) {
  std::size_t offset = 0;
  for (;;) {
    const auto eol = raw.find("\r\n", offset);
    if (eol == std::string_view::npos) return error = "truncated chunked body", false;
    const std::string_view line = raw.substr(offset, eol - offset);
    if (line.empty()) return error = "malformed chunk size", false;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (char c : line) {
      const int d = HexDigit(c);
      if (d < 0) break;
      if (size > maxBody / 16) return error = "HTTP response too large", false;
      size = size * 16 + static_cast<unsigned>(d);
      ++digits;
    }
    if (digits == 0) return error = "malformed chunk size", false;
    if (size == 0) return true;
    const std::size_t data = eol + 2;
    if (raw.size() - data < size) return error = "truncated chunked body", false;
    body.append(raw.substr(data, static_cast<std::size_t>(size)));
    if (body.size() > maxBody) return error = "HTTP response too large", false;
    offset = data + static_cast<std::size_t>(size) + 2;
    if (offset > raw.size()) return error = "truncated chunked body", false;
  }
}

}  // namespace

bool ParseHttpReply(std::string_view reply, std::uint64_t maxBody, std::uint32_t& status,
                    std::string& body, std::string& error) {
  status = 0;
  body.clear();
  const auto end = reply.find("\r\n\r\n");
  if (end == std::string_view::npos) return error = "truncated HTTP response", false;
  const std::string_view head = reply.substr(0, end);
  const std::string_view raw = reply.substr(end + 4);

  if (head.size() < 12 || head.substr(0, 5) != "HTTP/") return error = "malformed HTTP status line", false;
  const auto space = head.find(' ');
  if (space == std::string_view::npos || head.size() - space - 1 < 3)
    return error = "malformed HTTP status line", false;
  std::uint32_t code = 0;
  for (int i = 1; i <= 3; ++i) {
    const char c = head[space + i];
    if (c < '0' || c > '9') return error = "malformed HTTP status line", false;
    code = code * 10 + static_cast<std::uint32_t>(c - '0');
  }

  bool chunked = false;
  auto lineStart = head.find("\r\n");
  while (lineStart != std::string_view::npos) {
    lineStart += 2;
    const auto lineEnd = head.find("\r\n", lineStart);
    const std::string_view line = head.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart);
    const auto colon = line.find(':');
    if (!line.empty() && colon != std::string_view::npos &&
        EqualsLower(StripBlanks(line.substr(0, colon)), "transfer-encoding"))
      chunked = ValueSaysChunked(StripBlanks(line.substr(colon + 1)));
    lineStart = lineEnd;
  }

  std::string out;
  if (!chunked) {
    if (raw.size() > maxBody) return error = "HTTP response too large", false;
    out.assign(raw);
  } else if (!Dechunk(raw, maxBody, out, error)) {
    return false;
  }
  status = code;
  body = std::move(out);
  return true;
}

std::string HostHeaderValue(std::string_view host, std::uint16_t port, bool secure) {
  std::string value;
  if (host.find(':') != std::string_view::npos && host.substr(0, 1) != "[") {
    value = "[";
    value += host;
    value += "]";
  } else {
    value.assign(host);
  }
  if (port != (secure ? 443 : 80)) value += ":" + std::to_string(port);
  return value;
}

}  // namespace PortWs
