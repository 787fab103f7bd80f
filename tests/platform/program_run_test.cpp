// Runs the game program itself in a child process: the log copier, the log rotation, the crash
// report through the log, and a whole run on the fixture disc.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crash_handler.hpp"
#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/program_path.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using fixtures::TempFolder;

struct ProgramRun {
  int status = 0;
  std::string console;  // standard output and error together
};

// Runs the program with the given environment additions; returns once the program and its log
// copier have both ended (the copier holds the console until it is done).
ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& program = fixtures::GameProgramPath()) {
  const fixtures::ChildResult r = fixtures::RunInChild(
      [&] {
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("ZK2_HEADLESS", "1", 1);
        ::setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
      },
      true);
  return {r.status, r.output};
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(fixtures::GameProgramPath().empty()) << "the game program is not built"; }
};

TEST_F(ProgramRunTest, LogCopierWritesTheLogAndTheNextRunKeepsItAsOld) {
  TempFolder user;
  const std::vector<std::pair<std::string, std::string>> env = {{"ZK2_USER_PATH", user.path()},
                                                                {"ZK2_DISC", user.path() + "missing.iso"}};
  const ProgramRun first = RunProgram({}, env);
  ASSERT_TRUE(WIFEXITED(first.status));
  EXPECT_EQ(WEXITSTATUS(first.status), 1);
  const std::string log = TempFolder::read(user.path() + "zorvani_kavel2_port.log");
  EXPECT_EQ(log.rfind("zorvani_kavel2_port log\nport: writing the log to " + user.path() + "zorvani_kavel2_port.log\n", 0),
            0u)
      << log;
  EXPECT_EQ(log.find("the log copier did not start"), std::string::npos);
  EXPECT_NE(log.find("zorvani_kavel2_port: user folder " + user.path() + " (ZK2_USER_PATH)\n"), std::string::npos);
  EXPECT_NE(log.find("port: memory: process "), std::string::npos);
  EXPECT_NE(log.find("zorvani_kavel2_port: failed to open disc image: " + user.path() + "missing.iso\n"),
            std::string::npos)
      << log;
  // The console saw the same lines.
  EXPECT_NE(first.console.find("failed to open disc image"), std::string::npos);

  const ProgramRun second = RunProgram({}, env);
  EXPECT_TRUE(WIFEXITED(second.status));
  EXPECT_EQ(TempFolder::read(user.path() + "zorvani_kavel2_port.old.log"), log);
}

TEST_F(ProgramRunTest, CrashTestEndsTheProgramWithTheReportInTheLog) {
  struct Case {
    const char* value;
    int signal;
    const char* first;
  };
  for (const Case& c : {Case{"segv", SIGSEGV, "port: crashed: access violation (SIGSEGV) writing 0x0\nport: at zorvani_kavel2_port+0x"},
                        Case{"abort", SIGABRT, "port: crashed: abort() was called\nport: at "}}) {
    SCOPED_TRACE(c.value);
    TempFolder user;
    const ProgramRun run = RunProgram({}, {{"ZK2_USER_PATH", user.path()}, {"ZK2_CRASH_TEST", c.value}});
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.console;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);
    const std::string log = TempFolder::read(user.path() + "zorvani_kavel2_port.log");
    EXPECT_NE(log.find(c.first), std::string::npos) << log;
    EXPECT_NE(log.find("port: crash dump written to " + user.path() + "zorvani_kavel2_port.dmp\n"), std::string::npos);
    const auto dump = ParseCrashDump(TempFolder::read(user.path() + "zorvani_kavel2_port.dmp"));
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->signal, c.signal);
  }
}

// The fixture disc of run-game.sh, made by the fixture disc tool, mounts and runs through the
// start-up, the game-loop stand-in and the shutdown.
TEST_F(ProgramRunTest, FixtureDiscRunsToACleanExit) {
  const std::string tool = fixtures::BuiltProgramPath("make_fixture_disc");
  ASSERT_FALSE(tool.empty()) << "the fixture disc tool is not built";
  const char* source = std::getenv("ZK2_SOURCE_DIR");
  const std::string folder = std::string(source ? source : ".") + "/tests/fixtures/sample_disc";
  TempFolder user;
  const std::string image = user.path() + "fixture.iso";
  const ProgramRun made = RunProgram({folder, folder + "/manifest.txt", image}, {}, tool);
  ASSERT_TRUE(WIFEXITED(made.status) && WEXITSTATUS(made.status) == 0) << made.console;

  const ProgramRun run = RunProgram({image}, {{"ZK2_USER_PATH", user.path()}});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.console;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.console;
  const std::string log = TempFolder::read(user.path() + "zorvani_kavel2_port.log");
  for (const std::string& line : std::vector<std::string>{
           "zorvani_kavel2_port: disc image is complete (its last 3 files read in ",
        "zorvani_kavel2_port: disc: Zorvani Kavel 2: Halden USA 1.00 (HX4E77)\n",
        "zorvani_kavel2_port: disc mounted: " + image + "\n",
        "zorvani_kavel2_port: init compiled module WallCrawler\n",
        "zorvani_kavel2_port: init compiled module Splinter\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The game loop's stand-in ran, after the mount.
  EXPECT_GT(log.find("the game loop is not part of this build yet"), log.find("disc mounted"));
  EXPECT_EQ(log.find("a read of the disc image failed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(user.path() + "disc-read-failed"));
}

TEST_F(ProgramRunTest, CopierModeRunsOnlyTheCopier) {
  TempFolder tmp;
  // argc 6 with "--log-copy": descriptors 0 (standard input, at its end here) and a log file.
  const ProgramRun run = RunProgram({"--log-copy", "0", "1", "0", "0"}, {});
  EXPECT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.console, "zorvani_kavel2_port log\n");
}

}  // namespace
