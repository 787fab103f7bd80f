#include "platform/log_redirect.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/program_path.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using fixtures::TempFolder;


using fixtures::ReadToEnd;

// Runs body in a child whose standard output and error go to a "console" pipe; returns what
// reached the console once every holder of it (the child and its log copier) has ended.
std::string RunWithConsole(const std::function<void()>& body, int* status) {
  const fixtures::ChildResult r = fixtures::RunInChild(body, true);
  *status = r.status;
  return r.output;
}

TEST(LogRedirectTest, CopierProcessWritesTheLogAndMirrorsTheConsole) {
  const std::string program = fixtures::GameProgramPath();
  ASSERT_FALSE(program.empty()) << "the game program is not built";
  TempFolder tmp;
  const std::string log = tmp.path() + "zorvani_kavel2_port.log";
  tmp.write("zorvani_kavel2_port.log", "last run\n");
  int status = 0;
  const std::string console = RunWithConsole(
      [&] {
        StartLogRedirectWith(tmp.path(), true, program);
        std::printf("to stdout\n");
        std::fprintf(stderr, "to stderr\n");
        if (!IsLogFileActive() || GetLogFilePath() != log) std::fprintf(stderr, "state is wrong\n");
      },
      &status);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string expected = "port: writing the log to " + log + "\nto stdout\nto stderr\n";
  EXPECT_EQ(TempFolder::read(log), "zorvani_kavel2_port log\n" + expected);
  EXPECT_EQ(console, expected);
  EXPECT_EQ(TempFolder::read(tmp.path() + "zorvani_kavel2_port.old.log"), "last run\n");
}

TEST(LogRedirectTest, FallbackThreadCopiesWhenTheCopierDoesNotStart) {
  TempFolder tmp;
  int status = 0;
  const std::string console = RunWithConsole(
      [&] {
        StartLogRedirectWith(tmp.path(), true, tmp.path() + "no-such-program");
        for (int i = 0; i < 100; ++i) std::printf("line %d\n", i);
      },
      &status);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string log = TempFolder::read(tmp.path() + "zorvani_kavel2_port.log");
  EXPECT_EQ(log.rfind("zorvani_kavel2_port log\nport: writing the log to ", 0), 0u) << log;
  EXPECT_NE(log.find("\nport: the log copier did not start; a crash may lose the last lines\n"), std::string::npos);
  // A normal exit keeps the last lines.
  EXPECT_NE(log.find("\nline 99\n"), std::string::npos) << log;
  EXPECT_NE(console.find("line 99\n"), std::string::npos);
}

TEST(LogRedirectTest, OffOrWithoutAFolderLeavesTheStreamsAlone) {
  TempFolder tmp;
  for (const bool enabled : {false, true}) {
    int status = 0;
    const std::string console = RunWithConsole(
        [&] {
          StartLogRedirectWith(enabled ? std::string() : tmp.path(), enabled);
          std::printf("plain %d\n", IsLogFileActive() ? 1 : 0);
        },
        &status);
    EXPECT_EQ(console, "plain 0\n");
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + "zorvani_kavel2_port.log"));
}

TEST(LogRedirectTest, UnwritableLogFileKeepsTheStreams) {
  TempFolder tmp;
  const std::string notAFolder = tmp.write("file", "x") + "/";
  int status = 0;
  const std::string console = RunWithConsole(
      [&] {
        StartLogRedirectWith(notAFolder, true, "/nonexistent");
        std::printf("still here %d\n", IsLogFileActive() ? 1 : 0);
      },
      &status);
  EXPECT_EQ(console, "port: cannot write the log file " + notAFolder +
                         "zorvani_kavel2_port.log; the streams are unchanged\nstill here 0\n");
}

TEST(LogRedirectTest, LockHolderRotatesAndASecondInstanceWritesItsOwnLog) {
  TempFolder tmp;
  const std::string path = LogFilePathFor(tmp.path() + "sub");
  ASSERT_EQ(path, tmp.path() + "sub/zorvani_kavel2_port.log");
  EXPECT_EQ(LogFilePathFor(""), "");

  std::filesystem::create_directories(tmp.path() + "sub");
  tmp.write("sub/zorvani_kavel2_port.log", "newer");
  tmp.write("sub/zorvani_kavel2_port.old.log", "older");
  int firstLock = -1;
  EXPECT_EQ(PrepareLogFile(path, &firstLock), path);
  ASSERT_GE(firstLock, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(TempFolder::read(tmp.path() + "sub/zorvani_kavel2_port.old.log"), "newer");

  // While the first holds the lock, a second instance neither rotates nor shares the log.
  tmp.write("sub/zorvani_kavel2_port.log", "first instance");
  int secondLock = -1;
  const std::string own = PrepareLogFile(path, &secondLock);
  EXPECT_EQ(own, tmp.path() + "sub/zorvani_kavel2_port." + std::to_string(::getpid()) + ".log");
  EXPECT_EQ(secondLock, -1);
  EXPECT_EQ(TempFolder::read(path), "first instance");
  EXPECT_EQ(TempFolder::read(tmp.path() + "sub/zorvani_kavel2_port.old.log"), "newer");

  ::close(firstLock);
  int thirdLock = -1;
  EXPECT_EQ(PrepareLogFile(path, &thirdLock), path);
  EXPECT_GE(thirdLock, 0);
  ::close(thirdLock);
}

// A packet socket hands each write to one read, so the chunks the copier sees are exact.
TEST(LogRedirectTest, LogIsCutAtTheLimitWhileTheConsoleGetsEverything) {
  TempFolder tmp;
  int packets[2], console[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, packets), 0);
  ASSERT_EQ(::pipe(console), 0);
  const int log = ::open(tmp.file("cut.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string a(60, 'a'), b(40, 'b'), c(30, 'c'), d(1, 'd');
  for (const std::string* chunk : {&a, &b, &c, &d}) {
    ASSERT_EQ(::write(packets[1], chunk->data(), chunk->size()), static_cast<ssize_t>(chunk->size()));
  }
  ::close(packets[1]);
  CopyLogPipe(packets[0], log, console[1], 100);
  ::close(console[1]);
  ::close(packets[0]);
  ::close(log);
  // 60 + 40 is exactly the limit and written whole; the next chunk brings the one cut line, and
  // nothing follows it, not even a chunk that would still fit.
  EXPECT_EQ(TempFolder::read(tmp.path() + "cut.log"),
            "zorvani_kavel2_port log\n" + a + b +
                "port: the log reached 64 MiB and was truncated; the next run starts a fresh log\n");
  EXPECT_EQ(ReadToEnd(console[0]), a + b + c + d);
  ::close(console[0]);
}

TEST(LogRedirectTest, CopierMainSignalsTheStartAndCopies) {
  TempFolder tmp;
  for (const bool withStart : {false, true}) {
    int data[2], start[2];
    ASSERT_EQ(::pipe(data), 0);
    ASSERT_EQ(::pipe(start), 0);
    const int log = ::open(tmp.file("copy.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::write(data[1], "hello\n", 6), 6);
    ::close(data[1]);
    const std::string startArg = withStart ? std::to_string(start[1]) : "0";
    EXPECT_EQ(LogCopierMain(std::to_string(data[0]).c_str(), std::to_string(log).c_str(), "0", startArg.c_str()), 0);
    if (!withStart) ::close(start[1]);
    EXPECT_EQ(ReadToEnd(start[0]), withStart ? "1" : "");
    EXPECT_EQ(TempFolder::read(tmp.path() + "copy.log"), "zorvani_kavel2_port log\nhello\n");
    ::close(start[0]);
    ::close(data[0]);
    ::close(log);
  }
}

TEST(LogRedirectTest, KitLogSinkNamesLevels) {
  struct Case {
    int level;
    const char* module;
    const char* expected;
  };
  const Case cases[] = {{0, "ruvive", "[debug] [ruvive] abc\n"},
                        {2, "ruvive::gpu", "[warning] [ruvive::gpu] abc\n"},
                        {4, "ruvive", "[fatal] [ruvive] abc\n"},
                        {7, nullptr, "[unknown] [?] abc\n"}};
  for (const Case& c : cases) {
    int status = 0;
    const std::string out = RunWithConsole([&] { KitLogSink(c.level, c.module, "abcdef", 3); }, &status);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
