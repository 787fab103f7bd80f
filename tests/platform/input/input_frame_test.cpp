#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input_frame.hpp"
#include "platform/options.hpp"
#include "ruvive.hpp"

namespace {

// A made-up clock: sleeping moves it on by the time slept plus the oversleep of the case.
std::uint64_t gNow = 0;
std::uint64_t gOversleep = 0;
std::vector<std::uint64_t> gCoarse, gPrecise;
std::uint64_t Now() { return gNow; }
void Coarse(std::uint64_t ns) {
  gCoarse.push_back(ns);
  gNow += ns + gOversleep;
}
void Precise(std::uint64_t ns) {
  gPrecise.push_back(ns);
  gNow += ns;
}
const FrameLimiterClock kClock{Now, Coarse, Precise};

TEST(FrameLimiter, Schedule) {
  struct Step {
    std::uint64_t workNs;  // time spent before the limiter runs
    std::uint64_t coarse;  // coarse sleep expected (0: none)
    std::uint64_t exitAt;  // the time the limiter returns, relative to the start
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"first frame only starts the schedule; a 5 ms frame sleeps to the boundary",
       {{0, 0, 0}, {5'000'000, 9'666'666, 16'666'666}, {5'000'000, 9'666'666, 33'333'332}}},
      {"20 ms late restarts the schedule at that moment",
       {{0, 0, 0}, {36'666'666, 0, 36'666'666}, {5'000'000, 9'666'666, 53'333'332}}},
      {"10 ms late keeps it: the next frame catches up",
       {{0, 0, 0}, {26'666'666, 0, 26'666'666}, {5'000'000, 0, 33'333'332}, {5'000'000, 9'666'666, 49'999'998}}},
      {"a remainder of 2 ms sleeps precisely only",
       {{0, 0, 0}, {14'666'666, 0, 16'666'666}}},
  };
  for (const Case& c : cases) {
    FrameLimiter limiter;
    gNow = 1'000'000'000;
    const std::uint64_t start = gNow;
    for (const Step& s : c.steps) {
      gNow += s.workNs;
      gCoarse.clear();
      gPrecise.clear();
      limiter.Run(true, kClock);
      EXPECT_EQ(gCoarse.empty() ? 0 : gCoarse[0], s.coarse) << c.name;
      EXPECT_EQ(gNow - start, s.exitAt) << c.name;
      gNow = start + s.exitAt;
    }
  }
  FrameLimiter limiter;
  limiter.Run(true, kClock);
  limiter.Run(false, kClock);
  EXPECT_EQ(limiter.deadlineNs, 0u);
}

std::vector<std::uint64_t> gWork;
void AddWork(std::uint64_t ns) { gWork.push_back(ns); }
bool gHeadset = false;
int gHeadsetWaits = 0;
bool HeadsetPaces() {
  if (gHeadset) ++gHeadsetWaits;
  return gHeadset;
}

TEST(FrameLimiter, WorkTimeAndHeadsetPacing) {
  const FrameLimiterClock clock{Now, Coarse, Precise, AddWork, HeadsetPaces};
  FrameLimiter limiter;
  gNow = 1'000'000'000;
  gWork.clear();
  limiter.Run(true, clock);  // the first frame has no work time
  EXPECT_TRUE(gWork.empty());
  gNow += 5'000'000;
  limiter.Run(true, clock);  // the work time leaves out the sleep that follows
  gNow += 999'999'999;
  limiter.Run(false, clock);
  gNow += 1'000'000'000;  // a second or more is a pause, not work
  limiter.Run(false, clock);
  EXPECT_EQ(gWork, (std::vector<std::uint64_t>{5'000'000, 999'999'999}));

  // While a headset paces the loop there is no schedule and no sleep of the limiter's own.
  limiter.Run(true, clock);
  EXPECT_NE(limiter.deadlineNs, 0u);
  gHeadset = true;
  gCoarse.clear();
  gPrecise.clear();
  gNow += 1'000'000;
  limiter.Run(true, clock);
  EXPECT_EQ(limiter.deadlineNs, 0u);
  EXPECT_EQ(gHeadsetWaits, 1);
  EXPECT_TRUE(gCoarse.empty() && gPrecise.empty());
  gHeadset = false;
}

TEST(MenuReleaseLatch, HeldInputWaitsForItsRelease) {
  MenuReleaseLatch latch;
  PadStatusRecord s{};
  s.buttons = 0x0100;
  s.stick_x = -60;
  s.trigger_l = 200;
  s.err = -1;
  latch.Apply(true, s);
  EXPECT_EQ(s.buttons, 0);
  EXPECT_EQ(s.stick_x, 0);
  EXPECT_EQ(s.err, -1);

  struct Step {
    std::uint16_t buttons;
    std::int8_t stickX;
    std::uint8_t triggerL;
    std::uint16_t wantButtons;
    std::int8_t wantStickX;
    std::uint8_t wantTriggerL;
  };
  const Step steps[] = {
      {0x0100, -60, 200, 0, 0, 0},           // closed with A, stick left and L held
      {0x0500, -60, 200, 0x0400, 0, 0},      // X pressed after the close passes
      {0x0000, 60, 2, 0, 60, 2},             // released: stick turned right, L let go
      {0x0100, -60, 200, 0x0100, -60, 200},  // pressed again: passes
  };
  for (const Step& st : steps) {
    PadStatusRecord p{};
    p.buttons = st.buttons;
    p.stick_x = st.stickX;
    p.trigger_l = st.triggerL;
    latch.Apply(false, p);
    EXPECT_EQ(p.buttons, st.wantButtons);
    EXPECT_EQ(p.stick_x, st.wantStickX);
    EXPECT_EQ(p.trigger_l, st.wantTriggerL);
  }
}

RuviveEvent KeyDown(SDL_Scancode code, bool repeat) {
  RuviveEvent e;
  e.type = RuviveEventType_SdlEvent;
  e.sdl.type = SDL_EVENT_KEY_DOWN;
  e.sdl.key.scancode = code;
  e.sdl.key.repeat = repeat;
  return e;
}

RuviveEvent OfType(RuviveEventType type) {
  RuviveEvent e;
  e.type = type;
  return e;
}

RuviveEvent Mouse(SDL_EventType type, SDL_MouseID which) {
  RuviveEvent e;
  e.type = RuviveEventType_SdlEvent;
  e.sdl.type = type;
  e.sdl.motion.which = which;  // the same place in button and wheel events
  return e;
}

TEST(InputFrameEvents, FrameKeysQuitAndRealMouse) {
  struct Case {
    const char* name;
    std::vector<RuviveEvent> events;
    bool quit;
    const char* log;
    bool realMouse;
  };
  const bool capOn = OptionFrameLimit();
  SetOptionQuickResume(true);
  const char* first = capOn ? "Frame limit: unlimited\n" : "Frame limit: 60 FPS\n";
  const Case cases[] = {
      {"F10 once per press; repeats do nothing",
       {KeyDown(SDL_SCANCODE_F10, false), KeyDown(SDL_SCANCODE_F10, true), KeyDown(SDL_SCANCODE_F10, true)},
       false, first, false},
      {"a quit request writes the resume snapshot and ends the walk: the F10 behind it is not handled",
       {OfType(RuviveEventType_Exit), KeyDown(SDL_SCANCODE_F10, false)}, true,
       "resume: not written - no game running, no snapshot\n", false},
      {"the end record stops the walk",
       {OfType(RuviveEventType_None), KeyDown(SDL_SCANCODE_F10, false)}, false, "", false},
      {"a finger's mouse does not count as a real mouse",
       {Mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_TOUCH_MOUSEID), Mouse(SDL_EVENT_MOUSE_MOTION, SDL_PEN_MOUSEID)}, false,
       "", false},
      {"a real mouse click counts; a release does not",
       {Mouse(SDL_EVENT_MOUSE_BUTTON_UP, 1), Mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 1)}, false, "", true},
  };
  for (const Case& c : cases) {
    SetOptionFrameLimit(capOn);
    TheFrameLimiter().deadlineNs = 5;
    std::vector<RuviveEvent> events = c.events;
    events.push_back(OfType(RuviveEventType_None));
    bool realMouse = false;
    testing::internal::CaptureStderr();
    const bool quit = HandleFrameEvents(events.data(), realMouse);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quit, c.quit) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(realMouse, c.realMouse) << c.name;
    const bool toggled = std::string(c.log).rfind("Frame limit", 0) == 0;
    EXPECT_EQ(TheFrameLimiter().deadlineNs, toggled ? 0u : 5u) << c.name;  // F10 restarts the schedule
  }
  SetOptionFrameLimit(capOn);
}

std::vector<int> gPublished;
std::uint16_t gFirstButtons = 0;
bool gSecondBuilt = false;
void First(PadStatusRecord& s) {
  s = PadStatusRecord{};
  s.buttons = gFirstButtons;
}
bool Others(int port, PadStatusRecord& s) {
  s = PadStatusRecord{};
  return port == 2 && gSecondBuilt;
}
void Publish(int port, const PadStatusRecord&) { gPublished.push_back(port); }

TEST(PortStatusRecords, OnlyPortsBuiltThisFrameAreRepublished) {
  PortStatusRecords records;
  records.Republish(Publish);
  EXPECT_TRUE(gPublished.empty());  // port 0 not built yet
  gSecondBuilt = true;
  records.Build(false, First, Others, Publish);
  EXPECT_EQ(gPublished, (std::vector<int>{0, 2}));
  gPublished.clear();
  records.Republish(Publish);
  EXPECT_EQ(gPublished, (std::vector<int>{0, 2}));
  gSecondBuilt = false;
  gPublished.clear();
  records.Build(false, First, Others, Publish);
  records.Republish(Publish);
  EXPECT_EQ(gPublished, (std::vector<int>{0, 0}));

  // The overlay blanks port 0; A held through its closing stays away until released.
  gFirstButtons = 0x0100;
  records.Build(true, First, Others, Publish);
  EXPECT_EQ(records.status[0].buttons, 0);
  records.Build(false, First, Others, Publish);
  EXPECT_EQ(records.status[0].buttons, 0);
  gFirstButtons = 0;
  records.Build(false, First, Others, Publish);
  gFirstButtons = 0x0100;
  records.Build(false, First, Others, Publish);
  EXPECT_EQ(records.status[0].buttons, 0x0100);
}

}  // namespace
