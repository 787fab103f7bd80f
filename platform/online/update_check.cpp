#include "platform/online/update_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/json.hpp"
#include "platform/online/service_thread.hpp"

namespace {

// Build-time values: the release listing's hosts and the project's repository.
constexpr const char kApiHost[] = "api.github.com";
constexpr const char kSiteHost[] = "github.com";
constexpr const char kRepository[] = "skyharrow/zorvani-kavel2-port";

std::string ReleasePagePrefix() { return std::string("https://") + kSiteHost + "/" + kRepository + "/"; }

}  // namespace

UpdateEndpoint DefaultUpdateEndpoint() { return UpdateEndpoint{kApiHost, 443, {}}; }

bool ParseReleaseVersion(std::string_view text, std::vector<std::uint32_t>& numbers) {
  numbers.clear();
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (!digits) return false;
      numbers.push_back(static_cast<std::uint32_t>(value));
      value = 0;
      digits = false;
      continue;
    }
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFull) return false;
    digits = true;
  }
  return true;
}

int CompareReleaseVersions(std::string_view a, std::string_view b) {
  std::vector<std::uint32_t> va, vb;
  const bool okA = ParseReleaseVersion(a, va), okB = ParseReleaseVersion(b, vb);
  if (!okA || !okB) return okA ? 1 : okB ? -1 : 0;
  for (std::size_t i = 0; i < std::max(va.size(), vb.size()); ++i) {
    const std::uint32_t x = i < va.size() ? va[i] : 0, y = i < vb.size() ? vb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::string SanitizeReleaseUrl(std::string_view text) {
  const std::string prefix = ReleasePagePrefix();
  bool ok = text.substr(0, prefix.size()) == prefix;
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E || c == '"') ok = false;
  return ok ? std::string(text) : prefix + "releases/latest";
}

bool ReadLatestReleaseJson(std::string_view body, LatestRelease& release) {
  JsonValue root;
  std::size_t offset = 0;
  if (!ParseJson(body, root, offset) || root.type != JsonType::Object) return false;
  if (const JsonValue* draft = root.Find("draft"); draft && draft->type == JsonType::Bool && draft->boolean)
    return false;
  std::string tag = root.GetString("tag_name", "");
  std::vector<std::uint32_t> numbers;
  if (!ParseReleaseVersion(tag, numbers)) return false;
  if (tag[0] == 'v' || tag[0] == 'V') tag.erase(0, 1);
  release.tag = std::move(tag);
  release.url = SanitizeReleaseUrl(root.GetString("html_url", ""));
  return true;
}

UpdateCheckState::UpdateCheckState(UpdateEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

UpdateCheckState::~UpdateCheckState() { Stop(); }

void UpdateCheckState::ReadCache() {
  std::ifstream in(std::filesystem::u8path(cachePath_));
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (line.empty() || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "checked") {
      char* end = nullptr;
      const long long v = std::strtoll(value.c_str(), &end, 10);
      lastChecked_ = end && *end == '\0' && !value.empty() ? v : 0;
    } else if (key == "latest") {
      latest_.tag = value;
    } else if (key == "url") {
      latest_.url = SanitizeReleaseUrl(value);
    }
  }
}

void UpdateCheckState::WriteCache() {
  const std::string tmp = cachePath_ + ".tmp";
  {
    std::ofstream out(std::filesystem::u8path(tmp), std::ios::trunc);
    out << "checked=" << lastChecked_ << "\nlatest=" << latest_.tag << "\nurl=" << latest_.url << "\n";
    out.flush();
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(std::filesystem::u8path(tmp), std::filesystem::u8path(cachePath_), ec);
}

void UpdateCheckState::Configure(bool enabled, const std::string& version, const std::string& cachePath) {
  {
    std::lock_guard lock(mutex_);
    if (cachePath != cachePath_) {
      cachePath_ = cachePath;
      latest_ = {};
      lastChecked_ = 0;
      if (!cachePath_.empty()) ReadCache();
    }
    version_ = version;
    enabled_ = enabled && !version.empty() && !cachePath.empty();
    if (enabled_) {
      if (status_ != UpdateStatus::Checking && status_ != UpdateStatus::Failed)
        status_ = !latest_.tag.empty() && CompareReleaseVersions(latest_.tag, version_) > 0
                      ? UpdateStatus::NewerAvailable
                      : UpdateStatus::UpToDate;
      if (!thread_.joinable() && !stop_) thread_ = std::thread([this] { ThreadMain(); });
    } else {
      status_ = UpdateStatus::Off;
    }
  }
  wake_.notify_all();
}

void UpdateCheckState::Request() {
  {
    std::lock_guard lock(mutex_);
    if (!enabled_ || status_ == UpdateStatus::Checking) return;
    request_ = true;
  }
  wake_.notify_all();
}

void UpdateCheckState::Stop() {
  StopServiceThread(mutex_, wake_, stop_, exited_, thread_, [this] { cancel_.store(true); });
}

UpdateStatus UpdateCheckState::status() {
  std::lock_guard lock(mutex_);
  return status_;
}
LatestRelease UpdateCheckState::latest() {
  std::lock_guard lock(mutex_);
  return latest_;
}
std::string UpdateCheckState::error() {
  std::lock_guard lock(mutex_);
  return lastError_;
}
std::int64_t UpdateCheckState::lastChecked() {
  std::lock_guard lock(mutex_);
  return lastChecked_;
}
bool UpdateCheckState::threadStarted() {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

void UpdateCheckState::ThreadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (enabled_ && request_); });
    if (stop_) break;
    request_ = false;
    status_ = UpdateStatus::Checking;
    const std::string version = version_;
    lock.unlock();

    std::string failure;
    LatestRelease release;
    {
      PortWs::Client client;
      client.stopFlag = &cancel_;
      std::uint32_t status = 0;
      std::string body;
      const std::string headers = "User-Agent: zorvani-kavel2-port/" + version +
                                  "\r\nAccept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28\r\n";
      if (!client.HttpGet(endpoint_.host, endpoint_.port, std::string("/repos/") + kRepository + "/releases/latest",
                          15000, true, headers, status, body, 1048576, endpoint_.tls)) {
        failure = client.lastError;
      } else if (status != 200) {
        failure = "GitHub answered HTTP " + std::to_string(status);
      } else if (!ReadLatestReleaseJson(body, release)) {
        failure = "unexpected reply from GitHub";
      }
    }

    lock.lock();
    if (stop_ || !enabled_) continue;
    if (failure.empty()) {
      std::fprintf(stderr, "port: update check: latest release %s, this is %s\n", release.tag.c_str(), version.c_str());
      latest_ = release;
      lastChecked_ = static_cast<std::int64_t>(std::time(nullptr));
      lastError_.clear();
      WriteCache();
      status_ = CompareReleaseVersions(release.tag, version) > 0 ? UpdateStatus::NewerAvailable : UpdateStatus::UpToDate;
    } else {
      std::fprintf(stderr, "port: update check failed: %s\n", failure.c_str());
      lastError_ = failure;
      status_ = UpdateStatus::Failed;
    }
  }
  exited_ = true;
  lock.unlock();
  wake_.notify_all();
}

namespace {

UpdateCheckState& TheUpdateCheck() {
  static UpdateCheckState* state = [] {
    auto* s = new UpdateCheckState();
    std::atexit(StopUpdateCheck);
    return s;
  }();
  return *state;
}

}  // namespace

void ConfigureUpdateCheck(bool enabled, const std::string& version, const std::string& cachePath) {
  TheUpdateCheck().Configure(enabled, version, cachePath);
}
void RequestUpdateCheck() { TheUpdateCheck().Request(); }
void StopUpdateCheck() { TheUpdateCheck().Stop(); }
UpdateStatus GetUpdateCheckStatus() { return TheUpdateCheck().status(); }
LatestRelease GetLatestRelease() { return TheUpdateCheck().latest(); }
std::string GetUpdateCheckError() { return TheUpdateCheck().error(); }
std::int64_t GetUpdateCheckTime() { return TheUpdateCheck().lastChecked(); }
bool UpdateCheckThreadStarted() { return TheUpdateCheck().threadStarted(); }
