#include "gfx/perf_counters.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::perf"};

const char* const kNames[kPerfEvents] = {"copy",      "depthsnap", "encoder",   "offscreen", "resolve",
                                         "copytex",   "texhit",    "texmiss",   "texhash",   "texupload",
                                         "texinit",   "texinitdata", "dstalphadup", "bindinval", "draws"};

// Incremented from any thread.
std::atomic<uint32_t> g_events[kPerfEvents];
struct Slot {
  std::atomic<uint64_t> key{0};        // claimed by compare-and-swap, kept for the run
  std::atomic<uint64_t> published{0};  // the key as readers see it
  std::atomic<uint32_t> count{0};
};
Slot g_slots[kPerfCopySites];
std::atomic<uint32_t> g_unslotted{0};

// Written by the frame-ending thread; the last completed one is published by index.
PerfFrameRecord g_records[2];
std::atomic<uint32_t> g_last{0};

// The report window: frame-ending thread only.
struct Window {
  uint32_t frames = 0;
  uint64_t breaksTotal = 0;
  uint32_t breaksMax = 0;
  uint64_t total[kPerfEvents] = {};
  uint32_t max[kPerfEvents] = {};
  uint64_t siteTotal[kPerfCopySites] = {};
  uint32_t siteMax[kPerfCopySites] = {};
};
Window g_window;
int g_report = -1;  // -1: not read yet

bool report_enabled() {
  if (g_report < 0) {
    const char* text = std::getenv("ZK2_PERF_COUNTERS");
    g_report = text != nullptr && text[0] != '\0' && text[0] != '0' ? 1 : 0;
  }
  return g_report == 1;
}

void write_report() {
  const Window& w = g_window;
  const double n = w.frames;
  std::string text = fmt::format("perf {} frames avg/max: breaks {:.2f}/{}", w.frames, w.breaksTotal / n, w.breaksMax);
  for (uint32_t e = 0; e < kPerfEvents; ++e) {
    if (e == kPerfPassBreaks) {
      text += " |";
    }
    text += fmt::format(" {} {:.2f}/{}", kNames[e], w.total[e] / n, w.max[e]);
  }
  text += " | sites";
  for (uint32_t s = 0; s < kPerfCopySites; ++s) {
    if (w.siteTotal[s] != 0) {
      text += fmt::format(" {:#x}:{:.2f}/{}", g_slots[s].published.load(), w.siteTotal[s] / n, w.siteMax[s]);
    }
  }
  if (const uint32_t unslotted = g_unslotted.load(); unslotted != 0) {
    text += fmt::format(" (+{} unslotted)", unslotted);
  }
  kLog.info("{}", text);
}

}  // namespace

const char* perf_event_name(uint32_t event) { return event < kPerfEvents ? kNames[event] : ""; }

void perf_count(PerfEvent event, uint32_t n) {
  g_events[static_cast<uint32_t>(event)].fetch_add(n, std::memory_order_relaxed);
}

void note_copy_site(uint64_t key) {
  perf_count(PerfEvent::CopyTex);
  for (Slot& slot : g_slots) {
    uint64_t held = slot.key.load();
    if (held == 0) {
      if (slot.key.compare_exchange_strong(held, key)) {
        slot.published.store(key);
        held = key;
      }
    }
    if (held == key) {
      slot.count.fetch_add(1);
      return;
    }
  }
  g_unslotted.fetch_add(1);
}

void end_perf_frame() {
  const bool report = report_enabled();
  PerfFrameRecord& target = g_records[g_last.load() ^ 1];
  for (uint32_t e = 0; e < kPerfEvents; ++e) {
    target.events[e] = g_events[e].exchange(0);
  }
  target.siteCount = 0;
  uint32_t slot_counts[kPerfCopySites];
  for (uint32_t s = 0; s < kPerfCopySites; ++s) {
    slot_counts[s] = g_slots[s].count.exchange(0);
    if (slot_counts[s] != 0) {
      target.sites[target.siteCount++] = {g_slots[s].published.load(), slot_counts[s]};
    }
  }
  g_last.store(g_last.load() ^ 1);
  if (!report) {
    return;
  }
  Window& w = g_window;
  ++w.frames;
  uint32_t breaks = 0;
  for (uint32_t e = 0; e < kPerfPassBreaks; ++e) breaks += target.events[e];
  w.breaksTotal += breaks;
  w.breaksMax = std::max(w.breaksMax, breaks);
  for (uint32_t e = 0; e < kPerfEvents; ++e) {
    w.total[e] += target.events[e];
    w.max[e] = std::max(w.max[e], target.events[e]);
  }
  for (uint32_t s = 0; s < kPerfCopySites; ++s) {
    w.siteTotal[s] += slot_counts[s];
    w.siteMax[s] = std::max(w.siteMax[s], slot_counts[s]);
  }
  if (w.frames == kPerfWindowFrames) {
    write_report();
    w = Window{};
  }
}

const PerfFrameRecord& last_perf_frame() { return g_records[g_last.load()]; }

void reset_perf_counters_for_testing() {
  for (auto& event : g_events) event.store(0);
  for (Slot& slot : g_slots) {
    slot.key.store(0);
    slot.published.store(0);
    slot.count.store(0);
  }
  g_unslotted.store(0);
  g_records[0] = PerfFrameRecord{};
  g_records[1] = PerfFrameRecord{};
  g_window = Window{};
  g_report = -1;
}

}  // namespace ruvive::gfx
