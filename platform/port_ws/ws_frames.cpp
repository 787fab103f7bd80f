#include "platform/port_ws/ws_frames.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace PortWs {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Strip(std::string_view s) {
  const auto b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsWindowBits(std::string_view v) {
  if (v.empty() || v.size() > 2) return false;
  unsigned n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n >= 8 && n <= 15;
}

// One ";"-separated parameter of a permessage-deflate entry.
bool AcceptParameter(std::string_view token, bool& serverNoContextTakeover) {
  token = Strip(token);
  const auto eq = token.find('=');
  const std::string name = Lower(Strip(token.substr(0, eq)));
  const bool hasValue = eq != std::string_view::npos;
  std::string_view value;
  if (hasValue) {
    value = Strip(token.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
  }
  if (name == "server_max_window_bits" || name == "client_max_window_bits")
    return hasValue && IsWindowBits(value);
  if (name == "server_no_context_takeover") {
    if (hasValue) return false;
    serverNoContextTakeover = true;
    return true;
  }
  if (name == "client_no_context_takeover") return !hasValue;
  return false;
}

void AppendBigEndian(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

bool ParseDeflateExtension(std::string_view value, bool& deflate, bool& serverNoContextTakeover) {
  deflate = false;
  serverNoContextTakeover = false;
  std::size_t pos = 0;
  while (pos <= value.size()) {
    const auto comma = value.find(',', pos);
    const std::string_view entry =
        Strip(value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    pos = comma == std::string_view::npos ? value.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (deflate) return false;  // a second extension
    std::size_t tpos = 0;
    bool first = true;
    while (tpos <= entry.size()) {
      const auto semi = entry.find(';', tpos);
      const std::string_view token =
          entry.substr(tpos, semi == std::string_view::npos ? std::string_view::npos : semi - tpos);
      tpos = semi == std::string_view::npos ? entry.size() + 1 : semi + 1;
      if (first) {
        if (Lower(Strip(token)) != "permessage-deflate") return false;
        deflate = true;
        first = false;
      } else if (!AcceptParameter(token, serverNoContextTakeover)) {
        return false;
      }
    }
  }
  return true;
}

bool RandomBytes(unsigned char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = getrandom(out + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool RandomMask(std::uint32_t& mask) {
  unsigned char b[4];
  if (!RandomBytes(b, 4)) return false;
  mask = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

std::string BuildFrame(std::uint8_t opcode, std::string_view payload, std::uint32_t mask) {
  std::string out;
  out.reserve(payload.size() + 14);
  out.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
  if (payload.size() <= 125) {
    out.push_back(static_cast<char>(0x80 | payload.size()));
  } else if (payload.size() <= 65535) {
    out.push_back(static_cast<char>(0xFE));
    AppendBigEndian(out, payload.size(), 2);
  } else {
    out.push_back(static_cast<char>(0xFF));
    AppendBigEndian(out, payload.size(), 8);
  }
  unsigned char key[4];
  for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>((mask >> (8 * i)) & 0xFF);
  out.append(reinterpret_cast<const char*>(key), 4);
  const std::size_t start = out.size();
  out.append(payload);
  for (std::size_t i = 0; i < payload.size(); ++i) out[start + i] = static_cast<char>(out[start + i] ^ key[i & 3]);
  return out;
}

void FrameParser::Reset() {
  input_.clear();
  fragment_.clear();
  fragmentOpcode_ = 0;
  fragmentInProgress_ = false;
  fragmentCompressed_ = false;
  deflateEnabled_ = false;
  failed_ = false;
  inflater_.Reset();
}

void FrameParser::EnableDeflate(bool serverNoContextTakeover) {
  deflateEnabled_ = true;
  inflater_.Reset();
  if (serverNoContextTakeover) inflater_.SetContextTakeover(false);
}

bool FrameParser::Deliver(std::uint8_t opcode, std::string payload, bool compressed,
                          std::vector<Message>& messages) {
  if (compressed) {
    std::string inflated;
    if (!inflater_.InflateMessage(payload, inflated, kMaxMessageBytes)) return false;
    payload = std::move(inflated);
  }
  messages.push_back(Message{opcode, std::move(payload)});
  return true;
}

std::size_t FrameParser::Feed(std::string_view bytes, std::vector<Message>& messages) {
  if (failed_) return 0;
  input_.append(bytes);
  const std::size_t before = messages.size();
  std::size_t pos = 0;
  while (input_.size() - pos >= 2) {
    const auto* in = reinterpret_cast<const unsigned char*>(input_.data());
    const std::size_t avail = input_.size() - pos;
    const unsigned char b0 = in[pos], b1 = in[pos + 1];
    const bool fin = b0 & 0x80, rsv1 = b0 & 0x40;
    const std::uint8_t opcode = b0 & 0x0F;
    const bool masked = b1 & 0x80;
    const unsigned len7 = b1 & 0x7F;
    if (b0 & 0x30) { failed_ = true; break; }
    if (rsv1 && !(deflateEnabled_ && (opcode == 1 || opcode == 2))) { failed_ = true; break; }
    if ((opcode >= 3 && opcode <= 7) || opcode >= 11) { failed_ = true; break; }
    const bool control = opcode >= 8;
    if (control && (!fin || len7 > 125)) { failed_ = true; break; }
    std::size_t header = 2;
    std::uint64_t length = len7;
    if (len7 == 126) {
      if (avail < 4) break;
      length = static_cast<std::uint64_t>(in[pos + 2]) << 8 | in[pos + 3];
      if (length < 126) { failed_ = true; break; }
      header = 4;
    } else if (len7 == 127) {
      if (avail < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = length << 8 | in[pos + 2 + i];
      if ((length >> 63) || length < 65536) { failed_ = true; break; }
      header = 10;
    }
    if (length > kMaxMessageBytes) { failed_ = true; break; }
    const std::size_t keyAt = header;
    if (masked) header += 4;
    if (avail < header || avail - header < length) {
      // A large frame arrives in many pieces: make room for all of it once, so the buffer is not
      // copied again at every doubling.
      if (pos == 0 && input_.capacity() < header + length) input_.reserve(header + static_cast<std::size_t>(length));
      break;
    }
    if ((opcode == 1 || opcode == 2) && fragmentInProgress_) { failed_ = true; break; }
    if (opcode == 0 && (!fragmentInProgress_ || fragment_.size() + length > kMaxMessageBytes)) {
      failed_ = true;
      break;
    }
    unsigned char key[4] = {0, 0, 0, 0};
    if (masked) std::memcpy(key, in + pos + keyAt, 4);
    std::string payload;
    if (pos == 0 && header + length == input_.size() && length > 65536) {
      // The frame is all that is buffered: its buffer becomes the payload, without a second copy.
      payload = std::move(input_);
      payload.erase(0, header);
      input_.clear();
    } else {
      payload.assign(input_, pos + header, static_cast<std::size_t>(length));
      pos += header + static_cast<std::size_t>(length);
    }
    if (masked)
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i & 3]);
    if (control) {
      messages.push_back(Message{opcode, std::move(payload)});
    } else if (opcode != 0 && fin) {
      if (!Deliver(opcode, std::move(payload), rsv1, messages)) { failed_ = true; break; }
    } else if (opcode != 0) {
      fragment_ = std::move(payload);
      fragmentOpcode_ = opcode;
      fragmentCompressed_ = rsv1;
      fragmentInProgress_ = true;
    } else {
      fragment_.append(payload);
      if (fin) {
        std::string whole = std::move(fragment_);
        fragment_.clear();
        const std::uint8_t op = fragmentOpcode_;
        const bool compressed = fragmentCompressed_;
        fragmentOpcode_ = 0;
        fragmentInProgress_ = false;
        fragmentCompressed_ = false;
        if (!Deliver(op, std::move(whole), compressed, messages)) { failed_ = true; break; }
      }
    }
  }
  input_.erase(0, pos);
  return messages.size() - before;
}

bool ParseWebSocketUrl(std::string_view url, std::string& host, std::uint16_t& port,
                       std::string& path, bool& secure) {
  bool sec;
  std::uint16_t defPort;
  std::string_view rest;
  if (url.substr(0, 5) == "ws://") {
    sec = false, defPort = 80, rest = url.substr(5);
  } else if (url.substr(0, 6) == "wss://") {
    sec = true, defPort = 443, rest = url.substr(6);
  } else {
    return false;
  }
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view p = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  if (authority.empty()) return false;
  for (unsigned char c : authority)
    if (c == '@' || c <= 32 || c == 127) return false;
  std::string_view h, portText;
  bool hasPort = false;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    h = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':' || after.size() < 2) return false;
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    if (authority.find_first_of("[]") != std::string_view::npos) return false;
    const auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
      if (authority.find(':', colon + 1) != std::string_view::npos) return false;
      if (colon == 0 || colon + 1 == authority.size()) return false;
      h = authority.substr(0, colon);
      portText = authority.substr(colon + 1);
      hasPort = true;
    } else {
      h = authority;
    }
  }
  if (h.empty() || h.find_first_of("/?#\\") != std::string_view::npos) return false;
  std::uint32_t portValue = defPort;
  if (hasPort) {
    if (portText.empty() || portText.size() > 5) return false;
    portValue = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return false;
      portValue = portValue * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (portValue < 1 || portValue > 65535) return false;
  }
  for (unsigned char c : p)
    if (c == '#' || c <= 32 || c == 127) return false;
  host.assign(h);
  port = static_cast<std::uint16_t>(portValue);
  path.assign(p);
  secure = sec;
  return true;
}

bool ParsePlainWebSocketUrl(std::string_view url, std::string& host, std::uint16_t& port,
                            std::string& path) {
  std::string h, p;
  std::uint16_t n = 0;
  bool secure = false;
  if (!ParseWebSocketUrl(url, h, n, p, secure) || secure) return false;
  host = std::move(h);
  port = n;
  path = std::move(p);
  return true;
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = b[i] << 16 | b[i + 1] << 8 | b[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t v = b[i] << 16 | (left == 2 ? b[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string WebSocketAcceptFor(std::string_view key) {
  std::string text(key);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace PortWs
