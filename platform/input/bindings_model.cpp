#include "platform/input/bindings_model.hpp"

#include <algorithm>
#include <cctype>

#include "platform/input/input_actions.hpp"

namespace {

constexpr std::uint16_t kLargestCustomId = 61439;

bool SameKey(const BindRow& row, std::uint16_t action, InputDevice device) {
  return row.action == action && BindRowIsOnDevice(row, device);
}

bool HasUnbind(const BindingProfile& profile, std::uint16_t action, InputDevice device) {
  return std::ranges::any_of(profile.unbind, [&](const UnbindEntry& e) { return e.action == action && e.device == device; });
}

void DropUnbind(BindingProfile& profile, std::uint16_t action, InputDevice device) {
  std::erase_if(profile.unbind, [&](const UnbindEntry& e) { return e.action == action && e.device == device; });
}

const BindingProfile* FirstMatching(const PortInput::UserBindings& bindings, std::string_view prefix,
                                    std::string_view wanted) {
  if (wanted.empty()) return nullptr;
  for (const BindingProfile& p : bindings.profiles) {
    const std::string_view match = p.match;
    if (match.size() >= 5 && match.starts_with(prefix) && EqualsIgnoreCase(match.substr(prefix.size()), wanted)) return &p;
  }
  return nullptr;
}

}  // namespace

std::uint16_t NextCustomActionId(const PortInput::UserBindings& bindings) {
  std::uint32_t largest = 0;
  for (const CustomAction& c : bindings.customActions) largest = std::max<std::uint32_t>(largest, c.id);
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(largest + 1, kLargestCustomId));
}

void RemoveCustomAction(PortInput::UserBindings& bindings, std::uint16_t id) {
  std::erase_if(bindings.customActions, [id](const CustomAction& c) { return c.id == id; });
  const auto action = static_cast<std::uint16_t>(kCustomActionIdBase + id);
  for (BindingProfile& p : bindings.profiles) {
    std::erase_if(p.binds, [action](const BindRow& r) { return r.action == action; });
    std::erase_if(p.unbind, [action](const UnbindEntry& e) { return e.action == action; });
  }
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::pair<const BindingProfile*, const BindingProfile*> MatchProfiles(const PortInput::UserBindings& bindings,
                                                                      std::string_view guid, std::string_view typeName) {
  const BindingProfile* defaultProfile = nullptr;
  for (const BindingProfile& p : bindings.profiles) {
    if (p.match.empty()) {
      defaultProfile = &p;
      break;
    }
  }
  const BindingProfile* device = FirstMatching(bindings, "guid:", guid);
  if (!device) device = FirstMatching(bindings, "type:", typeName);
  return {defaultProfile, device};
}

InputDevice BindRowDevice(const BindRow& row) {
  if (row.inputCount == 0) return InputDevice::Keyboard;
  return InputDeviceOfKind(row.inputs[std::min<int>(row.inputCount, 4) - 1].kind);
}

bool BindRowIsOnDevice(const BindRow& row, InputDevice device) {
  return row.inputCount > 0 && BindRowDevice(row) == device;
}

bool ProfileOverrides(const BindingProfile& profile, std::uint16_t action, InputDevice device) {
  return HasUnbind(profile, action, device) ||
         std::ranges::any_of(profile.binds, [&](const BindRow& r) { return SameKey(r, action, device); });
}

std::vector<BindRow> CollectBindRows(const std::vector<BindRow>& rows, std::uint16_t action, InputDevice device) {
  std::vector<BindRow> out;
  for (const BindRow& r : rows) {
    if (SameKey(r, action, device)) out.push_back(r);
  }
  return out;
}

void SeedProfileRows(BindingProfile& profile, std::uint16_t action, InputDevice device,
                     const std::vector<BindRow>& defaultRows) {
  if (ProfileOverrides(profile, action, device)) return;
  for (const BindRow& r : CollectBindRows(defaultRows, action, device)) profile.binds.push_back(r);
}

void AddBindRow(BindingProfile& profile, const BindRow& row) {
  if (row.inputCount > 0) DropUnbind(profile, row.action, BindRowDevice(row));
  if (FindEqualBindRow(profile.binds, row) == profile.binds.end()) profile.binds.push_back(row);
}

void RemoveBindRowAt(BindingProfile& profile, std::size_t index) {
  if (index >= profile.binds.size()) return;
  const BindRow removed = profile.binds[index];
  profile.binds.erase(profile.binds.begin() + static_cast<std::ptrdiff_t>(index));
  if (removed.inputCount == 0) return;
  const InputDevice device = BindRowDevice(removed);
  const bool anyLeft =
      std::ranges::any_of(profile.binds, [&](const BindRow& r) { return SameKey(r, removed.action, device); });
  if (!anyLeft && !HasUnbind(profile, removed.action, device)) profile.unbind.push_back({removed.action, device});
}

void ResetActionDevice(BindingProfile& profile, std::uint16_t action, InputDevice device) {
  DropUnbind(profile, action, device);
  std::erase_if(profile.binds, [&](const BindRow& r) { return SameKey(r, action, device); });
}

void ClearProfileDevice(BindingProfile& profile, InputDevice device) {
  std::erase_if(profile.unbind, [device](const UnbindEntry& e) { return e.device == device; });
  std::erase_if(profile.binds, [device](const BindRow& r) { return BindRowIsOnDevice(r, device); });
}

bool BindRowsEqual(const BindRow& a, const BindRow& b) {
  if (a.action != b.action || a.inputCount != b.inputCount) return false;
  for (int i = 0; i < 4; ++i) {
    if (!(a.inputs[i] == b.inputs[i])) return false;
  }
  // Written out so that a NaN scale equals nothing.
  const bool sameScale = a.scale == b.scale;
  return a.anyOrder == b.anyOrder && a.trigger == b.trigger && a.tapMs == b.tapMs && a.holdMs == b.holdMs &&
         a.doubleMs == b.doubleMs && a.turboHz == b.turboHz && sameScale && a.invert == b.invert &&
         a.contexts == b.contexts && a.excludedContexts == b.excludedContexts;
}

std::vector<BindRow>::const_iterator FindEqualBindRow(const std::vector<BindRow>& rows, const BindRow& row) {
  return std::ranges::find_if(rows, [&](const BindRow& r) { return BindRowsEqual(r, row); });
}

bool InputEquals(const BindInput& a, const BindInput& b) {
  if (a.kind != b.kind || a.sign != b.sign) return false;
  if (a.kind == InputKind::Mouse) return (a.code & 7) == (b.code & 7);
  return a.code == b.code;
}

BindingProfile CopyBindingProfile(const BindingProfile& profile) { return profile; }
