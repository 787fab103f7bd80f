#pragma once
// The update check: asks the project's release listing for the newest release on a background
// thread, compares versions, keeps the answer in a small cache file. The game program configures
// it off, so it never sends a request there; the service stays ready for a caller that turns it on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/port_ws/ws_client.hpp"

enum class UpdateStatus : std::int32_t { Off = 0, Checking = 1, UpToDate = 2, NewerAvailable = 3, Failed = 4 };

struct LatestRelease {
  std::string tag;  // without a leading "v" or "V"
  std::string url;  // always a page of the project's own release listing
};

// Where the check asks. The built-in values are the project's; tests point it at a local server.
struct UpdateEndpoint {
  std::string host;
  std::uint16_t port = 443;
  PortWs::TlsOptions tls;
};
UpdateEndpoint DefaultUpdateEndpoint();

bool ParseReleaseVersion(std::string_view text, std::vector<std::uint32_t>& numbers);
int CompareReleaseVersions(std::string_view a, std::string_view b);
bool ReadLatestReleaseJson(std::string_view body, LatestRelease& release);
std::string SanitizeReleaseUrl(std::string_view text);

class UpdateCheckState {
 public:
  explicit UpdateCheckState(UpdateEndpoint endpoint = DefaultUpdateEndpoint());
  ~UpdateCheckState();

  void Configure(bool enabled, const std::string& version, const std::string& cachePath);
  void Request();
  void Stop();
  UpdateStatus status();
  LatestRelease latest();
  std::string error();
  std::int64_t lastChecked();
  bool threadStarted();

 private:
  void ThreadMain();
  void ReadCache();
  void WriteCache();

  UpdateEndpoint endpoint_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  bool enabled_ = false;
  bool stop_ = false;
  bool exited_ = false;
  bool request_ = false;
  std::string version_;
  std::string cachePath_;
  UpdateStatus status_ = UpdateStatus::Off;
  LatestRelease latest_;
  std::string lastError_;
  std::int64_t lastChecked_ = 0;
};

void ConfigureUpdateCheck(bool enabled, const std::string& version, const std::string& cachePath);
void RequestUpdateCheck();
void StopUpdateCheck();
UpdateStatus GetUpdateCheckStatus();
LatestRelease GetLatestRelease();
std::string GetUpdateCheckError();
std::int64_t GetUpdateCheckTime();
bool UpdateCheckThreadStarted();
