#include "engine/mainflow/game_state_interim.hpp"

#include "engine/gui/map_world_info_interim.hpp"

namespace {
std::vector<CWorldState*>* gWorldList = nullptr;
bool gSessionExists = false;
double gPlayTime = 0.0;
}  // namespace

CWorldState::CWorldState(std::uint32_t worldAssetId) : mWorldAssetId(worldAssetId), mMapInfo(new CMapWorldInfo) {}

CWorldState::~CWorldState() = default;

rstl::ncrc_ptr<CMapWorldInfo> CWorldState::GetMapWorldInfo() { return mMapInfo; }

void CWorldState::AddCollectedObject(std::uint32_t objectId) {
  mCollected.push_back(objectId);
  mCollected[0] = static_cast<std::uint32_t>(mCollected.size() - 1);
}

std::vector<CWorldState*>* GameStateWorldList() { return gWorldList; }
void SetGameStateWorldList(std::vector<CWorldState*>* worlds) { gWorldList = worlds; }

double GameSessionPlayTime() { return gSessionExists ? gPlayTime : 0.0; }
void SetGameSessionPlayTime(bool sessionExists, double seconds) {
  gSessionExists = sessionExists;
  gPlayTime = seconds;
}
