#include "platform/input/controls_store.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "platform/bindings_editor/port_evaluation_interim.hpp"
#include "platform/settings.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kReloadIntervalNs = 1'000'000'000;
constexpr std::size_t kLargestFile = 1'048'576;
// Stored after a save whose write time cannot be read: no real write time equals it.
constexpr std::int64_t kUnknownWriteTime = std::numeric_limits<std::int64_t>::min();

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Any thread may call the store; every field below is guarded by gStoreMutex.
std::mutex gStoreMutex;
ControlsSlot gSlots[4];
std::int64_t (*gClockNs)() = SteadyNs;

ControlsSlot& SlotFor(int port) { return gSlots[port >= 0 && port < 4 ? port : 0]; }

void InstallUserBindings(ControlsSlot& slot, PortInput::UserBindings bindings) {
  slot.bindings = std::make_shared<const PortInput::UserBindings>(std::move(bindings));
  ++slot.generation;
}

bool WriteTime(const std::string& path, std::int64_t& out) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return false;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return false;
  out = time.time_since_epoch().count();
  if (out == 0) out = 1;  // 0 means "no file seen"
  return true;
}

void LoadControlsFile(ControlsSlot& slot) {
  const std::int64_t now = gClockNs();
  if (slot.loaded && now - slot.lastCheckNs < kReloadIntervalNs) return;
  slot.lastCheckNs = now;
  const bool wasLoaded = slot.loaded;
  if (!wasLoaded) InstallKeyNameTranslators();
  slot.loaded = true;
  if (slot.path.empty()) return;

  std::int64_t writeTime = 0;
  if (!WriteTime(slot.path, writeTime)) {
    if (slot.lastWriteTime != 0) {
      slot.lastWriteTime = 0;
      InstallUserBindings(slot, {});
    }
    return;
  }
  if (wasLoaded && writeTime == slot.lastWriteTime) return;
  slot.lastWriteTime = writeTime;

  std::FILE* f = std::fopen(slot.path.c_str(), "rb");
  if (!f) return;
  std::string bytes(kLargestFile + 1, '\0');
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got > kLargestFile) {
    std::fprintf(stderr, "[input] %s is larger than 1 MiB; ignored\n", slot.path.c_str());
    return;
  }
  bytes.resize(got);

  PortInput::UserBindings parsed;
  std::string error;
  int skipped = 0;
  if (!ParseControlsFile(bytes, parsed, error, &skipped)) {
    std::fprintf(stderr, "[input] %s ignored, keeping the last good bindings: %s\n", slot.path.c_str(),
                 error.c_str());
    return;
  }
  std::fprintf(stderr, "[input] %s loaded (%zu profiles)\n", slot.path.c_str(), parsed.profiles.size());
  if (skipped > 0) std::fprintf(stderr, "[input] %s: skipped %d beam_shift row(s)\n", slot.path.c_str(), skipped);
  InstallUserBindings(slot, std::move(parsed));
}

// The text is only written when it reads back to the bindings it came from: a text the reader
// refuses would make the next start ignore the file and the next save overwrite the user's work.
bool TextReadsBack(const std::string& text, const PortInput::UserBindings& bindings, const std::string& path) {
  PortInput::UserBindings readBack;
  std::string error;
  if (!ParseControlsFile(text, readBack, error)) {
    std::fprintf(stderr, "[input] %s not saved: the bindings would not read back (%s)\n", path.c_str(),
                 error.c_str());
    return false;
  }
  if (!SameUserBindings(readBack, bindings)) {
    std::fprintf(stderr, "[input] %s not saved: the bindings would read back changed\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

void SetControlsFolder(const std::string& folder) {
  std::lock_guard lock(gStoreMutex);
  for (int port = 0; port < 4; ++port) {
    ControlsSlot& slot = gSlots[port];
    if (folder.empty()) {
      slot.path.clear();
    } else if (port == 0) {
      slot.path = folder + "/controls.toml";
    } else {
      slot.path = folder + "/controls_p" + std::to_string(port + 1) + ".toml";
    }
    slot.loaded = false;
  }
}

std::string ControlsFilePath(int port) {
  std::lock_guard lock(gStoreMutex);
  return SlotFor(port).path;
}

UserBindingsPtr CurrentUserBindings(int port) {
  std::lock_guard lock(gStoreMutex);
  ControlsSlot& slot = SlotFor(port);
  LoadControlsFile(slot);
  return slot.bindings;
}

std::uint64_t ControlsGeneration(int port) {
  std::lock_guard lock(gStoreMutex);
  ControlsSlot& slot = SlotFor(port);
  LoadControlsFile(slot);
  return slot.generation;
}

ControlsSlot ControlsSlotFor(int port) {
  std::lock_guard lock(gStoreMutex);
  return SlotFor(port);
}

bool SaveControlsFile(const PortInput::UserBindings& bindings, int port) {
  std::lock_guard lock(gStoreMutex);
  ControlsSlot& slot = SlotFor(port);
  LoadControlsFile(slot);
  if (slot.path.empty()) {
    InstallUserBindings(slot, bindings);
    return false;
  }
  const std::string text = SerializeUserBindings(bindings);
  const std::string tmpPath = slot.path + ".tmp";
  bool written = false;
  bool renamed = false;
  if (TextReadsBack(text, bindings, slot.path)) {
    if (std::FILE* f = std::fopen(tmpPath.c_str(), "wb")) {
      written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && FlushToDisk(f);
      written = std::fclose(f) == 0 && written;
    }
    if (written) {
      std::error_code ec;
      fs::rename(tmpPath, slot.path, ec);
      renamed = !ec;
    }
  }
  InstallUserBindings(slot, bindings);
  if (written && renamed) {
    if (!WriteTime(slot.path, slot.lastWriteTime)) slot.lastWriteTime = kUnknownWriteTime;
    return true;
  }
  std::error_code ec;
  fs::remove(tmpPath, ec);
  return false;
}

void SetControlsClockForTest(std::int64_t (*clockNs)()) {
  std::lock_guard lock(gStoreMutex);
  gClockNs = clockNs ? clockNs : SteadyNs;
}

void ResetControlsStoreForTest() {
  std::lock_guard lock(gStoreMutex);
  for (ControlsSlot& slot : gSlots) slot = ControlsSlot{};
}
