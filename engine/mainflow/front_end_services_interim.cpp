#include "engine/mainflow/front_end_services_interim.hpp"

#include <algorithm>

namespace {

// All main thread.
bool g_ioWinManager = false;
std::vector<CIOWinRef> g_ioWins;
SaveCardDriverMaker g_driverMaker = nullptr;
CGameSession* g_session = nullptr;
std::int32_t g_nextState = -1;

// The least card driver: the slots are known at once and all three are empty.
class CEmptyCardDriver final : public CSaveCardDriver {
 public:
  void Start() override {}
  void Update() override {}
  std::int32_t State() const override { return kCardDriverSlotsKnown; }
  std::int32_t Error() const override { return 0; }
  void NextStep() override {}
  const SSaveSlotSummary* SlotSummary(int) const override { return nullptr; }
  std::int32_t CurrentSlot() const override { return 0; }
  void LoadedDataToGameState(CGameSession&) override {}
  void GameStateToDriver(CGameSession&) override {}
  void MakeSlotRecordReady(int) override {}
};

}  // namespace

bool IOWinManagerExists() { return g_ioWinManager; }
void SetIOWinManagerExists(bool exists) {
  g_ioWinManager = exists;
  if (!exists) g_ioWins.clear();
}
void AddIOWin(const std::string& name) { g_ioWins.push_back(std::make_shared<CIOWin>(CIOWin{name})); }
CIOWinRef FindIOWinByName(const char* name) {
  for (const CIOWinRef& win : g_ioWins)
    if (win->name == name) return win;
  return nullptr;
}
void RemoveIOWin(const CIOWinRef& win) { std::erase(g_ioWins, win); }
std::size_t IOWinCount() { return g_ioWins.size(); }

void SetSaveCardDriverMaker(SaveCardDriverMaker maker) { g_driverMaker = maker; }
std::unique_ptr<CSaveCardDriver> MakeSaveCardDriver(std::int32_t slot) {
  if (g_driverMaker) return g_driverMaker(slot);
  return std::make_unique<CEmptyCardDriver>();
}

void CGameSession::LoadFromSlot(std::int32_t slot) { mLoadedSlot = slot; }
CGameSession* GetGameSession() { return g_session; }
void SetGameSession(CGameSession* session) { g_session = session; }

void PrepareGameGlobalsForRun() {}
void PrepareWorldPaks(std::uint32_t) {}

void SetMainFlowNextState(std::int32_t state) { g_nextState = state; }
std::int32_t MainFlowNextState() { return g_nextState; }
