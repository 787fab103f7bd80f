#pragma once
// The input step and the frame limiter at the start of every main-loop frame: the limiter paces
// the loop to 60 frames per second while the cap is on; the input frame beats the watchdog,
// samples memory, runs the harness and the input scripts (ZK2_INPUT, the virtual pads), walks
// the frame's events (quit, F10 the cap, F11 fullscreen) and hands the four ports' statuses,
// built from their bindings, to the PAD emulation.
#include <cstdint>

#include "pad/pad.hpp"

void RunFrameLimiter();
// True when the program is to quit.
bool RunInputFrame();

// The pacing of a capped loop, on a given clock: the first frame only starts the schedule; a
// frame 16,666,667 ns or more late restarts it; a frame less late keeps it so that the next
// frames catch up. Each call first hands the frame's work time (since the limiter last returned,
// when below one second) to the frame-rate statistics; while a headset runs, its pacing replaces
// the schedule.
struct FrameLimiterClock {
  std::uint64_t (*nowNs)();
  void (*delayNs)(std::uint64_t ns);       // coarse sleep
  void (*delayPreciseNs)(std::uint64_t ns);  // precise sleep for the last stretch
  void (*addWorkNs)(std::uint64_t ns) = nullptr;
  // True when a headset paced the frame (it has waited for the headset's next frame).
  bool (*headsetPaces)() = nullptr;
};
struct FrameLimiter {
  std::uint64_t lastExitNs = 0;
  std::uint64_t deadlineNs = 0;  // 0: no schedule runs
  void Run(bool capOn, const FrameLimiterClock& clock);
};
FrameLimiter& TheFrameLimiter();

// Keeps the input that was held when the overlay menu closed away from the game until released.
struct MenuReleaseLatch {
  bool armed = false;
  std::uint16_t heldButtons = 0;
  std::int32_t stickDir[4]{};
  bool analogHeld[4]{};
  void Apply(bool overlayOpen, PadStatusRecord& status);
};

// F10 (cap) and F11 (fullscreen) of one key-down event; true when it was one of them.
bool HandleFrameKey(std::uint32_t scancode, bool repeat, std::uint32_t windowId);

struct RuviveEvent;
// Walks one frame's kit events (a record of kind none ends the list): pointer, photo-mode sticks,
// mouse aim, F10 and F11. True at once on a quit request, after the resume snapshot was written;
// the events behind it are not handled.
// `realMouseUsed` is set when a real mouse moved, pressed a button or turned its wheel.
bool HandleFrameEvents(const RuviveEvent* events, bool& realMouseUsed);

// The four ports' statuses as the frame built them, handed to the PAD emulation now and again
// before every game tick (the PAD consumes a port's status at each read).
struct PortStatusRecords {
  PadStatusRecord status[4]{};
  bool built[4]{};
  MenuReleaseLatch latch[4];
  // Port 0 from `first`; ports 1 to 3 from `others` (false: not built this frame), with
  // `betweenPorts` (when given) run after port 0 went out. The overlay flag blanks the statuses
  // and arms the latches.
  void Build(bool overlayOpen, void (*first)(PadStatusRecord&), bool (*others)(int, PadStatusRecord&),
             void (*publish)(int, const PadStatusRecord&), void (*betweenPorts)() = nullptr);
  void Republish(void (*publish)(int, const PadStatusRecord&)) const;
};
PortStatusRecords& ThePortStatusRecords();
// Port 0 (once built) and each port built this frame go to the PAD emulation again.
void RepublishPortStatuses();

union SDL_Event;
// SDL event watch: the resume snapshot is flushed when the program goes to the background and
// flushed and closed when the system ends it. Never filters.
bool OnAppLifecycleEvent(void* user, SDL_Event* event);
