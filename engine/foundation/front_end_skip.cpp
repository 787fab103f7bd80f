#include "engine/foundation/front_end_skip.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/mainflow/engine_startup_interim.hpp"
#include "engine/mainflow/front_end_services_interim.hpp"
#include "platform/runtime_services_interim.hpp"
#include "platform/savestate/savestate_interim.hpp"

namespace {

constexpr int kSplashSearchFrames = 6000;
constexpr int kSplashesPerFrame = 8;
constexpr int kSplashQuietFrames = 30;
constexpr int kCardReadPumps = 900;
constexpr const char* kSaveScreenTextures[] = {"TXTR_SaveBanner", "TXTR_SaveIcon0", "TXTR_SaveIcon1"};

// All main thread.
struct SSkip {
  bool settingsRead = false;
  bool enabled = false;
  std::int32_t slot = 0;
  bool slotForced = false;
  bool newGame = false;
  std::int32_t state = kSkipWaitingForCard;
  int splashFrames = 0;
  int splashesDismissed = 0;
  int quietFrames = 0;
  bool splashDone = false;
  std::unique_ptr<CSaveCardDriver> driver;
  int pumps = 0;
};
SSkip g_skip;
IFactory* g_factoryOverride = nullptr;

IFactory* ResourceFactory() {
  return g_factoryOverride ? g_factoryOverride : static_cast<IFactory*>(GameGlobals().factory.get());
}

bool EnvOn(const char* value) { return value && *value && *value != '0'; }

void GiveUp(const char* reason) {
  std::fprintf(stderr, "[skip] %s; the front end plays as usual\n", reason);
  g_skip.state = kSkipOff;
  g_skip.driver.reset();
}

bool SlotUsable(const CSaveCardDriver& driver, std::int32_t slot) {
  return slot >= 0 && slot <= 2 && driver.SlotSummary(slot) != nullptr;
}

void PrintSlotTable(const CSaveCardDriver& driver) {
  std::fprintf(stderr, "[skip] card slots at %.1f s (the card points at %d):", SecondsSinceStart(), driver.CurrentSlot());
  for (int slot = 0; slot < 3; ++slot) {
    if (const SSaveSlotSummary* s = driver.SlotSummary(slot)) {
      const long seconds = long(s->playTime);
      std::fprintf(stderr, " %d=%08x %d%% %02ld:%02ld", slot, s->worldAssetId, s->completion, seconds / 3600,
                   seconds / 60 % 60);
    } else {
      std::fprintf(stderr, " %d=empty", slot);
    }
  }
  std::fprintf(stderr, "\n");
}

void ChooseSlotAndPrepareBoot() {
  CSaveCardDriver& driver = *g_skip.driver;
  PrintSlotTable(driver);
  if (!g_skip.slotForced) {
    g_skip.slot = driver.CurrentSlot();
    if (!SlotUsable(driver, g_skip.slot)) {
      for (int slot = 0; slot < 3; ++slot) {
        if (SlotUsable(driver, slot)) {
          g_skip.slot = slot;
          break;
        }
      }
    }
  }
  // A slot number outside the card's three slots names no save: it counts as empty.
  if (!SlotUsable(driver, g_skip.slot)) {
    if (!g_skip.newGame) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "slot %d is empty, so there is no save to boot", g_skip.slot);
      GiveUp(reason);
      return;
    }
    std::fprintf(stderr, "[skip] slot %d is empty: starting a new game (ZK2_NEW_GAME; nothing is written to the card)\n",
                 g_skip.slot);
    if (g_skip.slot < 0 || g_skip.slot > 2) g_skip.slot = 0;
  }
  CGameSession& session = *GetGameSession();
  session.currentSlot = g_skip.slot;
  driver.LoadedDataToGameState(session);
  driver.GameStateToDriver(session);
  driver.MakeSlotRecordReady(g_skip.slot);
  std::fprintf(stderr, "[skip] booting slot %d\n", g_skip.slot);
  g_skip.driver.reset();
  g_skip.state = kSkipBootPending;
}

bool SaveScreenTexturesPresent() {
  IFactory* factory = ResourceFactory();
  for (const char* name : kSaveScreenTextures) {
    if (!factory || !factory->GetResourceIdByName(name)) {
      std::fprintf(stderr, "[skip] '%s' is in no loaded pak\n", name);
      return false;
    }
  }
  return true;
}

}  // namespace

void ParseSkipSettings() {
  if (g_skip.settingsRead) return;
  g_skip.settingsRead = true;
  const char* skip = std::getenv("ZK2_SKIP_FRONTEND");
  if (!EnvOn(skip)) {
    g_skip.enabled = false;
    g_skip.state = kSkipOff;
    return;
  }
  g_skip.enabled = true;
  if (const char* slot = std::getenv("ZK2_SLOT")) {
    char* end = nullptr;
    const long value = std::strtol(slot, &end, 10);
    if (end == slot || *end != '\0' || value < 0 || value > 2) {
      std::fprintf(stderr, "[skip] ZK2_SLOT='%s' is not a save slot; using the card's own\n", slot);
    } else {
      g_skip.slot = std::int32_t(value);
      g_skip.slotForced = true;
    }
  }
  g_skip.newGame = EnvOn(std::getenv("ZK2_NEW_GAME"));
  std::fprintf(stderr, "[skip] ZK2_SKIP_FRONTEND=%s: the front end is skipped, save slot %d (%.1f s)\n", skip,
               g_skip.slotForced ? g_skip.slot : 0, SecondsSinceStart());
}

bool IsFrontEndSkipEnabled() {
  ParseSkipSettings();
  return g_skip.enabled;
}

void ArmFrontEndSkip(std::int32_t slot) {
  g_skip.settingsRead = true;
  g_skip.enabled = true;
  g_skip.slot = slot;
  g_skip.slotForced = true;
  g_skip.state = kSkipWaitingForCard;
  g_skip.splashFrames = 0;
  g_skip.splashesDismissed = 0;
  g_skip.quietFrames = 0;
  g_skip.splashDone = false;
}

bool IsSkipBooted() {
  ParseSkipSettings();
  return g_skip.state == kSkipBooted;
}

std::int32_t FrontEndSkipState() {
  ParseSkipSettings();
  return g_skip.state;
}

std::int32_t FrontEndSkipSlot() { return g_skip.slot; }

void DismissBootSplashes() {
  ParseSkipSettings();
  if (!g_skip.enabled || !IOWinManagerExists() || g_skip.splashDone) return;
  if (g_skip.splashFrames++ >= kSplashSearchFrames) {
    g_skip.splashDone = true;
    std::fprintf(stderr, "[skip] no boot splash window after %d iterations; no longer looking (%.1f s)\n",
                 kSplashSearchFrames, SecondsSinceStart());
    return;
  }
  int removed = 0;
  while (removed < kSplashesPerFrame) {
    CIOWinRef splash = FindIOWinByName("SplashScreen");
    if (!splash) break;
    RemoveIOWin(splash);
    ++removed;
  }
  if (removed > 0) {
    g_skip.splashesDismissed += removed;
    g_skip.quietFrames = 0;
    return;
  }
  if (g_skip.splashesDismissed == 0) return;
  if (++g_skip.quietFrames == kSplashQuietFrames) {
    g_skip.splashDone = true;
    std::fprintf(stderr, "[skip] dismissed %d boot splash window(s); the chain is gone at %.1f s\n",
                 g_skip.splashesDismissed, SecondsSinceStart());
  }
}

bool AdvanceSkipCardRead() {
  ParseSkipSettings();
  if (g_skip.state >= kSkipBootPending) return true;
  if (!GetGameSession() || !ResourceFactory()) return false;
  if (!g_skip.driver) {
    if (!SaveScreenTexturesPresent()) {
      GiveUp("the save screen's textures are not in any loaded pak");
      return true;
    }
    g_skip.driver = MakeSaveCardDriver(1);
    g_skip.driver->Start();
    g_skip.state = kSkipCardReading;
  }
  if (g_skip.pumps++ >= kCardReadPumps) {
    GiveUp("the card read did not settle");
    return true;
  }
  CSaveCardDriver& driver = *g_skip.driver;
  driver.Update();
  const std::int32_t state = driver.State();
  char reason[96];
  if (state == kCardDriverSlotsKnown) {
    ChooseSlotAndPrepareBoot();
  } else if (state == kCardDriverNextStep) {
    driver.NextStep();
  } else if (state == kCardDriverFailed) {
    if (driver.Error() == kCardDriverErrorNoSave && g_skip.newGame) {
      ChooseSlotAndPrepareBoot();
    } else {
      std::snprintf(reason, sizeof reason, "the card's save file is unusable (error %d)", driver.Error());
      GiveUp(reason);
    }
  } else if (state < kCardDriverBusyFirst || state > kCardDriverBusyLast) {
    std::snprintf(reason, sizeof reason, "the card read stopped at state %d with error %d", state, driver.Error());
    GiveUp(reason);
  }
  return g_skip.state >= kSkipBootPending;
}

bool BootSkippedSave() {
  ParseSkipSettings();
  if (g_skip.state != kSkipBootPending) return false;
  g_skip.state = kSkipBooted;
  CGameSession& session = *GetGameSession();
  const auto keptRecord = session.keptRecord;
  auto keptEntries = session.keptEntries;
  PrepareGameGlobalsForRun();
  session.LoadFromSlot(g_skip.slot);
  session.SetGameMode(std::make_unique<CGMSinglePlayer>());
  session.keptRecord = keptRecord;
  session.keptEntries = std::move(keptEntries);
  session.FinishLoadWorlds();
  session.FinishLoadPlayer();
  if (session.player1ControllerIndex != 0) {
    std::fprintf(stderr, "[skip] player 1 was on controller %d in the save; moving it to 0 for the run\n",
                 session.player1ControllerIndex);
    session.player1ControllerIndex = 0;
  }
  SetMainFlowNextState(kMainFlowGameLoading);
  unsigned world = 0, area = 0;
  if (!DirectBootPlacedPlayer() && GetQuickResumeTarget(world, area)) {
    PrepareWorldPaks(world);
    session.currentWorld = world;
    session.desiredArea = area;
    std::fprintf(stderr, "[skip] quick resume: starting in world %08x area %08x\n", world, area);
  }
  std::fprintf(stderr, "[skip] the save is the running state at %.1f s: world %08x, desired area %08x\n",
               SecondsSinceStart(), session.currentWorld, session.desiredArea);
  return true;
}

void SetSkipResourceFactory(IFactory* factory) { g_factoryOverride = factory; }

void ResetFrontEndSkipForTest() { g_skip = SSkip{}; }
