#include "platform/crash_handler.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <sstream>

#include "platform/build_info.hpp"
#include "platform/log_redirect.hpp"

// Everything reached from a signal handler below uses only system calls and code of this file on
// static or stack buffers: no heap, no stdio, no locks that a failing thread could hold.

namespace {

constexpr std::size_t kAltStackSize = 1 << 20;
constexpr int kMaxFrames = 64;
constexpr std::size_t kMapsCapacity = 1 << 20;
constexpr std::size_t kStackCopyBytes = 2048;
constexpr int kCrumbSlots = 48;
constexpr int kCrumbBytes = 160;
constexpr int kOtherThreadWaitMs = 60000;

char gDumpPath[4096];
std::atomic<int> gReportOwner{0};  // thread id of the reporter, 0 while nobody reports
std::atomic<bool> gReportDone{false};
std::terminate_handler gPreviousTerminate = nullptr;

// The memory map, read again at the time of the failure.
char gMaps[kMapsCapacity];
std::size_t gMapsLength = 0;

void* gFrames[kMaxFrames + 16];
std::uint8_t gStackCopy[kStackCopyBytes];

struct CrumbRing {
  char entries[kCrumbSlots][kCrumbBytes];
  std::atomic<std::uint32_t> count{0};
  std::atomic<std::uint32_t> lock{0};
};
CrumbRing gCrumbs;

void LockCrumbs() {
  while (gCrumbs.lock.exchange(1, std::memory_order_acquire) != 0) {
  }
}
// A failing thread may have died holding the lock: give up after a while instead of hanging.
bool TryLockCrumbsBounded() {
  for (int i = 0; i < 1000000; ++i) {
    if (gCrumbs.lock.exchange(1, std::memory_order_acquire) == 0) return true;
  }
  return false;
}
void UnlockCrumbs() { gCrumbs.lock.store(0, std::memory_order_release); }

int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

void WriteFully(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// A fixed buffer with hand-made number conversion. Text beyond the capacity is dropped.
template <std::size_t Capacity>
class FixedText {
 public:
  void Char(char c) {
    if (length_ < Capacity - 1) data_[length_++] = c;
  }
  void Text(const char* s) {
    if (!s) return;
    while (*s) Char(*s++);
  }
  void Text(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && s[i]; ++i) Char(s[i]);
  }
  void Dec(std::uint64_t v) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n) Char(digits[--n]);
  }
  void SignedDec(std::int64_t v) {
    if (v < 0) {
      Char('-');
      Dec(static_cast<std::uint64_t>(-(v + 1)) + 1);
    } else {
      Dec(static_cast<std::uint64_t>(v));
    }
  }
  void Hex(std::uint64_t v) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (n) Char(digits[--n]);
  }
  void HexByte(std::uint8_t b) {
    Char("0123456789abcdef"[b >> 4]);
    Char("0123456789abcdef"[b & 15]);
  }
  std::size_t length() const { return length_; }
  const char* data() const { return data_; }
  void Clear() { length_ = 0; }

 protected:
  char data_[Capacity];
  std::size_t length_ = 0;
};

// One report line: at most 1,023 characters, then "\n", written with one write to stderr.
class CrashLine : public FixedText<1024> {
 public:
  void Flush() {
    data_[length_++] = '\n';
    WriteFully(STDERR_FILENO, data_, length_);
    length_ = 0;
  }
};

// The dump file, written through a small buffer.
class DumpWriter {
 public:
  explicit DumpWriter(int fd) : fd_(fd) {}
  FixedText<512>& line() { return line_; }
  void EndLine() {
    line_.Char('\n');
    Put(line_.data(), line_.length());
    line_.Clear();
  }
  void Put(const char* data, std::size_t n) {
    if (failed_) return;
    while (n > 0) {
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed_ = true;
        return;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  bool failed() const { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
  FixedText<512> line_;
};

void ReadMemoryMap() {
  gMapsLength = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (gMapsLength < kMapsCapacity - 1) {
    const ssize_t n = ::read(fd, gMaps + gMapsLength, kMapsCapacity - 1 - gMapsLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gMapsLength += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Keep whole lines only.
  while (gMapsLength > 0 && gMaps[gMapsLength - 1] != '\n') --gMapsLength;
}

std::uint64_t ParseHex(const char*& p, const char* end) {
  std::uint64_t v = 0;
  while (p < end) {
    const char c = *p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + static_cast<std::uint64_t>(d);
    ++p;
  }
  return v;
}

// One line of /proc/self/maps.
struct MapLine {
  std::uint64_t start = 0, end = 0;
  const char* perms = nullptr;  // 4 characters
  const char* path = nullptr;
  std::size_t pathLength = 0;
};

// Walks the lines of the saved memory map; returns false at the end.
bool NextMapLine(std::size_t& pos, MapLine& out) {
  if (pos >= gMapsLength) return false;
  const char* line = gMaps + pos;
  const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', gMapsLength - pos));
  if (!lineEnd) lineEnd = gMaps + gMapsLength;
  pos = static_cast<std::size_t>(lineEnd - gMaps) + 1;
  const char* p = line;
  out = MapLine{};
  out.start = ParseHex(p, lineEnd);
  if (p < lineEnd && *p == '-') ++p;
  out.end = ParseHex(p, lineEnd);
  if (p < lineEnd) ++p;
  out.perms = p;
  // Skip perms, offset, device and inode to the path.
  for (int field = 0; field < 4 && p < lineEnd; ++field) {
    while (p < lineEnd && *p != ' ') ++p;
    while (p < lineEnd && *p == ' ') ++p;
  }
  out.path = p;
  out.pathLength = static_cast<std::size_t>(lineEnd - p);
  return true;
}

// The module holding the address: its file name after the last "/" and its load base (the start
// of the module's lowest mapping). False when the address is in no file-backed mapping.
bool FindModule(std::uint64_t address, const char*& name, std::size_t& nameLength, std::uint64_t& base) {
  std::size_t pos = 0;
  MapLine line;
  while (NextMapLine(pos, line)) {
    if (address < line.start || address >= line.end) continue;
    if (line.pathLength == 0 || line.path[0] != '/') return false;
    base = line.start;
    std::size_t scan = 0;
    MapLine other;
    while (NextMapLine(scan, other)) {
      if (other.pathLength == line.pathLength && std::memcmp(other.path, line.path, line.pathLength) == 0) {
        base = other.start;
        break;
      }
    }
    name = line.path;
    nameLength = line.pathLength;
    for (std::size_t i = 0; i < line.pathLength; ++i) {
      if (line.path[i] == '/') {
        name = line.path + i + 1;
        nameLength = line.pathLength - i - 1;
      }
    }
    return true;
  }
  return false;
}

template <std::size_t N>
void AppendCodeAddress(FixedText<N>& text, std::uint64_t address) {
  const char* name = nullptr;
  std::size_t nameLength = 0;
  std::uint64_t base = 0;
  if (FindModule(address, name, nameLength, base)) {
    text.Text(name, nameLength);
    text.Text("+0x");
    text.Hex(address - base);
  } else {
    text.Text("0x");
    text.Hex(address);
  }
}

struct Failure {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const ucontext_t* context = nullptr;  // null for a fatal message
  const char* message = nullptr;
  const char* detail = nullptr;  // appended after the message (the exception's text)
  std::uint64_t pc = 0;
  std::uint64_t sp = 0;
};

const char* SignalKindName(int sig, int code) {
  switch (sig) {
    case SIGSEGV: return "access violation";
    case SIGBUS: return "bus error (the file behind the memory could not be read, or a misaligned access)";
    case SIGFPE: return code == FPE_INTDIV ? "integer divide by zero" : "arithmetic exception";
    case SIGILL: return code == ILL_PRVOPC ? "privileged instruction" : "illegal instruction";
    case SIGABRT: return "abort() was called";
    default: return "signal";
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

template <std::size_t N>
void AppendWhat(FixedText<N>& text, const Failure& f) {
  if (f.message) {
    text.Text(f.message);
    if (f.detail) text.Text(f.detail);
    return;
  }
  text.Text(SignalKindName(f.signal, f.info ? f.info->si_code : 0));
  text.Text(" (");
  text.Text(SignalName(f.signal));
  text.Char(')');
  if (f.signal == SIGSEGV && f.info) {
    const char* access = " reading ";
#if defined(__x86_64__)
    if (f.context) {
      // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
      const auto err = static_cast<std::uint64_t>(f.context->uc_mcontext.gregs[REG_ERR]);
      if (err & 0x10) access = " executing ";
      else if (err & 0x2) access = " writing ";
    }
#endif
    text.Text(access);
    text.Text("0x");
    text.Hex(reinterpret_cast<std::uintptr_t>(f.info->si_addr));
  } else if ((f.signal == SIGBUS || f.signal == SIGFPE || f.signal == SIGILL) && f.info) {
    text.Text(" at 0x");
    text.Hex(reinterpret_cast<std::uintptr_t>(f.info->si_addr));
  }
}

// The stack trace from the failing instruction on. The unwinder walks from this handler through
// the signal frame into the failing thread's frames; the frames before the failing instruction are
// the handler's own and are left out.
int CollectFrames(const Failure& f, std::uint64_t* out) {
  const int n = ::backtrace(gFrames, kMaxFrames + 16);
  int first = -1;
  for (int i = 0; i < n; ++i) {
    if (reinterpret_cast<std::uintptr_t>(gFrames[i]) == f.pc) {
      first = i;
      break;
    }
  }
  int count = 0;
  if (first < 0) {
    // The failing instruction is not in the walk (a message report, or a walk that stopped):
    // start with the program counter and go on after this file's own frames.
    if (f.pc) out[count++] = f.pc;
    first = f.context ? n : 3;
  }
  for (int i = first; i < n && count < kMaxFrames; ++i) {
    const auto pc = reinterpret_cast<std::uintptr_t>(gFrames[i]);
    if (pc == 0) break;
    if (count > 0 && pc == out[count - 1] && i == first) continue;
    out[count++] = pc;
  }
  return count;
}

void WriteCrumbLines(DumpWriter* dump) {
  const std::uint32_t count = gCrumbs.count.load();
  if (count == 0 || !TryLockCrumbsBounded()) return;
  const std::uint32_t n = count < kCrumbSlots ? count : kCrumbSlots;
  const std::uint32_t start = count < kCrumbSlots ? 0 : count % kCrumbSlots;
  for (std::uint32_t i = 0; i < n; ++i) {
    const char* entry = gCrumbs.entries[(start + i) % kCrumbSlots];
    if (dump) {
      dump->line().Text("crumb ");
      dump->line().Text(entry, kCrumbBytes - 1);
      dump->EndLine();
    } else {
      CrashLine line;
      line.Text("port: crumb ");
      line.Text(entry, kCrumbBytes - 1);
      line.Flush();
    }
  }
  UnlockCrumbs();
}

bool WriteDump(const Failure& f, int thread, const std::uint64_t* frames, int frameCount) {
  const int fd = ::open(gDumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;  // no dump and no dump line
  DumpWriter dump(fd);
  dump.line().Text("zk2-crash-dump 1");
  dump.EndLine();
  dump.line().Text("build ");
  dump.line().Text(kBuildId);
  dump.EndLine();
  dump.line().Text("thread ");
  dump.line().Dec(static_cast<std::uint64_t>(thread));
  dump.EndLine();
  dump.line().Text("signal ");
  dump.line().Dec(static_cast<std::uint64_t>(f.signal));
  dump.EndLine();
  dump.line().Text("what ");
  AppendWhat(dump.line(), f);
  dump.EndLine();
#if defined(__x86_64__)
  if (f.context) {
    static const struct {
      const char* name;
      int index;
    } kRegisters[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
        {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
        {"cr2", REG_CR2},
    };
    for (const auto& reg : kRegisters) {
      dump.line().Text("register ");
      dump.line().Text(reg.name);
      dump.line().Text(" 0x");
      dump.line().Hex(static_cast<std::uint64_t>(f.context->uc_mcontext.gregs[reg.index]));
      dump.EndLine();
    }
  }
#endif
  for (int i = 0; i < frameCount; ++i) {
    dump.line().Text("frame ");
    dump.line().Dec(static_cast<std::uint64_t>(i));
    dump.line().Text(" 0x");
    dump.line().Hex(frames[i]);
    dump.line().Char(' ');
    AppendCodeAddress(dump.line(), frames[i]);
    dump.EndLine();
  }
  WriteCrumbLines(&dump);
  // The stack memory from the stack pointer up; a copy through the kernel cannot fault here.
  if (f.sp) {
    iovec local{gStackCopy, kStackCopyBytes};
    iovec remote{reinterpret_cast<void*>(f.sp), kStackCopyBytes};
    ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got > 0) {
      dump.line().Text("stack 0x");
      dump.line().Hex(f.sp);
      dump.line().Char(' ');
      dump.line().Dec(static_cast<std::uint64_t>(got));
      dump.EndLine();
      for (ssize_t off = 0; off < got; off += 32) {
        dump.line().Text("memory ");
        for (ssize_t i = off; i < off + 32 && i < got; ++i) dump.line().HexByte(gStackCopy[i]);
        dump.EndLine();
      }
    }
  }
  std::size_t pos = 0;
  MapLine line;
  while (NextMapLine(pos, line)) {
    dump.line().Text("map ");
    dump.line().Hex(line.start);
    dump.line().Char('-');
    dump.line().Hex(line.end);
    dump.line().Char(' ');
    dump.line().Text(line.perms, 4);
    dump.line().Char(' ');
    dump.line().Text(line.path, line.pathLength);
    dump.EndLine();
  }
  dump.line().Text("end");
  dump.EndLine();
  const bool written = !dump.failed();
  const bool ok = ::close(fd) == 0 && written;
  CrashLine result;
  result.Text(ok ? "port: crash dump written to " : "port: cannot write a crash dump to ");
  result.Text(gDumpPath);
  result.Flush();
  return ok;
}

void RunReport(const Failure& f) {
  const int thread = CurrentThreadId();
  ReadMemoryMap();

  CrashLine line;
  line.Text("port: crashed: ");
  AppendWhat(line, f);
  line.Flush();

  line.Text("port: at ");
  AppendCodeAddress(line, f.pc);
  line.Flush();

  line.Text("port: build ");
  line.Text(kBuildId);
  line.Text(", thread ");
  line.Dec(static_cast<std::uint64_t>(thread));
  line.Flush();

  static std::uint64_t frames[kMaxFrames];
  const int frameCount = CollectFrames(f, frames);
  line.Text("port: stack:");
  line.Flush();
  for (int i = 0; i < frameCount; ++i) {
    line.Text("port:   #");
    line.Dec(static_cast<std::uint64_t>(i));
    line.Char(' ');
    AppendCodeAddress(line, frames[i]);
    line.Flush();
  }
  WriteCrumbLines(nullptr);
  if (gDumpPath[0]) WriteDump(f, thread, frames, frameCount);
}

// Claims the single report. False when another report is or was written; a failure on another
// thread then waits for that report (up to 60 s) so the process does not end under it.
bool ClaimReport() {
  const int self = CurrentThreadId();
  int expected = 0;
  if (gReportOwner.compare_exchange_strong(expected, self)) return true;
  if (expected != self) {
    for (int waited = 0; waited < kOtherThreadWaitMs && !gReportDone.load(); waited += 10) {
      timespec ts{0, 10 * 1000 * 1000};
      ::nanosleep(&ts, nullptr);
    }
  }
  return false;
}

// Ends the process with the signal's own default action once the handler returns.
void DieWithDefault(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  ::raise(sig);  // blocked while the handler runs: delivered when it returns
}

void OnFatalSignal(int sig, siginfo_t* info, void* rawContext) {
  const int savedErrno = errno;
  if (ClaimReport()) {
    Failure f;
    f.signal = sig;
    f.info = info;
    f.context = static_cast<const ucontext_t*>(rawContext);
#if defined(__x86_64__)
    if (f.context) {
      f.pc = static_cast<std::uint64_t>(f.context->uc_mcontext.gregs[REG_RIP]);
      f.sp = static_cast<std::uint64_t>(f.context->uc_mcontext.gregs[REG_RSP]);
    }
#endif
    if (sig == SIGABRT) f.message = "abort() was called";
    RunReport(f);
    gReportDone = true;
  }
  DieWithDefault(sig);
  errno = savedErrno;
}

__attribute__((noinline)) void ReportFromHere(const char* message, const char* detail) {
  Failure f;
  f.message = message;
  f.detail = detail;
  f.pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  f.sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  RunReport(f);
  gReportDone = true;
}

// A C++ exception that nothing caught ends here (std::terminate).
void OnTerminate() {
  static char detail[600];
  detail[0] = '\0';
  if (ClaimReport()) {
    // The exception being handled, named without allocating: rethrow it in place and look.
    FixedText<sizeof(detail)> text;
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
      text.Text(" (");
      text.Text(type->name());
      text.Text(")");
      try {
        throw;
      } catch (const std::exception& e) {
        text.Text(": ");
        text.Text(e.what());
      } catch (...) {
      }
    }
    std::memcpy(detail, text.data(), text.length());
    detail[text.length()] = '\0';
    ReportFromHere("uncaught C++ exception", detail);
  }
  std::abort();  // the SIGABRT that follows finds the report written
}

void InstallAlternateStack() {
  void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = kAltStackSize;
  ss.ss_flags = 0;
  if (::sigaltstack(&ss, nullptr) != 0) ::munmap(stack, kAltStackSize);
}

void CrashSelfTest() {
  const char* test = std::getenv("ZK2_CRASH_TEST");
  if (!test) return;
  if (std::strcmp(test, "segv") == 0) {
    volatile int* target = nullptr;
    asm volatile("" : "+r"(target));
    *target = 0;
  } else if (std::strcmp(test, "abort") == 0) {
    std::abort();
  }
}

}  // namespace

void InstallCrashHandler(const std::string& userFolder) {
  gDumpPath[0] = '\0';
  if (!userFolder.empty()) {
    std::string path = userFolder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += "zorvani_kavel2_port.dmp";
    if (path.size() < sizeof(gDumpPath)) std::memcpy(gDumpPath, path.c_str(), path.size() + 1);
  }
  // The unwinder loads itself on first use; do that now, not inside a failing process.
  void* warm[2];
  ::backtrace(warm, 2);

  InstallAlternateStack();
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  gPreviousTerminate = std::set_terminate(OnTerminate);

  CrashSelfTest();
}

namespace {

struct sigaction gTermBefore[2];
constexpr int kDialogEndSignals[2] = {SIGTERM, SIGINT};

// Appends the decimal digits of a non-negative number; signal-safe.
char* AppendDecimal(char* out, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Ends the main thread's child processes (the dialog's), not the log copier, then the program
// itself by the signal's usual action. Signal-safe: system calls only.
void EndWithDialog(int sig) {
  char path[64] = "/proc/self/task/";
  char* end = AppendDecimal(path + std::strlen(path), ::getpid());
  std::memcpy(end, "/children", sizeof "/children");
  const long copier = LogCopierProcessId();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long child = 0;
    for (ssize_t i = 0; i < (got > 0 ? got : 0) + 1; ++i) {
      if (i < got && text[i] >= '0' && text[i] <= '9') {
        child = child * 10 + (text[i] - '0');
        continue;
      }
      if (child > 0 && child != copier) ::kill(static_cast<pid_t>(child), SIGTERM);
      child = 0;
    }
  }
  static const char kLine[] = "zorvani_kavel2_port: ended by a signal while a dialog was open\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

ScopedDialogTermination::ScopedDialogTermination() {
  struct sigaction sa {};
  sa.sa_handler = EndWithDialog;
  ::sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 2; ++i) ::sigaction(kDialogEndSignals[i], &sa, &gTermBefore[i]);
}

ScopedDialogTermination::~ScopedDialogTermination() {
  for (int i = 0; i < 2; ++i) ::sigaction(kDialogEndSignals[i], &gTermBefore[i], nullptr);
}

std::string CrashDumpPath() { return gDumpPath; }

void ReportFatalMessage(const char* message) {
  if (!ClaimReport()) return;
  ReportFromHere(message, nullptr);
}

void ReportUncaughtException(const char* where) {
  const char* text = "not a std::exception";
  try {
    throw;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  CrashLine line;
  line.Text("port: uncaught C++ exception in ");
  line.Text(where ? where : "");
  line.Text(": unknown type: ");
  line.Text(text);
  line.Flush();
  std::abort();
}

void RecordCrumb(const char* format, ...) {
  if (!format) return;
  char buffer[kCrumbBytes];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n <= 0) return;
  LockCrumbs();
  const std::uint32_t slot = gCrumbs.count.load() % kCrumbSlots;
  std::memcpy(gCrumbs.entries[slot], buffer, sizeof(buffer));
  gCrumbs.count.fetch_add(1);
  UnlockCrumbs();
}

void DumpCrumbs() {
  const std::uint32_t count = gCrumbs.count.load();
  if (count == 0) return;
  LockCrumbs();
  const std::uint32_t n = count < kCrumbSlots ? count : kCrumbSlots;
  const std::uint32_t start = count < kCrumbSlots ? 0 : count % kCrumbSlots;
  char header[64];
  const int len = std::snprintf(header, sizeof(header), "[crumb] last %d action(s):\n", static_cast<int>(n));
  WriteFully(STDERR_FILENO, header, static_cast<std::size_t>(len));
  for (std::uint32_t i = 0; i < n; ++i) {
    const char* entry = gCrumbs.entries[(start + i) % kCrumbSlots];
    WriteFully(STDERR_FILENO, "[crumb] ", 8);
    WriteFully(STDERR_FILENO, entry, std::strlen(entry));
    WriteFully(STDERR_FILENO, "\n", 1);
  }
  UnlockCrumbs();
}

std::uint32_t CrumbCount() { return gCrumbs.count.load(); }

void ClearCrumbs() {
  LockCrumbs();
  gCrumbs.count.store(0);
  UnlockCrumbs();
}

std::optional<CrashDump> ParseCrashDump(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "zk2-crash-dump 1") return std::nullopt;
  CrashDump dump;
  bool ended = false;
  auto hexValue = [](const std::string& s, std::uint64_t& out) {
    if (s.rfind("0x", 0) != 0 || s.size() < 3) return false;
    char* end = nullptr;
    out = std::strtoull(s.c_str() + 2, &end, 16);
    return end && *end == '\0';
  };
  while (std::getline(in, line)) {
    if (ended) return std::nullopt;  // nothing may follow the end
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    std::istringstream fields(rest);
    if (key == "end") {
      ended = true;
    } else if (key == "build") {
      dump.build = rest;
    } else if (key == "thread") {
      if (!(fields >> dump.thread)) return std::nullopt;
    } else if (key == "signal") {
      if (!(fields >> dump.signal)) return std::nullopt;
    } else if (key == "what") {
      dump.what = rest;
    } else if (key == "register") {
      std::string name, value;
      std::uint64_t v = 0;
      if (!(fields >> name >> value) || !hexValue(value, v)) return std::nullopt;
      dump.registers.emplace_back(name, v);
    } else if (key == "frame") {
      std::size_t index = 0;
      std::string pc;
      CrashDumpFrame frame;
      if (!(fields >> index >> pc >> frame.where) || index != dump.frames.size() || !hexValue(pc, frame.pc)) {
        return std::nullopt;
      }
      dump.frames.push_back(frame);
    } else if (key == "crumb") {
      dump.crumbs.push_back(rest);
    } else if (key == "stack") {
      std::string address;
      if (!(fields >> address) || !hexValue(address, dump.stackAddress)) return std::nullopt;
    } else if (key == "memory") {
      if (rest.size() % 2 != 0) return std::nullopt;
      for (std::size_t i = 0; i < rest.size(); i += 2) {
        char* end = nullptr;
        const std::string byte = rest.substr(i, 2);
        const unsigned long v = std::strtoul(byte.c_str(), &end, 16);
        if (!end || *end != '\0') return std::nullopt;
        dump.stack.push_back(static_cast<std::uint8_t>(v));
      }
    } else if (key == "map") {
      CrashDumpMapping map;
      std::string range;
      if (!(fields >> range >> map.perms)) return std::nullopt;
      const std::size_t dash = range.find('-');
      if (dash == std::string::npos) return std::nullopt;
      map.start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
      map.end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
      std::getline(fields >> std::ws, map.path);
      dump.mappings.push_back(map);
    } else {
      return std::nullopt;
    }
  }
  if (!ended) return std::nullopt;
  return dump;
}
