#include "platform/disc/randomizer.hpp"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/disc/item_catalogue.hpp"
#include "platform/disc/seed_file.hpp"
#include "platform/disc/seed_generation.hpp"

namespace PortRandomizer {
namespace {

struct State {
  std::string seedName;
  std::map<std::string, SeedPlacement> placements;
  std::size_t placementCount = 0;
  std::int32_t checkCount = 0;
  bool active = false;
  bool dump = false;
};

// Created by the first query and kept for the process; after start-up only the check count and
// the suppressed memos change, from the game's main loop.
std::unique_ptr<State> gState;
std::unique_ptr<std::once_flag> gStartOnce = std::make_unique<std::once_flag>();
std::unique_ptr<std::once_flag> gBannerOnce = std::make_unique<std::once_flag>();
std::set<std::uint16_t> gSuppressedMemos;
char gStatusText[48];
std::mutex gWorldMutex;
std::shared_ptr<const WorldGraph> gWorld;

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void ResetPlacements(State& state) {
  state.active = false;
  state.placements.clear();
  state.placementCount = 0;
  state.seedName.clear();
}

void StartUp() {
  gState = std::make_unique<State>();
  State& state = *gState;
  try {
    const std::string dump = EnvText("ZK_RANDO_DUMP");
    state.dump = !dump.empty() && dump != "0";
    const std::string generate = EnvText("ZK_RANDO_GEN");
    if (!generate.empty() && !state.dump) GenerateSeedFile(generate, SeedFilePath());
    LoadSeedFile();
  } catch (const ParseError& error) {
    ResetPlacements(state);
    std::fprintf(stderr, "randomizer: seed parse error at byte offset %zu: %s\n", error.offset, error.message);
  } catch (...) {
    ResetPlacements(state);
  }
}

void PrintBanner() {
  if (gState->dump)
    std::fprintf(stderr, "randomizer: dump mode (ZK_RANDO_DUMP)\n");
  else if (gState->active)
    std::fprintf(stderr, "randomizer: seed '%s', %zu placements\n", gState->seedName.c_str(), gState->placementCount);
}

State& EnsureStarted() {
  std::call_once(*gStartOnce, StartUp);
  std::call_once(*gBannerOnce, PrintBanner);
  return *gState;
}

std::string Key(std::uint32_t world, std::uint32_t area, std::uint32_t editorId) {
  char key[32];
  FormatLocationKey(world, area, editorId, key, sizeof key);
  return key;
}

void AppendLogLine(const char* fileName, const char* text) {
  std::FILE* file = std::fopen((UserFolder() + fileName).c_str(), "a");
  if (!file) return;
  std::fputs(text, file);
  std::fclose(file);
}

const SeedPlacement* Find(const State& state, std::uint32_t world, std::uint32_t area, std::uint32_t editorId) {
  const auto it = state.placements.find(Key(world, area, editorId));
  return it == state.placements.end() ? nullptr : &it->second;
}

}  // namespace

bool IsActive() {
  try {
    return EnsureStarted().active;
  } catch (...) {
    return false;
  }
}

bool IsDumpMode() {
  try {
    return EnsureStarted().dump;
  } catch (...) {
    return false;
  }
}

const char* SeedName() {
  try {
    return EnsureStarted().seedName.c_str();
  } catch (...) {
    return "";
  }
}

std::uint32_t CheckCount() {
  try {
    return static_cast<std::uint32_t>(EnsureStarted().checkCount);
  } catch (...) {
    return 0;
  }
}

const char* StatusLine() {
  try {
    const State& state = EnsureStarted();
    if (state.dump)
      std::snprintf(gStatusText, sizeof gStatusText, "rando: dump mode");
    else if (state.active)
      std::snprintf(gStatusText, sizeof gStatusText, "rando: %.20s, %d checks", state.seedName.c_str(),
                    state.checkCount);
    else
      std::snprintf(gStatusText, sizeof gStatusText, "rando: off");
  } catch (...) {
    std::snprintf(gStatusText, sizeof gStatusText, "rando: off");
  }
  return gStatusText;
}

bool ApplyToPickup(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t& item,
                   std::int32_t& capacity, std::int32_t& amount) {
  try {
    const State& state = EnsureStarted();
    if (state.dump) {
      char line[128];
      std::snprintf(line, sizeof line, "LOC %s %s amount=%d capacity=%d\n", Key(world, area, editorId).c_str(),
                    ItemName(item), amount, capacity);
      AppendLogLine("randomizer_locations.log", line);
      return false;
    }
    if (!state.active) return false;
    const SeedPlacement* placement = Find(state, world, area, editorId);
    if (!placement) return false;
    item = placement->item;
    if (placement->hasAmount) amount = placement->amount;
    if (placement->hasCapacity) capacity = placement->capacity;
    return true;
  } catch (...) {
    return false;
  }
}

bool LookupItemAndCapacity(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t& item,
                           std::int32_t& capacity) {
  try {
    const State& state = EnsureStarted();
    if (!state.active) return false;
    const SeedPlacement* placement = Find(state, world, area, editorId);
    if (!placement) return false;
    item = placement->item;
    if (placement->hasCapacity) capacity = placement->capacity;
    return true;
  } catch (...) {
    return false;
  }
}

bool PickupMessage(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t item,
                   std::string& message) {
  try {
    const State& state = EnsureStarted();
    if (!state.active || state.dump || !Find(state, world, area, editorId)) return false;
    message = ItemDisplayName(item) + " acquired!";
    return true;
  } catch (...) {
    return false;
  }
}

void RecordCheck(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t item) {
  try {
    State& state = EnsureStarted();
    if (!state.active && !state.dump) return;
    if (state.checkCount != 2147483647) ++state.checkCount;
    char line[128];
    std::snprintf(line, sizeof line, "CHECK %s %s\n", Key(world, area, editorId).c_str(), ItemName(item));
    AppendLogLine("randomizer_checks.log", line);
  } catch (...) {
  }
}

void SuppressHudMemo(std::uint16_t slot) {
  try {
    EnsureStarted();
    gSuppressedMemos.insert(slot);
  } catch (...) {
  }
}

bool TakeSuppressedHudMemo(std::uint16_t slot) {
  try {
    EnsureStarted();
    return gSuppressedMemos.erase(slot) != 0;
  } catch (...) {
    return false;
  }
}

std::string UserFolder() {
  std::string folder = EnvText("ZK2_USER_PATH");
  if (folder.empty()) folder = EnvText("ZK_USER_PATH");
  if (folder.empty()) {
    if (char* pref = SDL_GetPrefPath(nullptr, "Zorvani Kavel")) {
      folder = pref;
      SDL_free(pref);
    }
  }
  if (folder.empty()) folder = ".";
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

std::string SeedFilePath() {
  const std::string seed = EnvText("ZK_RANDO_SEED");
  return seed.empty() ? UserFolder() + "randomizer_seed.json" : seed;
}

std::string LocationsLogPath() { return UserFolder() + "randomizer_locations.log"; }

bool GenerateFromOverlay(const char* name, std::string& message) {
  message.clear();
  if (!name || !*name) {
    message = "Give the seed a name first.";
    return false;
  }
  bool written = false;
  try {
    EnsureStarted();
    written = GenerateSeedFile(name, SeedFilePath());
  } catch (...) {
  }
  if (written) return true;
  message = "No seed was written: no beatable placement, or the seed file could not be written (see the log).";
  return false;
}

void LoadSeedFile() {
  std::ifstream file(SeedFilePath(), std::ios::binary);
  if (!file.is_open()) return;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) {
    std::fprintf(stderr, "randomizer: seed read error at byte offset 0: could not read file\n");
    return;
  }
  const std::string text = bytes.str();
  SeedReader reader(text, [](std::string_view name) {
    return name.find('\0') != std::string_view::npos ? -1 : ItemIdByName(std::string(name).c_str());
  });
  SeedContents seed = reader.Parse();
  State& state = *gState;
  state.seedName = std::move(seed.name);
  state.placements = std::move(seed.placements);
  state.placementCount = state.placements.size();
  state.active = state.placementCount != 0;
}

bool GenerateSeedFile(const std::string& name, const std::string& path) {
  std::shared_ptr<const WorldGraph> world;
  {
    std::lock_guard lock(gWorldMutex);
    world = gWorld;
  }
  if (!world) {
    std::fprintf(stderr, "randomizer: no world logic in this build; no seed was generated\n");
    return false;
  }
  return GenerateSeedFile(*world, name, path);
}

void SetGenerationWorld(std::shared_ptr<const WorldGraph> world) {
  std::lock_guard lock(gWorldMutex);
  gWorld = std::move(world);
}

void ResetRandomizerForTest() {
  gState.reset();
  gStartOnce = std::make_unique<std::once_flag>();
  gBannerOnce = std::make_unique<std::once_flag>();
  gSuppressedMemos.clear();
}

}  // namespace PortRandomizer
