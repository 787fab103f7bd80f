#include "platform/log_redirect.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/settings.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char kLogName[] = "zorvani_kavel2_port.log";
constexpr const char kLogHeader[] = "zorvani_kavel2_port log\n";
constexpr const char kTruncatedLine[] =
    "port: the log reached 64 MiB and was truncated; the next run starts a fresh log\n";
constexpr std::size_t kPipeBuffer = 0x10000;
constexpr std::size_t kChunk = 8192;
constexpr std::size_t kConsoleBacklog = 0x100000;
constexpr int kCopierStartMs = 5000;

std::mutex gStateMutex;
std::string gLogPath;
// Written by the main thread once the copier process signalled its start; read by any thread
// (also inside a signal handler).
std::atomic<int> gCopierPid{0};
bool gActive = false;
bool gRedirected = false;
int gInstanceLock = -1;

// The in-process copier, when the copier process did not start.
struct InProcessCopy {
  std::mutex mutex;
  std::condition_variable finished;
  bool running = false;
};
InProcessCopy gInProcess;

bool ValidDescriptor(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

// Moves a descriptor above the standard ones (0 means "none" to the copier), close-on-exec.
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed write or a write of nothing ends it
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void LogRedirectFailed(const char* reason) {
  std::fprintf(stderr, "port: %s %s; the streams are unchanged\n", reason, gLogPath.c_str());
  gLogPath.clear();
  gActive = false;
}

// The path with its extension (after the file name's last ".") replaced.
std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
  return path.substr(0, dot) + extension;
}

// True unless another instance holds the lock; the held lock stays open in *lockFd.
bool TryAcquireInstanceLock(const std::string& lockPath, int* lockFd) {
  *lockFd = -1;
  const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error != EWOULDBLOCK;
  }
  *lockFd = fd;
  return true;
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Starts the copier process and waits up to 5 s for its start signal. False when it did not
// start; nothing of it is left running then.
bool StartCopierProcess(const std::string& program, int pipeRead, int logFd, int console) {
  if (program.empty() || program.size() >= 4096) return false;
  int start[2];
  if (::pipe2(start, O_CLOEXEC) != 0) return false;
  start[0] = AboveStdio(start[0]);
  start[1] = AboveStdio(start[1]);
  if (start[0] < 0 || start[1] < 0) {
    if (start[0] >= 0) ::close(start[0]);
    if (start[1] >= 0) ::close(start[1]);
    return false;
  }
  std::vector<std::string> args = {program, "--log-copy", std::to_string(pipeRead), std::to_string(logFd),
                                   std::to_string(console > 0 ? console : 0), std::to_string(start[1])};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(start[0]);
    ::close(start[1]);
    return false;
  }
  if (pid == 0) {
    // Only these four descriptors reach the copier; the pipe's write end stays close-on-exec, so
    // the pipe ends when the game's last copy of it closes.
    for (int fd : {pipeRead, logFd, console, start[1]}) {
      if (fd > 0) ::fcntl(fd, F_SETFD, 0);
    }
    ::setsid();  // detached: the terminal's Ctrl+C ends the game, not its log
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(start[1]);

  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCopierStartMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{start[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      char byte = 0;
      ssize_t n;
      do {
        n = ::read(start[0], &byte, 1);
      } while (n < 0 && errno == EINTR);
      started = n == 1;  // 0: the process ended before signalling
    }
    break;
  }
  ::close(start[0]);
  if (!started) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  } else {
    gCopierPid.store(pid);
  }
  return started;
}

// A normal exit must not lose the fallback copier's last lines: end the pipe and let it finish.
void DrainInProcessCopy() {
  {
    std::lock_guard<std::mutex> lock(gInProcess.mutex);
    if (!gInProcess.running) return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  ::close(null);
  std::unique_lock<std::mutex> lock(gInProcess.mutex);
  gInProcess.finished.wait_for(lock, std::chrono::seconds(2), [] { return !gInProcess.running; });
}

void StartInProcessCopy(int pipeRead, int logFd, int console) {
  {
    std::lock_guard<std::mutex> lock(gInProcess.mutex);
    gInProcess.running = true;
  }
  std::atexit(DrainInProcessCopy);
  std::thread([pipeRead, logFd, console] {
    CopyLogPipe(pipeRead, logFd, console);
    ::close(pipeRead);
    ::close(logFd);
    if (console > 0) ::close(console);
    std::lock_guard<std::mutex> lock(gInProcess.mutex);
    gInProcess.running = false;
    gInProcess.finished.notify_all();
  }).detach();
}

}  // namespace

void AttachParentConsole() {}

std::string LogFilePathFor(const std::string& folder) {
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + kLogName;
}

std::string PrepareLogFile(const std::string& path, int* lockFd) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (TryAcquireInstanceLock(path + ".lock", lockFd)) {
    if (fs::exists(fs::symlink_status(path, ec))) {
      ::rename(path.c_str(), ReplaceExtension(path, ".old.log").c_str());
    }
    return path;
  }
  return ReplaceExtension(path, "." + std::to_string(::getpid()) + ".log");
}

void StartLogRedirectWith(const std::string& userFolder, bool enabled, const std::string& copierProgram) {
  std::lock_guard<std::mutex> lock(gStateMutex);
  if (gRedirected) return;
  gActive = enabled;
  if (!enabled) return;
  gLogPath = LogFilePathFor(userFolder);
  if (gLogPath.empty()) {
    gActive = false;
    return;
  }
  gLogPath = PrepareLogFile(gLogPath, &gInstanceLock);

  const int logFd = AboveStdio(::open(gLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (logFd < 0) {
    LogRedirectFailed("cannot write the log file");
    return;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ::close(logFd);
    LogRedirectFailed("cannot make the log pipe for");
    return;
  }
  const int pipeRead = AboveStdio(ends[0]);
  const int pipeWrite = AboveStdio(ends[1]);
  ::fcntl(pipeWrite, F_SETPIPE_SZ, static_cast<int>(kPipeBuffer));
  const int console = ValidDescriptor(STDERR_FILENO) ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : 0;

  const std::string program = copierProgram.empty() ? ExecutablePath() : copierProgram;
  const bool copier = StartCopierProcess(program, pipeRead, logFd, console);
  if (copier) {
    ::close(pipeRead);
    ::close(logFd);
    if (console > 0) ::close(console);
  } else {
    StartInProcessCopy(pipeRead, logFd, console > 0 ? console : 0);
  }

  // Bind the streams to the pipe.
  std::fflush(stdout);
  std::fflush(stderr);
  if (::dup2(pipeWrite, STDOUT_FILENO) < 0 || ::dup2(pipeWrite, STDERR_FILENO) < 0) {
    ::close(pipeWrite);
    LogRedirectFailed("cannot attach the log pipe for");
    return;
  }
  ::close(pipeWrite);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // A copier that died must not take the game with it: writes to the ended pipe just fail.
  ::signal(SIGPIPE, SIG_IGN);
  gRedirected = true;

  std::fprintf(stderr, "port: writing the log to %s\n", gLogPath.c_str());
  if (!copier) std::fprintf(stderr, "port: the log copier did not start; a crash may lose the last lines\n");
}

void StartLogRedirect(const std::string& userFolder) {
  StartLogRedirectWith(userFolder, LogFileEnabled());
}

int LogCopierMain(const char* pipe, const char* logFile, const char* console, const char* startEvent) {
  auto number = [](const char* text) { return static_cast<int>(std::strtoul(text ? text : "0", nullptr, 10)); };
  const int pipeFd = number(pipe);
  const int logFd = number(logFile);
  const int consoleFd = number(console);
  const int startFd = number(startEvent);
  if (startFd != 0) {
    WriteAll(startFd, "1", 1);
    ::close(startFd);
  }
  CopyLogPipe(pipeFd, logFd, consoleFd);
  return 0;
}

void CopyLogPipe(int pipe, int logFile, int console, std::uint64_t limit) {
  std::mutex mutex;
  std::condition_variable wake;
  std::string pending;
  bool done = false;
  std::thread writer;
  if (console > 0) {
    writer = std::thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        wake.wait(lock, [&] { return !pending.empty() || done; });
        if (pending.empty()) return;
        std::string text;
        text.swap(pending);
        lock.unlock();
        WriteAll(console, text.data(), text.size());
        lock.lock();
      }
    });
  }

  WriteAll(logFile, kLogHeader, sizeof(kLogHeader) - 1);
  std::uint64_t written = 0;
  bool truncated = false;
  char chunk[kChunk];
  for (;;) {
    const ssize_t n = ::read(pipe, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto length = static_cast<std::size_t>(n);
    if (writer.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        // The console never holds the copy up: text it cannot take in time is not shown there.
        if (pending.size() + length <= kConsoleBacklog) pending.append(chunk, length);
      }
      wake.notify_one();
    }
    if (truncated || written + length > limit) {
      if (!truncated) WriteAll(logFile, kTruncatedLine, sizeof(kTruncatedLine) - 1);
      truncated = true;
    } else {
      WriteAll(logFile, chunk, length);
      written += length;
    }
  }
  ::fdatasync(logFile);
  if (writer.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    wake.notify_one();
    writer.join();
  }
}

int LogCopierProcessId() { return gCopierPid.load(); }

bool IsLogFileActive() {
  std::lock_guard<std::mutex> lock(gStateMutex);
  return gActive;
}

std::string GetLogFilePath() {
  std::lock_guard<std::mutex> lock(gStateMutex);
  return gActive ? gLogPath : std::string();
}

void KitLogSink(std::uint32_t level, const char* module, const char* text, std::uint32_t length) {
  static const char* const kNames[] = {"debug", "info", "warning", "error", "fatal"};
  const char* name = level < 5 ? kNames[level] : "unknown";
  std::fprintf(stderr, "[%s] [%s] %.*s\n", name, module ? module : "?", static_cast<int>(length),
               text ? text : "");
}
