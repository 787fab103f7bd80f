#include "platform/disc/disc_settings_interim.hpp"

#include <mutex>
#include <thread>

namespace {
std::mutex gCopyMutex;
std::thread gCopyThread;
}  // namespace

void JoinDiscCopyThread() {
  std::lock_guard lock(gCopyMutex);
  if (gCopyThread.joinable()) gCopyThread.join();
}
