#include "screenshot_interim.hpp"

#include <atomic>

#include "log.hpp"
#include "ruvive.hpp"

namespace ruvive {
namespace {
constexpr LogModule kLog{"ruvive"};
std::atomic<bool> g_screenshot_requested{false};
std::atomic<int> g_requests{0};
}  // namespace

void request_screenshot() {
  g_requests.fetch_add(1);
  if (is_headless()) {
    kLog.warn("RUVIVE_HEADLESS: no frame is rendered, so the screenshot is not taken");
    return;
  }
  g_screenshot_requested.store(true);
}

int screenshot_requests() { return g_requests.load(); }

}  // namespace ruvive
