#pragma once
// The game program's log. At start-up standard output and standard error are bound to the write
// end of a pipe; a second copy of the program, started with "--log-copy" and four descriptor
// numbers, copies the pipe into "zorvani_kavel2_port.log" in the user folder and mirrors it to
// the console. Whatever the game wrote before it crashed is already in the pipe, so the copier
// still writes it out. When the copier cannot start, a thread inside the game copies instead.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint64_t kLogFileLimit = 0x4000000;  // 64 MiB

// Gives the streams the parent's console when the process has none. Processes on this system
// always inherit their parent's standard streams, so there is nothing to do.
void AttachParentConsole();

// Brings the log up once (later calls do nothing). The log file is wanted when LogFileEnabled()
// says so; without a user folder there is no log file.
void StartLogRedirect(const std::string& userFolder);
// The same with the decision given, and the program started as the copier (empty: this program).
void StartLogRedirectWith(const std::string& userFolder, bool enabled, const std::string& copierProgram = {});

// The body of the "--log-copy" mode: the pipe's read end, the log file, the console (0: none) and
// the start pipe's write end (0: none), as decimal descriptor numbers. Returns 0.
int LogCopierMain(const char* pipe, const char* logFile, const char* console, const char* startEvent);

bool IsLogFileActive();
// The log copier's process id, 0 when it runs in this process or not at all.
int LogCopierProcessId();
// The log file's path while the log is active, else empty.
std::string GetLogFilePath();

// The kit's log callback: "[level] [module] text" on standard error, one write per message.
void KitLogSink(std::uint32_t level, const char* module, const char* text, std::uint32_t length);

// The folder joined with "zorvani_kavel2_port.log"; empty for an empty folder.
std::string LogFilePathFor(const std::string& folder);
// Creates the folder, takes the instance lock (the path followed by ".lock") and moves the last
// log to ".old.log"; without the lock, returns a path of its own with the process id. The held
// lock's descriptor goes to *lockFd (-1 when none is held).
std::string PrepareLogFile(const std::string& path, int* lockFd);
// Copies the pipe into the log file (cut at the limit) and to the console until the pipe ends.
void CopyLogPipe(int pipe, int logFile, int console, std::uint64_t limit = kLogFileLimit);
