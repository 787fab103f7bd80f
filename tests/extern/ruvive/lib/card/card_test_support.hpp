#pragma once

// Helpers shared by the card tests: a scratch folder, a log recorder, file helpers and a guard
// that makes file writes beyond a size fail.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "log_interim.hpp"

namespace card_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / fmt::format("zk2-card-{:08x}{:08x}", rd(), rd());
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct LogLine {
  int level;
  std::string module;
  std::string text;
};

// Records every kit log message while alive.
class LogRecorder {
 public:
  LogRecorder() {
    previous_level_ = ruvive::log_min_level();
    ruvive::set_log_min_level(ruvive::kLogDebug);
    ruvive::set_log_callback(&LogRecorder::sink, this);
  }
  ~LogRecorder() {
    ruvive::set_log_callback(nullptr, nullptr);
    ruvive::set_log_min_level(previous_level_);
  }
  bool contains(const std::string& text) const {
    for (const LogLine& l : lines) if (l.text == text) return true;
    return false;
  }
  bool contains(int level, const std::string& text) const {
    for (const LogLine& l : lines) if (l.level == level && l.text == text) return true;
    return false;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const LogLine& l : lines) n += l.text == text;
    return n;
  }
  std::vector<LogLine> lines;

 private:
  static void sink(int level, const char* module, const char* text, size_t length, void* user) {
    static_cast<LogRecorder*>(user)->lines.push_back({level, module, std::string(text, length)});
  }
  int previous_level_;
};

inline void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// While alive, writes that would make any file larger than `limit` bytes fail (as on a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = saved_;
    l.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

}  // namespace card_test
