#pragma once
// The rich-presence link to the desktop chat client: its local IPC socket in the per-user runtime
// folder, the frame format on it, the handshake and the activity commands.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PortDiscord {

// What the profile shows.
struct Activity {
  std::string details;
  std::string state;      // empty: no second line
  std::string largeText;  // empty: the program's title
  std::int64_t startTime = 0;  // Unix seconds; 0: no timer
};
bool ActivityEquals(const Activity& a, const Activity& b);

inline constexpr const char kDefaultLargeText[] = "Zorvani Kavel 2: Halden native port";
inline constexpr std::uint32_t kMaxPayload = 65536;

struct Frame {
  std::int32_t opcode = -1;  // -1: nothing arrived
  std::string payload;
};

std::string EncodeDiscordFrame(std::uint32_t opcode, std::string_view payload);
// Takes one complete frame off the front of `buffer`. A length above 65,536 sets `malformed`.
bool DecodeDiscordFrame(std::string& buffer, Frame& frame, bool& malformed);

std::string BuildDiscordHandshake(std::string_view appId);
std::string BuildSetActivity(std::uint32_t pid, const Activity& activity, std::string_view nonce);
std::string BuildClearActivity(std::uint32_t pid, std::string_view nonce);
// At most 128 bytes, cut on a character boundary; a single byte gets a space.
std::string FitActivityText(std::string_view text);

bool FindJsonStringField(std::string_view text, std::string_view name, std::string& value);
bool DiscordEventIs(std::string_view payload, std::string_view name);
std::string DiscordCloseReason(std::string_view payload);

// "$XDG_RUNTIME_DIR/discord-ipc-0" to "-9". Only the per-user runtime folder is searched: a
// socket in a shared folder such as /tmp could be anyone's. Empty when the folder is not set.
std::vector<std::string> DiscordPipeCandidates();

// One connection attempt.
class Pipe {
 public:
  Pipe() = default;
  ~Pipe() { Close(); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Connects, sends the handshake and waits at most 5 s for READY. On failure the socket is
  // closed and `failure` is "Discord is not running", "handshake failed",
  // "no reply from Discord" or the reason of a close frame.
  bool Open(const std::string& appId, std::string& failure);
  // The next frame that is not a ping (pings are answered); opcode -1 after 250 ms without data.
  bool ReadFrame(Frame& frame);
  // One whole frame; good only when every byte went out.
  bool Write(std::uint32_t opcode, std::string_view payload);
  void Close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string receiveBuffer_;
};

}  // namespace PortDiscord
