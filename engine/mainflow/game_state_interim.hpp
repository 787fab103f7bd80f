#pragma once
// Stand-in for what the port's trackers read of the running game, until the main flow lands:
// the game session's play time and the game state's per-world records.
#include <cstdint>
#include <vector>

#include "engine/foundation/rstl/ncrc_ptr.hpp"

class CMapWorldInfo;

class CWorldState {
 public:
  explicit CWorldState(std::uint32_t worldAssetId);
  ~CWorldState();
  CWorldState(const CWorldState&) = delete;
  CWorldState& operator=(const CWorldState&) = delete;

  std::uint32_t GetWorldAssetId() const { return mWorldAssetId; }
  // The collected objects: a 32-bit count followed by that many 32-bit object ids.
  const std::uint32_t* CollectedObjects() const { return mCollected.data(); }
  void AddCollectedObject(std::uint32_t objectId);
  // A new counted reference to the world's map information (visited-room bits).
  rstl::ncrc_ptr<CMapWorldInfo> GetMapWorldInfo();
  CMapWorldInfo& MapWorldInfo() { return *mMapInfo; }

 private:
  std::uint32_t mWorldAssetId;
  std::vector<std::uint32_t> mCollected{0};
  rstl::ncrc_ptr<CMapWorldInfo> mMapInfo;
};

// The game state's world list, or null when no game is running.
std::vector<CWorldState*>* GameStateWorldList();
void SetGameStateWorldList(std::vector<CWorldState*>* worlds);

// The game session's play time in seconds; 0 when no game session exists.
double GameSessionPlayTime();
void SetGameSessionPlayTime(bool sessionExists, double seconds);
