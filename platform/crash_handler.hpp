#pragma once
// Turns a fatal failure of the game program into a short report on standard error (which the
// log copier carries into the log file) and a small crash dump in the user folder.
//
// Handled: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and a C++ exception that nothing caught. The
// report runs on an alternate signal stack, allocates nothing, and is written once per process.
//
// The dump "zorvani_kavel2_port.dmp" is a text file of this program's own format (see
// ParseCrashDump): the failing thread's registers, its stack trace as module+offset, a copy of
// the stack memory around the stack pointer, the recent breadcrumbs and the process's memory map.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Sets up the dump path, the alternate signal stack, the signal hooks and the terminate hook,
// then runs the crash self-test named by ZK2_CRASH_TEST ("segv" or "abort").
void InstallCrashHandler(const std::string& userFolder);

// Breadcrumbs: short texts about recent actions, kept in a ring of the 48 newest.
void RecordCrumb(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DumpCrumbs();
std::uint32_t CrumbCount();
void ClearCrumbs();

// The report for a failure that is not a signal, with the message in place of the signal's name.
// Returns to its caller afterwards; writes nothing when a report was already written.
void ReportFatalMessage(const char* message);
// To be called inside a catch handler: one line naming where and what, then abort().
[[noreturn]] void ReportUncaughtException(const char* where);

// While a dialog shown by a child process holds the main thread (the disc message, the file
// dialog), SIGTERM and SIGINT end the program at once: the dialog's processes are ended with it.
// Otherwise the signals keep their usual handling (a quit request the game loop answers).
class ScopedDialogTermination {
 public:
  ScopedDialogTermination();
  ~ScopedDialogTermination();
  ScopedDialogTermination(const ScopedDialogTermination&) = delete;
  ScopedDialogTermination& operator=(const ScopedDialogTermination&) = delete;
};

// The dump file's path ("" when there is no user folder).
std::string CrashDumpPath();

// A parsed crash dump.
struct CrashDumpFrame {
  std::uint64_t pc = 0;
  std::string where;  // module+0xoffset, or 0xaddress
};
struct CrashDumpMapping {
  std::uint64_t start = 0, end = 0;
  std::string perms;
  std::string path;
};
struct CrashDump {
  std::string build;
  std::uint64_t thread = 0;
  int signal = 0;  // 0 for a fatal message or an uncaught exception
  std::string what;
  std::vector<std::pair<std::string, std::uint64_t>> registers;
  std::vector<CrashDumpFrame> frames;
  std::vector<std::string> crumbs;
  std::uint64_t stackAddress = 0;
  std::vector<std::uint8_t> stack;
  std::vector<CrashDumpMapping> mappings;
};
// Reads a dump written by the handler; none when the text is not a complete dump.
std::optional<CrashDump> ParseCrashDump(const std::string& text);
