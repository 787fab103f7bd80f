// A stand-in for the game program in the launcher's tests, steered by its environment:
//   STAND_IN_RECORD=<file>  write the working folder and each argument there, one per line
//   STAND_IN_IGNORE_TERM=1  ignore SIGTERM (only a kill ends it)
//   STAND_IN_WAIT=1         run until a signal ends it, else end at once
//   STAND_IN_ABORT=1        end by abort()
//   STAND_IN_EXIT=<code>    the exit code (default 0)
// It writes "stand-in out" to standard output and "stand-in err" to standard error first.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile std::sig_atomic_t g_terminated = 0;  // set by the signal handler, read by main

void OnTerm(int) { g_terminated = 1; }

bool Flag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v == '1';
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, Flag("STAND_IN_IGNORE_TERM") ? SIG_IGN : OnTerm);
  if (const char* record = std::getenv("STAND_IN_RECORD")) {
    std::string text;
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd)) text += std::string(cwd) + "\n";
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
    if (std::FILE* f = std::fopen(record, "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  std::fputs("stand-in out\n", stdout);
  std::fflush(stdout);
  std::fputs("stand-in err\n", stderr);
  if (Flag("STAND_IN_ABORT")) std::abort();
  if (Flag("STAND_IN_WAIT")) {
    while (!g_terminated) ::usleep(10 * 1000);
  }
  const char* code = std::getenv("STAND_IN_EXIT");
  return code ? std::atoi(code) : 0;
}
