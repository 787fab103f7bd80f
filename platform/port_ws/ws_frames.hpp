#pragma once
// WebSocket framing for the port's network client: frames built as a client must send them
// (single, final, masked), a strict parser of what the server sends with reassembly of
// fragmented messages, and the per-message deflate negotiation and decoding.
//
// Everything here reads bytes from the network: any input ends in messages or in the parser's
// failed mark, never in a crash or in growth past the 16 MiB limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deflate.hpp"

namespace PortWs {

// Largest frame payload, fragmented message and inflated message.
inline constexpr std::size_t kMaxMessageBytes = 16777216;

struct Message {
  std::uint8_t opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
  std::string payload;      // unmasked and inflated
};

// Judges the extension list gathered from the handshake reply's Sec-WebSocket-Extensions lines.
// True when it is acceptable; `deflate` says whether per-message deflate was agreed.
bool ParseDeflateExtension(std::string_view value, bool& deflate, bool& serverNoContextTakeover);

// Decoder of compressed messages: one raw DEFLATE stream per connection whose 32 KiB history
// runs on from message to message unless the server gives up context takeover.
class Inflater {
 public:
  void Reset() { inflater_.Reset(); }
  void SetContextTakeover(bool on) { inflater_.SetKeepWindow(on); }
  bool contextTakeover() const { return inflater_.keep_window(); }
  bool InflateMessage(std::string_view payload, std::string& message, std::uint64_t maxOutput) {
    message.clear();
    return inflater_.InflateMessage(payload, message, maxOutput);
  }

 private:
  MessageInflater inflater_;
};

// A client frame: FIN, no RSV bits, masked with `mask` (byte 0 is the least significant).
std::string BuildFrame(std::uint8_t opcode, std::string_view payload, std::uint32_t mask);

// Four draws of the system's random source; false when it fails.
bool RandomMask(std::uint32_t& mask);
// `count` bytes of the system's random source; false when it fails.
bool RandomBytes(unsigned char* out, std::size_t count);

class FrameParser {
 public:
  // Appends the messages that `bytes` complete to `messages`; returns how many. Once failed,
  // consumes nothing until Reset.
  std::size_t Feed(std::string_view bytes, std::vector<Message>& messages);
  void Reset();
  void EnableDeflate(bool serverNoContextTakeover);

  bool failed() const { return failed_; }
  bool deflateEnabled() const { return deflateEnabled_; }
  std::size_t buffered() const { return input_.size(); }
  const Inflater& inflater() const { return inflater_; }

 private:
  bool Deliver(std::uint8_t opcode, std::string payload, bool compressed,
               std::vector<Message>& messages);

  std::string input_;
  std::string fragment_;
  std::uint8_t fragmentOpcode_ = 0;
  bool fragmentInProgress_ = false;
  bool fragmentCompressed_ = false;
  bool deflateEnabled_ = false;
  bool failed_ = false;
  Inflater inflater_;
};

// ws:// or wss:// addresses. On failure nothing is written.
bool ParseWebSocketUrl(std::string_view url, std::string& host, std::uint16_t& port,
                       std::string& path, bool& secure);
// The same, refusing wss:// addresses.
bool ParsePlainWebSocketUrl(std::string_view url, std::string& host, std::uint16_t& port,
                            std::string& path);

// RFC 4648 Base64 with "=" padding.
std::string Base64Encode(std::string_view bytes);
// The Sec-WebSocket-Accept value expected for a handshake key.
std::string WebSocketAcceptFor(std::string_view key);

}  // namespace PortWs
