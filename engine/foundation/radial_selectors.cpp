#include "engine/foundation/radial_selectors.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/entities/entities_interim.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/gui/gui_frame_interim.hpp"
#include "engine/mainflow/engine_startup_interim.hpp"
#include "os/os_stubs.hpp"
#include "platform/disc_kind.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/runtime_services_interim.hpp"

namespace {

struct SWheelInfo {
  const char* frame;
  const char* base;
  const char* slots[4];
  std::uint32_t textures[5];
};
constexpr SWheelInfo kWheels[2] = {
    {"FRME_BeamSelect", "basewidget_beamSelect", {"power", "dark", "light", "annihilator"},
     {0x6AE2FC30, 0x1C42D5AA, 0x73D22938, 0x2C6B84D0, 0x07F78329}},
    {"FRME_VisorSelect", "basewidget_visorSelect", {"combat", "echo", "scan", "dark"},
     {0x23A06A33, 0x6EBAB477, 0x84B3F2F8, 0xF51BF04C, 0x07F78329}},
};
constexpr int kVisorSlotItems[4] = {8, 11, 9, 10};
constexpr float kLoadTimeoutSeconds = 15.0f;
constexpr float kHighlightPerSecond = 4.0f;
constexpr int kNormalPlay = 1;

// Main thread: the wheels exist from the first eligible update until the HUD's teardown.
std::unique_ptr<SRadialWheel[]> g_wheels;
IFactory* g_factory = nullptr;
IObjectStore* g_store = nullptr;

IFactory* Factory() { return g_factory ? g_factory : static_cast<IFactory*>(GameGlobals().factory.get()); }
IObjectStore* Store() { return g_store ? g_store : static_cast<IObjectStore*>(GameGlobals().pool.get()); }

void MarkUnavailable(SRadialWheel& wheel, int index, const char* reason) {
  if (wheel.unavailable) return;
  std::fprintf(stderr, "[radial] %s unavailable: %s; existing controls retained\n", kWheels[index].frame, reason);
  wheel.unavailable = 1;
}

bool LoadRadialWheel(SRadialWheel& wheel, int index, float dt) {
  const SWheelInfo& info = kWheels[index];
  if (wheel.unavailable) return false;
  if (!wheel.requested) {
    IFactory* factory = Factory();
    IObjectStore* store = Store();
    const SObjectTag* tag = factory ? factory->GetResourceIdByName(info.frame) : nullptr;
    if (!tag || !store || !factory->CanBuild(*tag)) {
      MarkUnavailable(wheel, index, "missing FRME");
      return false;
    }
    const SObjectTag frameTag = *tag;
    for (std::uint32_t id : info.textures) {
      if (!factory->CanBuild(SObjectTag{FourCC("TXTR"), id})) {
        MarkUnavailable(wheel, index, "missing texture dependency");
        return false;
      }
    }
    wheel.holder = new SRadialFrameHolder;
    wheel.holder->token = store->GetObj(frameTag);
    wheel.holder->token.Lock();
    wheel.requested = 1;
  }
  SRadialFrameHolder& holder = *wheel.holder;
  if (!holder.frame && holder.token.IsLoaded()) holder.frame = GuiFrameOf(holder.token);
  if (!holder.frame || !holder.frame->AllDependenciesLoaded()) {
    wheel.loadWait += dt;
    if (wheel.loadWait > kLoadTimeoutSeconds) MarkUnavailable(wheel, index, "load completeness timeout");
    return false;
  }
  CGuiFrame& frame = *holder.frame;
  wheel.frame = &frame;
  if (wheel.bound) return true;
  if (!frame.HasCamera() || !frame.FindWidget(info.base) || !frame.FindWidget("model_main_frame") ||
      !frame.FindWidget("model_inner_ring")) {
    MarkUnavailable(wheel, index, "missing camera/base/frame/ring");
    return false;
  }
  for (int slot = 0; slot < 4; ++slot) {
    char iconName[80];
    char highlightName[80];
    std::snprintf(iconName, sizeof iconName, "model_%s_icon", info.slots[slot]);
    std::snprintf(highlightName, sizeof highlightName, "model_highlight_%s", info.slots[slot]);
    wheel.icons[slot] = frame.FindWidget(iconName);
    wheel.highlights[slot] = frame.FindWidget(highlightName);
    if (!wheel.icons[slot] || !wheel.highlights[slot]) {
      MarkUnavailable(wheel, index, "missing icon/highlight");
      return false;
    }
    wheel.slotPositions[slot][0] = wheel.icons[slot]->LocalX();
    wheel.slotPositions[slot][1] = wheel.icons[slot]->LocalZ();
    std::fprintf(stderr, "[radial] %s slot %d %s at %.5f,%.5f\n", info.frame, slot, info.slots[slot],
                 double(wheel.slotPositions[slot][0]), double(wheel.slotPositions[slot][1]));
  }
  wheel.bound = 1;
  std::fprintf(stderr, "[radial] %s fully loaded and bound\n", info.frame);
  return true;
}

bool SlotAvailable(CPlayerState& state, int index, int slot) {
  return state.HasItem(index == 0 ? slot : kVisorSlotItems[slot]);
}

void UpdateWheel(SRadialWheel& wheel, int index, float dt, CPlayerState& state) {
  RadialSelectorRecord& radial = RadialSelectorState();
  unsigned mask = 0;
  for (int slot = 0; slot < 4; ++slot) {
    const bool available = SlotAvailable(state, index, slot);
    wheel.icons[slot]->SetVisible(available);
    wheel.highlights[slot]->SetVisible(available);
    if (available) mask |= 1u << slot;
  }
  int hovered = -1;
  if (radial.openWheel == index) {
    radial.OfferSlots(wheel.slotPositions, mask, index == 0 ? state.mCurrentBeam : state.mTransitioningVisor);
    hovered = radial.HoveredSlot();
  }
  for (int slot = 0; slot < 4; ++slot) {
    const float target = slot == hovered ? 1.0f : 0.0f;
    float& level = wheel.highlightLevels[slot];
    const float step = kHighlightPerSecond * dt;
    level = level < target ? std::min(target, level + step) : std::max(target, level - step);
    const float alpha = std::clamp(level * 255.0f, 0.0f, 255.0f);
    wheel.highlights[slot]->SetColor(255, 255, 255, std::uint8_t(alpha));
  }
  wheel.frame->UpdateWidgets(dt);
}

bool DrawnNow() {
  return g_wheels && OptionTessaryRadialSelectors() && !IsUiCapturingInput() && CurrentInGameState() == kNormalPlay;
}

}  // namespace

bool RadialSelectorsEligible(CStateManager& mgr) {
  if (!IsTessaryDiscKind(GetRunningGameKind()) || !OptionTessaryRadialSelectors() || IsUiCapturingInput() ||
      IsPhotoModeActive() || CurrentInGameState() != kNormalPlay || mgr.IsMultiplayerGame() ||
      mgr.mSelectorBlockingFlag != 0)
    return false;
  CPlayer* player = mgr.GetPlayer();
  if (!player || player->IsUsingTurret()) return false;
  if (!(player->PlayerState().mHealthLike > 0.0f) || player->mBlockingFlag != 0) return false;
  const CCameraManager* cameras = player->CameraManager();
  return cameras && cameras->IsFirstPersonCameraCurrent() && !cameras->CinematicCameraActive();
}

void UpdateRadialSelectors(float dt, CStateManager& mgr, bool skip) {
  if (skip) return;
  RadialSelectorRecord& radial = RadialSelectorState();
  if (!RadialSelectorsEligible(mgr)) {
    radial.SetBeamSwitchFlags(0, 0);
    SetRadialSelectorEnabled(radial, false);
    CloseRadialSelector();
    return;
  }
  if (!g_wheels) g_wheels = std::make_unique<SRadialWheel[]>(2);  // zero-filled
  const bool beam = LoadRadialWheel(g_wheels[0], 0, dt);
  const bool visor = LoadRadialWheel(g_wheels[1], 1, dt);
  SetRadialSelectorEnabled(radial, beam && visor);
  if (!beam || !visor) return;

  CPlayer& player = *mgr.GetPlayer();
  CPlayerState& state = player.PlayerState();
  if (const CPlayerGun* gun = player.GetPlayerGunConst()) {
    const bool canSwitch = gun->CanSwitchBeams();
    radial.SetBeamSwitchFlags(canSwitch && state.mCurrentVisor != 2, canSwitch);
    radial.currentBeam = gun->CurrentBeam();
  } else {
    radial.SetBeamSwitchFlags(0, 0);
    radial.currentBeam = -1;
  }
  radial.currentVisor = state.mCurrentVisor;
  for (int index = 0; index < 2; ++index) UpdateWheel(g_wheels[index], index, dt, state);
  radial.Advance(dt);
}

void DrawRadialSelectors(bool skip) {
  if (skip || !DrawnNow()) return;
  const RadialSelectorRecord& radial = RadialSelectorState();
  for (int index = 0; index < 2; ++index) {
    const SRadialWheel& wheel = g_wheels[index];
    const float openness = radial.Openness(index);
    if (wheel.bound && openness > 0.0f) wheel.frame->DrawAll(openness);
  }
}

void DestroyRadialSelectors(bool skip) {
  if (skip) return;
  RadialSelectorRecord& radial = RadialSelectorState();
  radial.SetBeamSwitchFlags(0, 0);
  SetRadialSelectorEnabled(radial, false);
  radial.currentBeam = -1;
  radial.currentVisor = -1;
  CloseRadialSelector();
  radial.openness[0] = radial.openness[1] = 0.0f;
  if (!g_wheels) return;
  for (int index = 0; index < 2; ++index) {
    delete g_wheels[index].holder;  // releases the frame's token
    g_wheels[index].holder = nullptr;
  }
  g_wheels.reset();
}

const SRadialWheel* RadialWheels() { return g_wheels.get(); }

void SetRadialResourceSources(IFactory* factory, IObjectStore* store) {
  g_factory = factory;
  g_store = store;
}
