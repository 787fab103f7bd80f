#include "engine/mainflow/game_state_interim.hpp"

#include "engine/gui/map_world_info_interim.hpp"

namespace {
std::vector<CWorldState*>* gWorldList = nullptr;
bool gSessionExists = false;
double gPlayTime = 0.0;
}  // namespace

CWorldState::CWorldState(std::uint32_t worldAssetId)
    : mWorldAssetId(worldAssetId), mMapInfo(new CMapWorldInfo), mMapInfoCount(new std::int32_t(1)) {}

CWorldState::~CWorldState() {
  WorldRecordRef own{mMapInfo, mMapInfoCount, [](void* p) { delete static_cast<CMapWorldInfo*>(p); }};
  ReleaseWorldRecordRef(own);
}

void CWorldState::AddCollectedObject(std::uint32_t objectId) {
  mCollected.push_back(objectId);
  mCollected[0] = static_cast<std::uint32_t>(mCollected.size() - 1);
}

WorldRecordRef CWorldState::GetMapWorldInfo() {
  ++*mMapInfoCount;
  return WorldRecordRef{mMapInfo, mMapInfoCount, [](void* p) { delete static_cast<CMapWorldInfo*>(p); }};
}

std::vector<CWorldState*>* GameStateWorldList() { return gWorldList; }
void SetGameStateWorldList(std::vector<CWorldState*>* worlds) { gWorldList = worlds; }

double GameSessionPlayTime() { return gSessionExists ? gPlayTime : 0.0; }
void SetGameSessionPlayTime(bool sessionExists, double seconds) {
  gSessionExists = sessionExists;
  gPlayTime = seconds;
}
