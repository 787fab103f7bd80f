// Frame performance counters: per-frame event counts (render-pass breaks, texture and bind-group
// work, EFB copies per call site of the game), kept per frame and, with ZK2_PERF_COUNTERS,
// averaged over 120-frame windows into the log.
#pragma once

#include <cstdint>

namespace ruvive::gfx {

enum class PerfEvent : uint32_t {
  Copy, DepthSnap, Encoder, Offscreen, Resolve,  // pass breaks
  CopyTex, TexHit, TexMiss, TexHash, TexUpload, TexInit, TexInitData, DstAlphaDup, BindInval, Draws,
};
inline constexpr uint32_t kPerfEvents = 15;
inline constexpr uint32_t kPerfPassBreaks = 5;
inline constexpr uint32_t kPerfCopySites = 24;
inline constexpr uint32_t kPerfWindowFrames = 120;

struct PerfSiteCount {
  uint64_t key = 0;
  uint32_t count = 0;
};

struct PerfFrameRecord {
  uint32_t events[kPerfEvents] = {};
  uint32_t siteCount = 0;
  PerfSiteCount sites[kPerfCopySites];
};

// Any thread.
void perf_count(PerfEvent event, uint32_t n = 1);
// GXCopyToTexture, with its caller's return address.
void note_copy_site(uint64_t key);
// The thread that ends frames, once per frame.
void end_perf_frame();
const PerfFrameRecord& last_perf_frame();
// The event's name in the report ("copy" ... "draws").
const char* perf_event_name(uint32_t event);

// Tests: forgets everything, slots and the unslotted count included, and reads the environment
// again at the next frame end.
void reset_perf_counters_for_testing();

}  // namespace ruvive::gfx
