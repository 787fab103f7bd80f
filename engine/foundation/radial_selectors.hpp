#pragma once
// The compilation disc's radial beam and visor selectors on the HUD: two wheels of four slots
// built from the disc's GUI frames, loaded lazily and checked widget by widget; a wheel that
// misses anything is declared unavailable once and the existing beam and visor controls stay.
#include <cstdint>

#include "engine/foundation/object_pool.hpp"

class CGuiFrame;
class CGuiWidget;
class CStateManager;

struct SRadialFrameHolder {
  CToken token;
  CGuiFrame* frame = nullptr;
};

struct SRadialWheel {
  SRadialFrameHolder* holder;
  CGuiFrame* frame;
  CGuiWidget* icons[4];
  CGuiWidget* highlights[4];
  float slotPositions[4][2];
  float highlightLevels[4];
  std::uint8_t requested;
  std::uint8_t bound;
  std::uint8_t unavailable;
  float loadWait;
};

bool RadialSelectorsEligible(CStateManager& mgr);
void UpdateRadialSelectors(float dt, CStateManager& mgr, bool skip);
void DrawRadialSelectors(bool skip);
void DestroyRadialSelectors(bool skip);

// The two wheels (beam, visor), or null before the first update that made them.
const SRadialWheel* RadialWheels();
// Where frames are named and taken from; null: the game globals' factory and pool.
void SetRadialResourceSources(IFactory* factory, IObjectStore* store);
