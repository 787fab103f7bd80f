#pragma once
// A diagnostic view of what the player collides with: the visible areas' collision triangles,
// coloured by material and shaded by facing, with their edges, and the boxes of active solid
// actors; drawn over the world (overlay) or in its place (only). Main thread only.
#include <cstdint>

class CGameArea;
class CStateManager;

enum ECollisionViewMode : std::int32_t { kCollisionViewOff = 0, kCollisionViewOverlay = 1, kCollisionViewOnly = 2 };

// "off"/"0" 0, "overlay" 1, "only"/"on"/"1" 2 (exact); false leaves `mode` unchanged.
bool ParseCollisionViewMode(const char* text, std::int32_t& mode);
// ZK2_COLLISION_VIEW parsed, 0 when unset or unparsable.
std::int32_t ReadCollisionViewEnv();
std::int32_t GetCollisionViewMode();
void SetCollisionViewMode(std::int32_t mode);
const char* CollisionViewModeName(std::int32_t mode);
// Each channel of 0xRRGGBB times factor (above 255 held to 255, truncated), as 0xRRGGBBAA.
std::uint32_t ScaleColorWord(std::uint32_t rgb, float factor, std::uint8_t alpha);
// The colour of a collision material (low 32 bits of its flags).
std::uint32_t CollisionMaterialColor(std::uint32_t flags);
void DrawCollisionView(const CStateManager& mgr, const CGameArea* const* areas, int count);
