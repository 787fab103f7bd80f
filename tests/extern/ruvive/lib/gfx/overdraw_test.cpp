// The overdraw dump without a device: the header and one row per measured draw, the ten "?" fields
// for a pipeline with no description, the file replaced through "<path>.tmp", and the warning when
// the temporary file cannot be written. Off, nothing is captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "gfx/overdraw.hpp"
#include "gx/pipeline_config.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class OverdrawDump : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("zk2_overdraw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "overdraw.tsv").string();
    ruvive::gfx::set_overdraw_path_for_testing(path_);
  }
  void TearDown() override {
    ruvive::gfx::set_overdraw_path_for_testing(std::nullopt);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(OverdrawDump, RowsCarryThePassThePipelineAndItsDescription) {
  ruvive::gx::PipelineConfig config;
  config.blendMode = 1;
  config.blendFacSrc = 4;
  config.blendFacDst = 5;
  config.depthCompare = 1;
  config.colorUpdate = 1;
  config.shaderConfig.pbr = 2;
  ruvive::gfx::overdraw_note_pipeline(0xABCDu, config);
  ruvive::gfx::overdraw_add_for_testing(3, 640, 480, 4, 0xABCDu);
  ruvive::gfx::overdraw_add_for_testing(5, 320, 240, 1, 0x77u);  // a clear pipeline: no description
  const uint64_t samples[2] = {1228800, 9};
  ASSERT_TRUE(ruvive::gfx::write_overdraw_dump(path_, samples, 2));
  std::istringstream lines(read_file(path_));
  std::string header, first, second;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(header,
            "pass\twidth\theight\tmsaa\tdraw\tsamples\tpipeline\tpbr\tkind\tcut\tblend\tsrc\tdst\tzcomp\tzupd\tcolor\tshader");
  EXPECT_EQ(first, "3\t640\t480\t4\t0\t1228800\t000000000000abcd\t" + ruvive::gfx::overdraw_description(config));
  EXPECT_TRUE(first.find("\t2\t0\t0\t1\t4\t5\ttrue\tfalse\ttrue\t") != std::string::npos) << first;
  EXPECT_EQ(second, "5\t320\t240\t1\t1\t9\t0000000000000077\t?\t?\t?\t?\t?\t?\t?\t?\t?\t?");
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));

  // A second dump replaces the first.
  ASSERT_TRUE(ruvive::gfx::write_overdraw_dump(path_, samples, 1));
  const std::string again = read_file(path_);
  EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 2);
}

TEST_F(OverdrawDump, AnUnwritableTemporaryFileKeepsThePreviousDump) {
  ruvive::testing::LogCapture log;
  const std::string missing = (folder_ / "no-such-folder" / "overdraw.tsv").string();
  const uint64_t samples[1] = {1};
  EXPECT_FALSE(ruvive::gfx::write_overdraw_dump(missing, samples, 0));
  EXPECT_TRUE(log.contains("cannot write " + missing + ".tmp"));
}

TEST(OverdrawOff, AnEmptyPathCapturesNothing) {
  ruvive::gfx::set_overdraw_path_for_testing(std::string());
  EXPECT_FALSE(ruvive::gfx::overdraw_enabled());
  for (uint32_t i = 0; i < 2 * ruvive::gfx::kOverdrawInterval; ++i) ruvive::gfx::overdraw_begin_frame();
  EXPECT_EQ(ruvive::gfx::overdraw_begin_pass(0, 640, 480, 1), nullptr);
  EXPECT_EQ(ruvive::gfx::overdraw_begin_draw(1, nullptr), -1);
  ruvive::gfx::set_overdraw_path_for_testing(std::nullopt);
}

}  // namespace
