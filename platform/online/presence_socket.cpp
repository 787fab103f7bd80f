#include "platform/online/presence_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/json.hpp"

namespace PortDiscord {
namespace {

using SteadyClock = std::chrono::steady_clock;

void AppendLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t ReadLe32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string Quoted(std::string_view text) {
  JsonWriter w;
  w.WriteQuoted(text);
  return w.Take();
}

}  // namespace

bool ActivityEquals(const Activity& a, const Activity& b) {
  return a.details == b.details && a.state == b.state && a.largeText == b.largeText &&
         a.startTime == b.startTime;
}

std::string EncodeDiscordFrame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  out.reserve(8 + payload.size());
  AppendLe32(out, opcode);
  AppendLe32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

bool DecodeDiscordFrame(std::string& buffer, Frame& frame, bool& malformed) {
  malformed = false;
  if (buffer.size() < 8) return false;
  const std::uint32_t length = ReadLe32(buffer, 4);
  if (length > kMaxPayload) {
    malformed = true;
    return false;
  }
  if (buffer.size() - 8 < length) return false;
  frame.opcode = static_cast<std::int32_t>(ReadLe32(buffer, 0));
  frame.payload.assign(buffer, 8, length);
  buffer.erase(0, 8 + length);
  return true;
}

std::string FitActivityText(std::string_view text) {
  std::string out(text);
  if (out.size() > 128) {
    std::size_t c = 128;
    while (c >= 1 && (static_cast<unsigned char>(out[c]) & 0xC0) == 0x80) --c;
    out.resize(c);
  }
  if (out.size() == 1) out += ' ';
  return out;
}

std::string BuildDiscordHandshake(std::string_view appId) {
  return "{\"v\":1,\"client_id\":" + Quoted(appId) + "}";
}

std::string BuildSetActivity(std::uint32_t pid, const Activity& a, std::string_view nonce) {
  std::string out = "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + std::to_string(pid) +
                    ",\"activity\":{\"details\":" + Quoted(FitActivityText(a.details));
  if (!a.state.empty()) out += ",\"state\":" + Quoted(FitActivityText(a.state));
  if (a.startTime > 0) out += ",\"timestamps\":{\"start\":" + std::to_string(a.startTime) + "}";
  const std::string large = a.largeText.empty() ? std::string(kDefaultLargeText) : a.largeText;
  out += ",\"assets\":{\"large_image\":" + Quoted("logo") + ",\"large_text\":" +
         Quoted(FitActivityText(large)) + "}}},\"nonce\":" + Quoted(nonce) + "}";
  return out;
}

std::string BuildClearActivity(std::uint32_t pid, std::string_view nonce) {
  return "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + std::to_string(pid) + "},\"nonce\":" +
         Quoted(nonce) + "}";
}

bool FindJsonStringField(std::string_view text, std::string_view name, std::string& value) {
  const std::string pattern = "\"" + std::string(name) + "\":";
  auto at = text.find(pattern);
  if (at == std::string_view::npos) return false;
  at += pattern.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || text[at] != '"') return false;
  std::string out;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      value = std::move(out);
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at + 1 >= text.size()) {
      out += c;  // a trailing backslash is copied; the string is still unterminated
      continue;
    }
    const char e = text[++at];
    if (e == 't') out += '\t';
    else if (e == 'n') out += '\n';
    else if (e == 'u') out += "\\u";
    else out += e;
  }
  return false;
}

bool DiscordEventIs(std::string_view payload, std::string_view name) {
  std::string evt;
  return FindJsonStringField(payload, "evt", evt) && evt == name;
}

std::string DiscordCloseReason(std::string_view payload) {
  std::string message;
  if (FindJsonStringField(payload, "message", message) && !message.empty()) return message;
  return "closed by Discord";
}

std::vector<std::string> DiscordPipeCandidates() {
  std::vector<std::string> out;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return out;
  std::string base = runtime;
  if (base.back() != '/') base += '/';
  for (int i = 0; i < 10; ++i) out.push_back(base + "discord-ipc-" + std::to_string(i));
  return out;
}

bool Pipe::Write(std::uint32_t opcode, std::string_view payload) {
  if (fd_ < 0) return false;
  const std::string frame = EncodeDiscordFrame(opcode, payload);
  // MSG_NOSIGNAL: a client that went away is a failed write, not a SIGPIPE ending the game.
  const ssize_t n = ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(frame.size());
}

void Pipe::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Pipe::ReadFrame(Frame& frame) {
  for (;;) {
    bool malformed = false;
    while (DecodeDiscordFrame(receiveBuffer_, frame, malformed)) {
      if (frame.opcode != 3) return true;
      if (!Write(4, frame.payload)) return false;
    }
    if (malformed) return false;
    const auto start = SteadyClock::now();
    bool got = false;
    while (!got) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, 20);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) {
        char buf[16384];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return false;  // the client closed its end
        if (n < 0) {
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        } else {
          receiveBuffer_.append(buf, static_cast<std::size_t>(n));
          got = true;
          continue;
        }
      }
      if (SteadyClock::now() - start >= std::chrono::milliseconds(250)) {
        frame.opcode = -1;
        frame.payload.clear();
        return true;
      }
    }
  }
}

bool Pipe::Open(const std::string& appId, std::string& failure) {
  Close();
  receiveBuffer_.clear();
  for (const std::string& path : DiscordPipeCandidates()) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) continue;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      fd_ = fd;
      break;
    }
    ::close(fd);
  }
  if (fd_ < 0) return failure = "Discord is not running", false;
  if (!Write(0, BuildDiscordHandshake(appId))) {
    Close();
    return failure = "handshake failed", false;
  }
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  for (;;) {
    if (SteadyClock::now() >= deadline) break;
    Frame frame;
    if (!ReadFrame(frame)) break;
    if (frame.opcode == 1 && DiscordEventIs(frame.payload, "READY")) return true;
    if (frame.opcode == 2) {
      failure = DiscordCloseReason(frame.payload);
      Close();
      return false;
    }
  }
  Close();
  failure = "no reply from Discord";
  return false;
}

}  // namespace PortDiscord
