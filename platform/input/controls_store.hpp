#pragma once
// The per-port controls store: each controller port's controls file in the user folder, re-read
// when it changes on disk (checked at most once a second), written when the game changes the
// bindings, and handed out as an immutable shared snapshot. One mutex guards the four slots.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/input/controls_file.hpp"

using UserBindingsPtr = std::shared_ptr<const PortInput::UserBindings>;

struct ControlsSlot {
  std::string path;          // empty while no user folder is set
  UserBindingsPtr bindings;  // empty until something is installed
  std::uint64_t generation = 0;
  bool loaded = false;
  std::int64_t lastWriteTime = 0;  // 0 while no existing file has been seen
  std::int64_t lastCheckNs = 0;
};

// Ports outside 0 to 3 address the first port's slot.
void SetControlsFolder(const std::string& folder);
std::string ControlsFilePath(int port);
UserBindingsPtr CurrentUserBindings(int port);
std::uint64_t ControlsGeneration(int port);
ControlsSlot ControlsSlotFor(int port);  // a copy, taken under the store's lock

// Writes the bindings to the port's file through a temporary file that replaces it once it is on
// the disk and reads back to the same bindings; true when the file was replaced. Whatever the
// outcome, the given bindings are the port's bindings from now on.
bool SaveControlsFile(const PortInput::UserBindings& bindings, int port);

// Tests: the monotonic clock in nanoseconds the reload throttle reads (null restores the real
// one), and the four slots back to their start.
void SetControlsClockForTest(std::int64_t (*clockNs)());
void ResetControlsStoreForTest();
