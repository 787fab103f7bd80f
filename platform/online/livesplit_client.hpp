#pragma once
// The split-timer link: the three settings, one TCP connection kept open by a worker thread while
// the link is on, reconnection after failures, and the text command lines handed to it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class LiveSplitConnectionState : std::int32_t { Off = 0, Connecting = 1, Connected = 2, Failed = 3 };

// Settings: `livesplit`, `livesplit_address`, `livesplit_split_upgrades`.
bool LiveSplitEnabled();
void SetLiveSplitEnabled(bool on);
// ZK2_LIVESPLIT_ADDR when set and not empty, else the setting.
std::string LiveSplitAddress();
void SetLiveSplitAddress(const std::string& address);
bool LiveSplitSplitUpgrades();
void SetLiveSplitSplitUpgrades(bool on);
// Tests only: the stored values back to their defaults, the link off.
void ResetLiveSplitSettingsForTest();
// Hands the values in effect to the client; held while the settings self-test runs.
void ApplyLiveSplitSettings();

class LiveSplitClient {
 public:
  static LiveSplitClient& Instance();
  LiveSplitClient() = default;
  ~LiveSplitClient();

  void Configure(bool enabled, const std::string& address, bool splitUpgrades);
  // Dropped unless connected.
  void Enqueue(const std::vector<std::string>& commands);
  LiveSplitConnectionState State() const { return static_cast<LiveSplitConnectionState>(state_.load()); }
  std::string StatusText();
  bool SplitUpgrades() const { return splitUpgrades_.load(); }
  // Raised at every change of the wanted configuration.
  std::uint32_t Generation();
  // Sets stop and waits at most 2 s for the worker; joins it or leaves it detached.
  void Shutdown();

 private:
  void ThreadMain();
  void SetState(LiveSplitConnectionState s, std::string text);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool enabled_ = false;
  std::string address_;
  std::uint32_t generation_ = 0;
  bool stop_ = false;
  bool stopped_ = false;
  std::deque<std::string> pending_;
  std::string statusText_;
  std::thread worker_;
  std::atomic<std::int32_t> state_{0};
  std::atomic<bool> splitUpgrades_{true};
};

void LiveSplitSendRaw(const std::string& text);
LiveSplitConnectionState LiveSplitState();
std::string LiveSplitStatusText();
// "off", "connecting", "connected", "failed".
const char* LiveSplitStateWord(LiveSplitConnectionState state);

// Socket helpers of the link.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);
// A connected non-blocking socket with TCP_NODELAY, or -1 with `error` set.
int ConnectTcp(const std::string& address, std::string& error);
bool SendAll(int socket, const std::string& text);
bool DrainReceived(int socket);
bool EnsureWinsock();
