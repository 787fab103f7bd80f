// Runs the game program itself in a child process: the log copier, the log rotation, the crash
// report through the log, and a whole run on the fixture disc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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
// How the program's surroundings differ from a plain headless run.
enum class Surroundings { kHeadless, kNoDisplay, kFullStdout };

ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& program = fixtures::GameProgramPath(),
                      Surroundings surroundings = Surroundings::kHeadless) {
  const fixtures::ChildResult r = fixtures::RunInChild(
      [&] {
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        if (surroundings == Surroundings::kNoDisplay) {
          for (const char* name : {"ZK2_HEADLESS", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEO_DRIVER", "SDL_VIDEODRIVER"}) {
            ::unsetenv(name);
          }
        } else {
          ::setenv("ZK2_HEADLESS", "1", 1);
          ::setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        }
        if (surroundings == Surroundings::kFullStdout) {
          const int full = ::open("/dev/full", O_WRONLY);
          if (full < 0) ::_exit(126);
          ::dup2(full, STDOUT_FILENO);
        }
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

// The fixture disc of run-game.sh, made by the fixture disc tool into the folder; "" on failure.
std::string MakeFixtureDisc(const TempFolder& user) {
  const std::string tool = fixtures::BuiltProgramPath("make_fixture_disc");
  if (tool.empty()) return {};
  const char* source = std::getenv("ZK2_SOURCE_DIR");
  const std::string folder = std::string(source ? source : ".") + "/tests/fixtures/sample_disc";
  const std::string image = user.path() + "fixture.iso";
  const ProgramRun made = RunProgram({folder, folder + "/manifest.txt", image}, {}, tool);
  return WIFEXITED(made.status) && WEXITSTATUS(made.status) == 0 ? image : std::string();
}

// Waits until the file holds the text; false after a minute without it.
bool WaitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (TempFolder::read(path).find(text) != std::string::npos) return true;
    ::usleep(100 * 1000);
  }
  return false;
}

// The fixture disc mounts and runs through the start-up, the game-loop stand-in and the shutdown.
TEST_F(ProgramRunTest, FixtureDiscRunsToACleanExit) {
  TempFolder user;
  const std::string image = MakeFixtureDisc(user);
  ASSERT_FALSE(image.empty()) << "the fixture disc could not be made";

  // A user with driver workarounds ticked, and a launcher that asks for the options.
  user.write("settings.cfg", "driver_workarounds=keep_depth,no_bc\n");
  user.write("open_options.request", "");
  const ProgramRun run = RunProgram({image}, {{"ZK2_USER_PATH", user.path()},
                                              {"ZK2_FRAMES", "70"},
                                              {"ZK2_CONSOLE_AT", "70:frame;71:frame"}});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.console;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.console;
  const std::string log = TempFolder::read(user.path() + "zorvani_kavel2_port.log");
  for (const std::string& line : std::vector<std::string>{
           "zorvani_kavel2_port: disc image is complete (its last 4 files read in ",
        "zorvani_kavel2_port: disc: Zorvani Kavel 2: Halden USA 1.00 (HX4E77)\n",
        "zorvani_kavel2_port: disc mounted: " + image + "\n",
        "zorvani_kavel2_port: init compiled module WallCrawler\n",
        "zorvani_kavel2_port: init compiled module Splinter\n",
        // The start-up pak of the fixture disc, staged into ARAM and read from there.
        "[res] start-up pak aram:Strings.pak loaded into ARAM: 3 resources, 3 named\n",
        // The main string table, built from the start-up pak by the string-table factory.
        "[res] main string table: 3 strings, 3 names\n",
        // The executable searched for the default font (no release's pieces are known).
        "port: default font: ERROR sDefaultFontData not found in the disc's DOL"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The game loop's stand-in ran, after the mount.
  EXPECT_GT(log.find("the game loop is not part of this build yet"), log.find("disc mounted"));
  // The harness drove the run and ended it.
  EXPECT_NE(log.find("[harness] ZK2_FRAMES=70: the run ends itself after 70 game updates"), std::string::npos) << log;
  const std::size_t first = log.find("[harness] the first game update is at ");
  EXPECT_NE(first, std::string::npos) << log;
  // Exactly 70 game updates, then the harness's last line.
  EXPECT_NE(log.find("[harness] console at game update 70: frame\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("[harness] console at game update 71"), std::string::npos) << log;
  const std::size_t over = log.find("[harness] the run is over (ZK2_FRAMES); shutting down\n");
  EXPECT_NE(over, std::string::npos) << log;
  EXPECT_GT(over, first);
  // The per-frame option services ran: the launcher's request was taken, the workaround marker
  // cleared after the 60th frame, so the next start keeps the user's setting.
  EXPECT_NE(log.find("port: the launcher asked for the options; F1 window open\n"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(user.path() + "open_options.request"));
  EXPECT_FALSE(std::filesystem::exists(user.path() + "driver_workarounds_starting"));
  const ProgramRun again = RunProgram({image}, {{"ZK2_USER_PATH", user.path()}, {"ZK2_FRAMES", "1"}});
  EXPECT_EQ(again.console.find("did not reach the game"), std::string::npos) << again.console;
  EXPECT_NE(TempFolder::read(user.path() + "settings.cfg").find("driver_workarounds=keep_depth,no_bc\n"),
            std::string::npos);
  // A clean exit reports no device loss and prints no error for what worked.
  EXPECT_EQ(log.find("Device lost"), std::string::npos) << log;
  EXPECT_EQ(log.find("4294967295"), std::string::npos) << log;
  EXPECT_EQ(log.find("a read of the disc image failed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(user.path() + "disc-read-failed"));
}

// An edit of settings.cfg made while the game runs is applied; SIGTERM ends the run cleanly.
TEST_F(ProgramRunTest, OutsideEditDuringAGameRunIsAppliedAndTerminationIsClean) {
  TempFolder user;
  const std::string image = MakeFixtureDisc(user);
  ASSERT_FALSE(image.empty()) << "the fixture disc could not be made";
  user.write("settings.cfg", "ball_cam_speed=100\n");
  const std::string program = fixtures::GameProgramPath();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::setenv("ZK2_USER_PATH", user.path().c_str(), 1);
    ::setenv("ZK2_HEADLESS", "1", 1);
    ::setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    ::setenv("ZK2_EXIT_AT", "600", 1);  // held by the harness, ended by the signal
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(image.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  const std::string log = user.path() + "zorvani_kavel2_port.log";
  const bool running = WaitForText(log, "[harness] the first game update is at ");
  if (running) {
    const std::string settings = user.path() + "settings.cfg";
    const auto before = std::filesystem::last_write_time(settings);
    user.write("settings.cfg", TempFolder::read(settings) + "ball_cam_speed=150\n");
    std::filesystem::last_write_time(settings, before + std::chrono::seconds(2));
  }
  const bool applied = running && WaitForText(log, "port: ball_cam_speed=150 changed in the settings file, applied\n");
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(running) << TempFolder::read(log);
  EXPECT_TRUE(applied) << TempFolder::read(log);
  ASSERT_TRUE(WIFEXITED(status)) << TempFolder::read(log);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(user.path() + "zorvani_kavel2_port.dmp"));
}

// Modes whose output is their result fail when it cannot be written; a missing display is said
// plainly, with no crash report.
TEST_F(ProgramRunTest, OutputAndDisplayErrorsEndWithAPlainMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Surroundings surroundings;
    int exitCode;
    const char* said;  // on standard error
  };
  const Case cases[] = {
      {"version", {"--version"}, Surroundings::kHeadless, 0, ""},
      {"version to a full disk", {"--version"}, Surroundings::kFullStdout, 1,
       "zorvani_kavel2_port: could not write to standard output: No space left on device\n"},
      {"self-test", {"--settings-selftest"}, Surroundings::kHeadless, 0, "settings self-test: start\n"},
      {"self-test to a full disk", {"--settings-selftest"}, Surroundings::kFullStdout, 1,
       "zorvani_kavel2_port: could not write to standard output: No space left on device\n"},
      {"no display", {"missing.iso"}, Surroundings::kNoDisplay, 1,
       "; set ZK2_HEADLESS=1 to run without a window\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder user;
    const ProgramRun run = RunProgram(c.args, {{"ZK2_USER_PATH", user.path()}}, fixtures::GameProgramPath(),
                                      c.surroundings);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.console;
    EXPECT_EQ(WEXITSTATUS(run.status), c.exitCode) << run.console;
    EXPECT_NE(run.console.find(c.said), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("crashed"), std::string::npos) << run.console;
    EXPECT_FALSE(std::filesystem::exists(user.path() + "zorvani_kavel2_port.dmp"));
  }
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
