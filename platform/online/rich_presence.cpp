#include "platform/online/rich_presence.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/online/service_thread.hpp"

namespace PortDiscord {
namespace {

// The application registered for this program (its art assets hold the image "logo"). None is
// registered yet, so the built-in id is empty: presence asks for one until ZK2_DISCORD_APP gives it.
constexpr const char kDefaultAppId[] = "";
// Space, middle dot, space.
constexpr const char kSeparator[] = " \xC2\xB7 ";

void LogDiscord(const std::string& text) {
  std::fprintf(stderr, "zorvani_kavel2_port: [discord] %s\n", text.c_str());
}

}  // namespace

Activity BuildDiscordActivity(const GameSnapshot& s, std::int64_t start) {
  Activity a;
  a.details = !s.areaName.empty() ? s.areaName : !s.worldName.empty() ? s.worldName : "In game";
  a.state = std::to_string(s.energy) + " energy";
  if (s.missiles >= 0)
    a.state += kSeparator + std::to_string(s.missiles) + (s.missiles == 1 ? " missile" : " missiles");
  a.state += kSeparator + std::to_string(s.itemPercent) + "% items";
  a.largeText = !s.areaName.empty() ? s.worldName : "";
  if (s.hardMode) a.largeText = a.largeText.empty() ? "Hard mode" : a.largeText + kSeparator + "Hard mode";
  a.startTime = start;
  return a;
}

Presence::Presence(Clock clock) : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

Presence::~Presence() { Stop(); }

void Presence::SetStatus(DiscordStatus s, std::string text) {
  status_.store(static_cast<std::int32_t>(s));
  statusText_ = std::move(text);
}

void Presence::Start(bool on) {
  enabledCopy_.store(on);
  {
    std::lock_guard lock(mutex_);
    if (on == enabled_ && thread_.joinable()) return;
    enabled_ = on;
    ++generation_;
    if (on && !thread_.joinable() && !stop_) thread_ = std::thread([this] { ThreadMain(); });
  }
  wake_.notify_all();
}

void Presence::Stop() { StopServiceThread(mutex_, wake_, stop_, exited_, thread_); }

void Presence::SetMenu() {
  inGame_ = false;
  SetActivity(Activity{"In the menus", "", "", 0});
}

void Presence::UpdateGame(const GameSnapshot& snapshot) {
  if (!inGame_) {
    inGame_ = true;
    gameStart_ = static_cast<std::int64_t>(std::time(nullptr));
  }
  SetActivity(BuildDiscordActivity(snapshot, gameStart_));
}

void Presence::SetActivity(const Activity& activity) {
  std::lock_guard lock(mutex_);
  activity_ = activity;
}

std::string Presence::message() {
  std::lock_guard lock(mutex_);
  return statusText_;
}

std::string Presence::summary() {
  std::lock_guard lock(mutex_);
  return activity_.state.empty() ? activity_.details : activity_.details + " / " + activity_.state;
}

bool Presence::threadStarted() {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

void Presence::RetryWait(std::unique_lock<std::mutex>& lock, std::uint32_t generation) {
  wake_.wait_for(lock, std::chrono::seconds(5), [&] { return stop_ || generation_ != generation; });
}

void Presence::ThreadMain() {
  const std::string appId = GetDiscordAppId();
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  std::uint32_t nonce = 0;  // runs on across reconnections
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) break;
    if (!enabled_ || appId.empty()) {
      if (enabled_) SetStatus(DiscordStatus::Error, "set the Discord application id");
      else SetStatus(DiscordStatus::Off, "");
      const std::uint32_t seen = generation_;
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      continue;
    }
    const std::uint32_t generation = generation_;
    SetStatus(DiscordStatus::Connecting, "");
    lock.unlock();
    Pipe pipe;
    std::string failure;
    const bool opened = pipe.Open(appId, failure);
    lock.lock();
    if (!opened) {
      SetStatus(DiscordStatus::Error, failure);
      lock.unlock();
      LogDiscord(failure);
      lock.lock();
      RetryWait(lock, generation);
      continue;
    }
    lock.unlock();
    LogDiscord("connected");
    lock.lock();
    SetStatus(DiscordStatus::Connected, "");
    Activity lastSent;
    bool sentOnConnection = false;
    auto lastSend = clock_() - std::chrono::seconds(4);
    std::string closeReason;
    bool lost = false;
    while (!stop_ && generation_ == generation) {
      std::string command;
      if ((!sentOnConnection || !ActivityEquals(activity_, lastSent)) &&
          clock_() - lastSend >= std::chrono::seconds(4)) {
        lastSent = activity_;
        ++nonce;
        command = BuildSetActivity(pid, lastSent, std::to_string(nonce));
        sentOnConnection = true;
        lastSend = clock_();
      }
      lock.unlock();
      bool good = command.empty() || pipe.Write(1, command);
      std::string kept;
      if (good) {
        for (;;) {
          Frame frame;
          if (!pipe.ReadFrame(frame)) {
            good = false;
            break;
          }
          if (frame.opcode == -1) break;
          if (frame.opcode == 1 && DiscordEventIs(frame.payload, "ERROR")) {
            kept = DiscordCloseReason(frame.payload);
            LogDiscord(kept);
          } else if (frame.opcode == 2) {
            closeReason = DiscordCloseReason(frame.payload);
            break;
          }
        }
      }
      lock.lock();
      if (!kept.empty()) statusText_ = kept;
      if (!good || !closeReason.empty()) {
        if (closeReason.empty()) closeReason = "connection lost";
        lost = true;
        break;
      }
    }
    if (lost) {
      pipe.Close();
      SetStatus(DiscordStatus::Error, closeReason);
      lock.unlock();
      LogDiscord("disconnected: " + closeReason);
      lock.lock();
      RetryWait(lock, generation);
      continue;
    }
    lock.unlock();
    if (sentOnConnection) {
      ++nonce;
      pipe.Write(1, BuildClearActivity(pid, std::to_string(nonce)));
    }
    pipe.Close();
    LogDiscord("disconnected");
    lock.lock();
  }
  SetStatus(DiscordStatus::Off, "");
  exited_ = true;
  lock.unlock();
  wake_.notify_all();
}

}  // namespace PortDiscord

namespace {

// Created on first use and never freed: the exit hook may still wait for its thread.
PortDiscord::Presence& ThePresence() {
  static PortDiscord::Presence* presence = [] {
    auto* p = new PortDiscord::Presence();
    std::atexit(StopDiscordPresence);
    return p;
  }();
  return *presence;
}

}  // namespace

bool IsDiscordPresenceSupported() { return true; }
void StartDiscordPresence(bool on) { ThePresence().Start(on); }
void StopDiscordPresence() { ThePresence().Stop(); }
bool IsDiscordPresenceEnabled() { return ThePresence().enabled(); }
void SetDiscordMenuPresence() { ThePresence().SetMenu(); }
void UpdateDiscordGamePresence(const PortDiscord::GameSnapshot& snapshot) { ThePresence().UpdateGame(snapshot); }
DiscordStatus GetDiscordPresenceStatus() { return ThePresence().status(); }
std::string GetDiscordPresenceMessage() { return ThePresence().message(); }
std::string GetDiscordPresenceSummary() { return ThePresence().summary(); }
bool DiscordPresenceThreadStarted() { return ThePresence().threadStarted(); }

std::string GetDiscordAppId() {
  const char* v = std::getenv("ZK2_DISCORD_APP");
  return v && *v ? v : PortDiscord::kDefaultAppId;
}
