#include "platform/console/console_queue_interim.hpp"

#include <cstdio>
#include <mutex>

#include "platform/savestate/savestate_interim.hpp"

namespace {
std::mutex gMutex;
std::vector<std::string> gPending;
}  // namespace

bool QueueConsoleCommand(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gPending.size() >= 256) return false;
  gPending.emplace_back(text ? text : "", text ? length : 0);
  return true;
}

std::vector<std::string> TakeQueuedConsoleCommands() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<std::string> lines;
  lines.swap(gPending);
  return lines;
}

void RunQueuedConsoleCommands() {
  for (const std::string& line : TakeQueuedConsoleCommands()) {
    if (line == "reloadmods") {
      RequestModsReload();
      continue;
    }
    std::fprintf(stderr, "console: %s: not available in this build\n", line.c_str());
  }
}
