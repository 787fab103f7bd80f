#pragma once
// Edits and queries of a user's bindings, one step at a time: the rows of one (action, device)
// in a profile, custom actions, and the choice of the default and the device profile. Plain values
// in memory; nothing here reads a file, logs or fails.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/input/controls_file.hpp"

std::uint16_t NextCustomActionId(const PortInput::UserBindings& bindings);
void RemoveCustomAction(PortInput::UserBindings& bindings, std::uint16_t id);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// (default profile, device profile); either may be null.
std::pair<const BindingProfile*, const BindingProfile*> MatchProfiles(const PortInput::UserBindings& bindings,
                                                                      std::string_view guid, std::string_view typeName);

// The device of the row's last input; keyboard for a row without inputs.
InputDevice BindRowDevice(const BindRow& row);
bool BindRowIsOnDevice(const BindRow& row, InputDevice device);
bool ProfileOverrides(const BindingProfile& profile, std::uint16_t action, InputDevice device);
std::vector<BindRow> CollectBindRows(const std::vector<BindRow>& rows, std::uint16_t action, InputDevice device);
void SeedProfileRows(BindingProfile& profile, std::uint16_t action, InputDevice device,
                     const std::vector<BindRow>& defaultRows);
void AddBindRow(BindingProfile& profile, const BindRow& row);
void RemoveBindRowAt(BindingProfile& profile, std::size_t index);
void ResetActionDevice(BindingProfile& profile, std::uint16_t action, InputDevice device);
void ClearProfileDevice(BindingProfile& profile, InputDevice device);

// Equal in every stored field, unused input slots and exclusions included; scales compare as
// floats (a NaN equals nothing).
bool BindRowsEqual(const BindRow& a, const BindRow& b);
std::vector<BindRow>::const_iterator FindEqualBindRow(const std::vector<BindRow>& rows, const BindRow& row);
// Same kind, sign and code; mouse codes compare by their low three bits (the plain, aim, menu and
// held forms of one button); the threshold is not compared.
bool InputEquals(const BindInput& a, const BindInput& b);
BindingProfile CopyBindingProfile(const BindingProfile& profile);
