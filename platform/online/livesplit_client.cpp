#include "platform/online/livesplit_client.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/online/service_thread.hpp"
#include "platform/options.hpp"
#include "platform/settings.hpp"

namespace {

// The settings' stored values. The address has a mutex of its own, never held together with the
// client's.
std::atomic<bool> gEnabledSetting{false};
std::atomic<bool> gSplitUpgradesSetting{true};
std::mutex gAddressMutex;
std::string gAddressSetting = "127.0.0.1:16834";

}  // namespace

bool LiveSplitEnabled() { return EnvFlag("ZK2_LIVESPLIT", gEnabledSetting.load()); }
bool LiveSplitSplitUpgrades() { return EnvFlag("ZK2_LIVESPLIT_SPLIT_UPGRADES", gSplitUpgradesSetting.load()); }

std::string LiveSplitAddress() {
  const char* v = std::getenv("ZK2_LIVESPLIT_ADDR");
  if (v && *v) return v;
  std::lock_guard lock(gAddressMutex);
  return gAddressSetting;
}

void SetLiveSplitEnabled(bool on) {
  gEnabledSetting.store(on);
  ApplyLiveSplitSettings();
}

void SetLiveSplitSplitUpgrades(bool on) {
  gSplitUpgradesSetting.store(on);
  ApplyLiveSplitSettings();
}

void SetLiveSplitAddress(const std::string& address) {
  {
    std::lock_guard lock(gAddressMutex);
    gAddressSetting = address;
  }
  ApplyLiveSplitSettings();
}

void ResetLiveSplitSettingsForTest() {
  gEnabledSetting.store(false);
  gSplitUpgradesSetting.store(true);
  {
    std::lock_guard lock(gAddressMutex);
    gAddressSetting = "127.0.0.1:16834";
  }
  ApplyLiveSplitSettings();
}

void ApplyLiveSplitSettings() {
  // The settings self-test sets every row in turn; the link must not follow it.
  if (SettingSideEffectsHeld()) return;
  const bool split = LiveSplitSplitUpgrades();
  const std::string address = LiveSplitAddress();
  const bool enabled = LiveSplitEnabled();
  LiveSplitClient::Instance().Configure(enabled, address, split);
}

LiveSplitClient& LiveSplitClient::Instance() {
  static LiveSplitClient* client = [] {
    auto* c = new LiveSplitClient();
    std::atexit([] { LiveSplitClient::Instance().Shutdown(); });
    return c;
  }();
  return *client;
}

LiveSplitClient::~LiveSplitClient() { Shutdown(); }

void LiveSplitClient::SetState(LiveSplitConnectionState s, std::string text) {
  state_.store(static_cast<std::int32_t>(s));
  statusText_ = std::move(text);
}

void LiveSplitClient::Configure(bool enabled, const std::string& address, bool splitUpgrades) {
  splitUpgrades_.store(splitUpgrades);
  {
    std::lock_guard lock(mutex_);
    if (enabled == enabled_ && address == address_) return;
    enabled_ = enabled;
    address_ = address;
    ++generation_;
    if (enabled && !worker_.joinable() && !stop_) worker_ = std::thread([this] { ThreadMain(); });
  }
  wake_.notify_all();
}

void LiveSplitClient::Enqueue(const std::vector<std::string>& commands) {
  if (commands.empty() || State() != LiveSplitConnectionState::Connected) return;
  {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), commands.begin(), commands.end());
  }
  wake_.notify_all();
}

std::string LiveSplitClient::StatusText() {
  std::lock_guard lock(mutex_);
  return statusText_;
}

std::uint32_t LiveSplitClient::Generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

void LiveSplitClient::Shutdown() { StopServiceThread(mutex_, wake_, stop_, stopped_, worker_); }

void LiveSplitClient::ThreadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) break;
    if (!enabled_) {
      SetState(LiveSplitConnectionState::Off, "");
      wake_.wait(lock, [this] { return stop_ || enabled_; });
      continue;
    }
    const std::uint32_t g = generation_;
    const std::string address = address_;
    SetState(LiveSplitConnectionState::Connecting, "");
    lock.unlock();
    std::string error;
    const int sock = ConnectTcp(address, error);
    lock.lock();
    auto retryWait = [&] {
      wake_.wait_for(lock, std::chrono::seconds(3), [&] { return stop_ || generation_ != g; });
    };
    if (sock < 0) {
      SetState(LiveSplitConnectionState::Failed, error);
      retryWait();
      continue;
    }
    std::fprintf(stderr, "[livesplit] connected to %s\n", address.c_str());
    SetState(LiveSplitConnectionState::Connected, "");
    pending_.clear();
    while (!stop_ && generation_ == g) {
      wake_.wait_for(lock, std::chrono::milliseconds(250),
                     [&] { return stop_ || generation_ != g || !pending_.empty(); });
      std::string text;
      for (const std::string& c : pending_) text += c + "\r\n";
      pending_.clear();
      lock.unlock();
      bool good = text.empty() || SendAll(sock, text);
      if (good) good = DrainReceived(sock);
      lock.lock();
      if (!good) {
        error = "connection lost";
        break;
      }
    }
    ::close(sock);
    std::fprintf(stderr, "[livesplit] disconnected from %s\n", address.c_str());
    if (!error.empty()) {
      SetState(LiveSplitConnectionState::Failed, error);
      retryWait();
    }
  }
  SetState(LiveSplitConnectionState::Off, "");
  stopped_ = true;
  lock.unlock();
  wake_.notify_all();
}

void LiveSplitSendRaw(const std::string& text) { LiveSplitClient::Instance().Enqueue({text}); }
LiveSplitConnectionState LiveSplitState() { return LiveSplitClient::Instance().State(); }
std::string LiveSplitStatusText() { return LiveSplitClient::Instance().StatusText(); }

const char* LiveSplitStateWord(LiveSplitConnectionState state) {
  switch (state) {
    case LiveSplitConnectionState::Connecting: return "connecting";
    case LiveSplitConnectionState::Connected: return "connected";
    case LiveSplitConnectionState::Failed: return "failed";
    default: return "off";
  }
}

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  host = text;
  port = "16834";
  if (text.empty()) return false;
  if (text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      port = text.substr(close + 2);
    }
    host = text.substr(1, close - 1);
  } else {
    const auto colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  return !host.empty() && !port.empty();
}

bool EnsureWinsock() { return true; }

int ConnectTcp(const std::string& address, std::string& error) {
  std::string host, port;
  if (!SplitHostPort(address, host, port)) {
    error = "bad address \"" + address + "\"";
    return -1;
  }
  if (!EnsureWinsock()) {
    error = "WSAStartup failed";
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
    if (list) freeaddrinfo(list);
    error = "cannot resolve " + host;
    return -1;
  }
  error = "connection refused (is LiveSplit's TCP server started?)";
  int connected = -1;
  for (addrinfo* a = list; a && connected < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      ::close(fd);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = fd;
      break;
    }
    if (errno != EINPROGRESS && errno != EWOULDBLOCK && errno != EAGAIN) {
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, 2000);
    if (r == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      int pending = 0;
      socklen_t len = sizeof pending;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending == 0) {
        connected = fd;
        break;
      }
    } else {
      error = "connection timed out";
    }
    ::close(fd);
  }
  freeaddrinfo(list);
  if (connected < 0) return -1;
  const int one = 1;
  ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  error.clear();
  return connected;
}

bool SendAll(int sock, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL: a timer that went away is a lost connection, not a SIGPIPE ending the game.
    const ssize_t n = ::send(sock, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno != EWOULDBLOCK && errno != EAGAIN) return false;
    pollfd p{sock, POLLOUT, 0};
    if (::poll(&p, 1, 1000) != 1) return false;
  }
  return true;
}

bool DrainReceived(int sock) {
  for (;;) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 0) < 1) return true;
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    char buf[256];
    const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EWOULDBLOCK || errno == EAGAIN;
  }
}
