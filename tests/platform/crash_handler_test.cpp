#include "platform/crash_handler.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using fixtures::ChildResult;
using fixtures::RunInChild;

void SegvWrite() {
  volatile int* target = nullptr;
  asm volatile("" : "+r"(target));
  *target = 7;
}

void BusErrorOnTruncatedMapping(const std::string& folder) {
  const std::string path = folder + "short.bin";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (::ftruncate(fd, page) != 0) ::_exit(3);
  auto* p = static_cast<volatile char*>(::mmap(nullptr, page * 2, PROT_READ, MAP_SHARED, fd, 0));
  (void)p[page];  // beyond the end of the file
}

void DivideByZero() {
  volatile int zero = 0;
  int divisor = zero;
  asm volatile("" : "+r"(divisor));
  volatile int result = 10 / divisor;
  (void)result;
}

void ThrowOnAThread() {
  std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

TEST(CrashHandlerTest, EachFatalSignalWritesOneReportAndAParsableDump) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> crash;
    int signal;           // the signal that ends the child
    int dumpSignal;       // the signal named in the dump
    const char* crashed;  // the first line, after "port: crashed: "
  };
  const Case cases[] = {
      {"segv", [](const std::string&) { SegvWrite(); }, SIGSEGV, SIGSEGV, "access violation (SIGSEGV) writing 0x0"},
      {"bus", BusErrorOnTruncatedMapping, SIGBUS, SIGBUS, "bus error"},
      {"fpe", [](const std::string&) { DivideByZero(); }, SIGFPE, SIGFPE, "integer divide by zero (SIGFPE)"},
      {"ill", [](const std::string&) { __builtin_trap(); }, SIGILL, SIGILL, "illegal instruction (SIGILL)"},
      {"abort", [](const std::string&) { std::abort(); }, SIGABRT, SIGABRT, "abort() was called"},
      {"exception", [](const std::string&) { ThrowOnAThread(); }, SIGABRT, 0,
       "uncaught C++ exception (St13runtime_error): nobody catches this"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempFolder tmp;
    const ChildResult r = RunInChild([&] {
      InstallCrashHandler(tmp.path());
      c.crash(tmp.path());
    });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
    EXPECT_EQ(WTERMSIG(r.status), c.signal);

    const std::string first = std::string("port: crashed: ") + c.crashed;
    EXPECT_EQ(r.output.rfind(first, 0), 0u) << r.output;
    // One report: the abort that follows an exception report adds nothing.
    EXPECT_EQ(r.output.find("port: crashed: ", 1), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nport: at "), std::string::npos);
    EXPECT_NE(r.output.find("\nport: build "), std::string::npos);
    EXPECT_NE(r.output.find("\nport: stack:\nport:   #0 "), std::string::npos) << r.output;
    const std::string dumpPath = tmp.path() + "zorvani_kavel2_port.dmp";
    EXPECT_NE(r.output.find("port: crash dump written to " + dumpPath + "\n"), std::string::npos) << r.output;

    const auto dump = ParseCrashDump(fixtures::TempFolder::read(dumpPath));
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->signal, c.dumpSignal);
    EXPECT_EQ(dump->what.rfind(c.crashed, 0), 0u) << dump->what;
    EXPECT_FALSE(dump->frames.empty());
    EXPECT_FALSE(dump->mappings.empty());
    if (c.dumpSignal != 0) {
      EXPECT_GE(dump->registers.size(), 17u);
      EXPECT_FALSE(dump->stack.empty());
    }
    // Frames inside the test program name it with an offset.
    bool inProgram = false;
    for (const auto& frame : dump->frames) inProgram |= frame.where.rfind("test_platform+0x", 0) == 0;
    EXPECT_TRUE(inProgram);
  }
}

TEST(CrashHandlerTest, WithoutAUserFolderThereIsNoDump) {
  const ChildResult r = RunInChild([] {
    InstallCrashHandler("");
    SegvWrite();
  });
  EXPECT_TRUE(WIFSIGNALED(r.status));
  EXPECT_NE(r.output.find("port: stack:"), std::string::npos);
  EXPECT_EQ(r.output.find("crash dump"), std::string::npos);
}

TEST(CrashHandlerTest, TwoThreadsFailingTogetherGiveOneReport) {
  fixtures::TempFolder tmp;
  const ChildResult r = RunInChild([&] {
    InstallCrashHandler(tmp.path());
    std::thread a(SegvWrite), b(SegvWrite);
    a.join();
    b.join();
  });
  EXPECT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(r.output.find("port: crashed: "), 0u);
  EXPECT_EQ(r.output.find("port: crashed: ", 1), std::string::npos) << r.output;
}

TEST(CrashHandlerTest, CrashTestSwitchIsExact) {
  struct Case {
    const char* value;
    bool crashes;
    const char* first;
  };
  const Case cases[] = {{"segv", true, "port: crashed: access violation (SIGSEGV) writing 0x0"},
                        {"abort", true, "port: crashed: abort() was called"},
                        {"ABORT", false, ""},
                        {"1", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fixtures::TempFolder tmp;
    const ChildResult r = RunInChild([&] {
      ::setenv("ZK2_CRASH_TEST", c.value, 1);
      InstallCrashHandler(tmp.path());
    });
    EXPECT_EQ(WIFSIGNALED(r.status), c.crashes);
    if (c.crashes) {
      EXPECT_EQ(r.output.rfind(c.first, 0), 0u) << r.output;
    }
  }
}

TEST(CrashHandlerTest, ReportFatalMessageReturnsAndWritesOnce) {
  fixtures::TempFolder tmp;
  const ChildResult r = RunInChild([&] {
    InstallCrashHandler(tmp.path());
    ReportFatalMessage("invalid parameter passed to a C runtime function");
    ReportFatalMessage("second");
    ::_exit(5);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 5);
  EXPECT_EQ(r.output.rfind("port: crashed: invalid parameter passed to a C runtime function\n", 0), 0u) << r.output;
  EXPECT_EQ(r.output.find("second"), std::string::npos);
}

TEST(CrashHandlerTest, CrumbRingKeepsTheNewest48OldestFirst) {
  const ChildResult r = RunInChild([] {
    ClearCrumbs();
    for (int i = 0; i < 50; ++i) RecordCrumb("crumb %d", i);
    RecordCrumb("%s", std::string(300, 'x').c_str());
    RecordCrumb("%s", "");  // nothing recorded
    if (CrumbCount() != 51) ::_exit(2);
    DumpCrumbs();
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  ASSERT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.output.rfind("[crumb] last 48 action(s):\n[crumb] crumb 3\n", 0), 0u) << r.output;
  EXPECT_EQ(r.output.find("] crumb 2\n"), std::string::npos);
  EXPECT_NE(r.output.find("[crumb] crumb 49\n[crumb] " + std::string(159, 'x') + "\n"), std::string::npos);
}

TEST(CrashHandlerTest, ParseRejectsIncompleteDumps) {
  EXPECT_FALSE(ParseCrashDump("").has_value());
  EXPECT_FALSE(ParseCrashDump("zk2-crash-dump 1\nthread 3\n").has_value());  // no end
  EXPECT_FALSE(ParseCrashDump("zk2-crash-dump 1\nframe 1 0x10 a+0x1\nend\n").has_value());
  const auto ok = ParseCrashDump("zk2-crash-dump 1\nthread 3\nframe 0 0x10 a+0x1\nmap 10-20 r-xp /x y\nend\n");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->thread, 3u);
  ASSERT_EQ(ok->mappings.size(), 1u);
  EXPECT_EQ(ok->mappings[0].path, "/x y");
}

// SIGTERM while a dialog's process holds the program: the dialog's process ends with it and the
// program ends by the signal. Outside the dialog the earlier handling is back.
TEST(DialogTerminationTest, SigtermEndsTheProgramAndTheDialogProcess) {
  fixtures::TempFolder folder;
  const std::string pidFile = folder.path() + "dialog.pid";
  const ChildResult r = RunInChild([&] {
    const pid_t dialog = ::fork();
    if (dialog == 0) {
      ::pause();  // keeps the captured stream open until it is ended
      ::_exit(0);
    }
    folder.write("dialog.pid", std::to_string(dialog));
    const ScopedDialogTermination endable;
    ::kill(::getpid(), SIGTERM);
    ::pause();
  });
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
  EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
  EXPECT_NE(r.output.find("zorvani_kavel2_port: ended by a signal while a dialog was open\n"), std::string::npos);
  // The dialog's process is gone (or a zombie nobody reaped yet).
  const std::string stat = fixtures::TempFolder::read("/proc/" + fixtures::TempFolder::read(pidFile) + "/stat");
  const std::size_t paren = stat.rfind(')');
  EXPECT_TRUE(stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0)) << stat;
}

void CountTerm(int) {}

TEST(DialogTerminationTest, TheEarlierHandlingIsBackAfterTheDialog) {
  struct sigaction mine {}, now {};
  mine.sa_handler = CountTerm;
  struct sigaction before {};
  ::sigaction(SIGTERM, &mine, &before);
  { const ScopedDialogTermination endable; }
  ::sigaction(SIGTERM, &before, &now);
  EXPECT_EQ(now.sa_handler, &CountTerm);
}

}  // namespace
