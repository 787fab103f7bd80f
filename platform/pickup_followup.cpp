#include "platform/pickup_followup.hpp"

#include <map>
#include <utility>

#include "engine/mainflow/game_state_interim.hpp"
#include "engine/script/script_objects_interim.hpp"

namespace {

constexpr std::int32_t kSpecialFunctionKind = 6;
constexpr FourCCCode kActivate = MakeFourCC("ACTN");
constexpr FourCCCode kTimerFired = MakeFourCC("ZERO");

using Key = std::pair<int, std::uint16_t>;

std::map<Key, double>& Marks() {
  static std::map<Key, double> marks;
  return marks;
}

Key MakeKey(int kind, std::uint16_t slot) { return {kind, static_cast<std::uint16_t>(slot & 0x7FF)}; }

// Does `from`, under `state`, send 'ACTN' to a special function of kind 6?
bool ActivatesDirectly(const CStateManager& mgr, const CEntity& from, FourCCCode state) {
  for (const SConnection& c : from.GetConnectionList()) {
    if (c.state != state || c.message != kActivate) continue;
    for (TUniqueId id : mgr.LookupIdsForEditorId(c.target)) {
      const auto* fn = dynamic_cast<const CScriptSpecialFunction*>(mgr.GetObjectById(id));
      if (fn != nullptr && fn->GetFunction() == kSpecialFunctionKind) return true;
    }
  }
  return false;
}

}  // namespace

void MarkPickupFollowUp(int kind, std::uint16_t slot) {
  Marks()[MakeKey(kind, slot)] = GameSessionPlayTime() + kPickupFollowUpSeconds;
}

bool ConsumePickupFollowUp(int kind, std::uint16_t slot) {
  auto& marks = Marks();
  if (marks.empty()) return false;
  const double now = GameSessionPlayTime();
  for (auto it = marks.begin(); it != marks.end();) {
    const double expiry = it->second;
    if (now > expiry || now < expiry - kPickupFollowUpSeconds) {
      it = marks.erase(it);
    } else {
      ++it;
    }
  }
  return marks.erase(MakeKey(kind, slot)) != 0;
}

bool SenderActivatesSpecialFunction(const CStateManager& mgr, const ScriptMessageRecord& msg) {
  const CEntity* sender = mgr.GetObjectById(msg.sender);
  if (sender == nullptr || msg.connectionState == kNoConnectionState) return false;
  if (ActivatesDirectly(mgr, *sender, msg.connectionState)) return true;
  for (const SConnection& c : sender->GetConnectionList()) {
    if (c.state != msg.connectionState) continue;
    for (TUniqueId id : mgr.LookupIdsForEditorId(c.target)) {
      const auto* timer = dynamic_cast<const CScriptTimer*>(mgr.GetObjectById(id));
      if (timer != nullptr && ActivatesDirectly(mgr, *timer, kTimerFired)) return true;
    }
  }
  return false;
}

void ClearPickupFollowUps() { Marks().clear(); }
