#pragma once
// Rich presence: what the game is doing, shown on the player's chat profile while the desktop
// client runs. One process-wide record with one background thread that alone touches the socket;
// the game's threads only store texts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/online/presence_socket.hpp"

enum class DiscordStatus : std::int32_t { Off = 0, Connecting = 1, Connected = 2, Error = 3 };

namespace PortDiscord {

// The game facts handed in by the state manager.
struct GameSnapshot {
  std::string worldName;
  std::string areaName;
  std::int32_t itemPercent = 0;
  bool hardMode = false;
  std::int32_t energy = 0;
  std::int32_t missiles = -1;  // -1: no missile capacity
};

Activity BuildDiscordActivity(const GameSnapshot& snapshot, std::int64_t start);

class Presence {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // `clock` paces the sends (one every 4 s at most); the steady clock when empty.
  explicit Presence(Clock clock = {});
  ~Presence();

  void Start(bool on);
  // Sets stop and waits at most 2 s for the thread; joins it or leaves it detached.
  void Stop();
  bool enabled() const { return enabledCopy_.load(); }
  void SetMenu();
  void UpdateGame(const GameSnapshot& snapshot);
  // Stores an activity as it stands (the game's entry points build it from their inputs).
  void SetActivity(const Activity& activity);
  DiscordStatus status() const { return static_cast<DiscordStatus>(status_.load()); }
  std::string message();
  std::string summary();
  bool threadStarted();

 private:
  void ThreadMain();
  void SetStatus(DiscordStatus s, std::string text);
  // Waits at most 5 s, ending early on stop or a switch change since `generation`.
  void RetryWait(std::unique_lock<std::mutex>& lock, std::uint32_t generation);

  Clock clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool enabled_ = false;
  std::uint32_t generation_ = 0;
  bool stop_ = false;
  bool exited_ = false;
  std::string statusText_;
  std::thread thread_;
  std::atomic<std::int32_t> status_{0};
  std::atomic<bool> enabledCopy_{false};
  Activity activity_{"In the menus", "", "", 0};
  // Game thread only.
  bool inGame_ = false;
  std::int64_t gameStart_ = 0;
};

}  // namespace PortDiscord

bool IsDiscordPresenceSupported();
void StartDiscordPresence(bool on);
void StopDiscordPresence();
bool IsDiscordPresenceEnabled();
void SetDiscordMenuPresence();
void UpdateDiscordGamePresence(const PortDiscord::GameSnapshot& snapshot);
DiscordStatus GetDiscordPresenceStatus();
std::string GetDiscordPresenceMessage();
std::string GetDiscordPresenceSummary();
// ZK2_DISCORD_APP when set and not empty, else the built-in application id.
std::string GetDiscordAppId();
// Whether the process-wide presence thread has been started.
bool DiscordPresenceThreadStarted();
