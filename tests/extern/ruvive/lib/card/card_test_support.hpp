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
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "card/card_api.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace card_test {

namespace fs = std::filesystem;

using kit_test::LogLine;
using kit_test::LogRecorder;

class TempDir : public kit_test::TempDir {
 public:
  TempDir() : kit_test::TempDir("zk2-card") {}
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

// Base fixture of the card API tests: no card state, the user folder a scratch folder and a USA
// disc mounted.
class CardApiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvive::card::detail::reset_card_api();
    ruvive::testing::set_user_folder(dir.path().string().c_str());
    ruvive_card_set_disc_game_code("GZKE");
  }
  void TearDown() override {
    ruvive::card::detail::reset_card_api();
    ruvive::testing::set_user_folder(nullptr);
  }
  TempDir dir;
};

}  // namespace card_test
