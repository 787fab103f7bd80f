#pragma once
// Raw DEFLATE (no zlib or gzip wrapper) decoding of compressed WebSocket messages, with the
// message framing of per-message compression: the four bytes 00 00 FF FF that the sender strips
// are put back behind every payload, and the history may run on from message to message.
//
// Payloads come from the network: any input gives true with the message's bytes or false,
// never a crash, an unbounded allocation or an endless loop. Output is limited per message by
// the caller's `max_output`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class MessageInflater {
 public:
  static constexpr std::size_t kWindowSize = 32768;

  MessageInflater();
  ~MessageInflater();
  MessageInflater(const MessageInflater&) = delete;
  MessageInflater& operator=(const MessageInflater&) = delete;

  // Decodes one message. On success `out` holds this message's bytes alone (the history is not
  // part of it); on failure `out` is left as it was and the history is emptied.
  bool InflateMessage(std::string_view payload, std::string& out, std::uint64_t max_output);

  // True: history runs on between messages (context takeover). False also empties it now.
  void SetKeepWindow(bool keep);
  // Empty history, keep_window true.
  void Reset();

  bool keep_window() const { return keep_window_; }
  // The history the next message's back-references may reach: empty, or at most the last
  // 32,768 bytes of output.
  std::string_view window() const;

 private:
  struct Tables;

  void DropHistory();
  bool Grow(std::size_t cur, std::size_t need, std::size_t limit);

  // Work buffer: the history lives in [hist_, len_) between messages; a message's output is
  // appended behind it. The history is moved to the front only now and then, not per message.
  unsigned char* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
  std::size_t hist_ = 0;
  bool keep_window_ = true;
  std::unique_ptr<Tables> tables_;  // decoding tables of dynamic blocks, made on first use
};
