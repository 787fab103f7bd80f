#pragma once
// Stand-in for texture replacement's port side: the start-up of the texture sets and the prompt
// icons (logging what they would use), the texture pack switch, the reload request, the suit
// colours and the texture-memory thresholds. No texture is registered or loaded yet.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disc/pak_table.hpp"

// Texture folder and user texture folder; null or empty for none.
void SetupTextureReplacement(const char* textureFolder, const char* userTextureFolder);
// Texture folder; null for none (then the built-in "textures/bindings/" files, when any).
void SetupPromptIcons(const char* textureFolder);

// Once per input frame: the texture set and the button-prompt icons for the device in use. No
// texture set or prompt icon is loaded in this build, so there is nothing to switch.
void UpdateTextureSetForDevice();
void UpdatePromptIcons();

void SetTexturePackEnabled(bool on);
bool TexturePackEnabled();

// Asks the texture loader to rebuild the replacement set; returns at once.
void RequestTextureSetReload();
// Reads and clears the request (the loader's side).
bool TakeTextureSetReloadRequest();

// Suit colours: suit 0 has 2 parts, suit 1 one, suit 2 two. Parts are six hex digits,
// optionally after "#", joined by ","; anything else unsets the part.
void ParseSuitColourSetting(int suit, std::string_view text);
std::string SuitColourToText(int suit);

void SetTextureMemoryPressure(std::int64_t headroomBytes, std::int64_t moderateBytes, std::int64_t severeBytes);

// Tests only.
void ResetTextureSettingsForTest();

// Suit colours served through the mods layer. The key text of a suit's recoloured parts: per part
// "%06X" or "-", joined with ","; empty when no part is recoloured.
std::string SuitColourKey(int suit);
// Records the key texts now served, one per suit.
void SetAppliedSuitColours(const std::string& suit0, const std::string& suit1, const std::string& suit2);
std::string AppliedSuitColourKey(int suit);

// One suit's row of the suit-colour table: its key, its label and per part the colour the disc's
// textures have (hue in degrees, saturation and value 0..1).
struct SuitColourRow {
  const char* key;
  const char* label;
  int partCount;
  double defaults[3][3];
};
extern const SuitColourRow kSuitColourTable[3];

struct SuitPartColour {
  std::uint32_t rgb = 0;  // 0xRRGGBB
  bool set = false;
};
struct SuitColours {
  SuitPartColour parts[3];
};
// A copy of the suit's colour setting, taken under the suit-colour lock; empty past suit 2.
SuitColours SuitColourSnapshot(int suit);
// The key text of the given colours of a suit (as SuitColourKey of the setting).
std::string SuitColourKey(int suit, const SuitColours& colours);
// The suit's recoloured TXTR textures as resource replacements, leaving out every tag the given
// replacements hold; nothing when the key or the user folder is empty. The recolouring itself is
// not part of this build: a recoloured suit is reported once and the disc's textures stay.
std::vector<PortMods::ResourceReplacement> MakeSuitColourTextures(
    int suit, const SuitColours& colours, const std::map<SObjectTag, PortMods::ResourceReplacement>& replacements,
    const std::string& userFolder);
