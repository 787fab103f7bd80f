#include "platform/textures/texture_settings_interim.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/embedded_files.hpp"

namespace {

constexpr int kSuitParts[3] = {2, 1, 2};

std::atomic<bool> gTexturePack{true};
std::atomic<bool> gReloadRequest{false};
std::mutex gSuitMutex;
// -1 for an unset part, else 0xRRGGBB.
std::int32_t gSuitColours[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
std::atomic<std::int64_t> gPressure[3] = {0, 0, 0};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::int32_t ParseColourPart(std::string_view part) {
  if (!part.empty() && part.front() == '#') part.remove_prefix(1);
  if (part.size() != 6) return -1;
  std::int32_t rgb = 0;
  for (char c : part) {
    const int d = HexDigit(c);
    if (d < 0) return -1;
    rgb = rgb * 16 + d;
  }
  return rgb;
}

}  // namespace

void SetupTextureReplacement(const char* textureFolder, const char* userTextureFolder) {
  const std::string folder = textureFolder ? textureFolder : "";
  const std::string pack = userTextureFolder ? userTextureFolder : "";
  const bool builtIn = folder.empty() && !EmbeddedFilesWithPrefix("textures/").empty();
  if (!pack.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(pack, ec);
  }
  const std::string set = builtIn ? "(built into the executable)" : folder.empty() ? "(none)" : folder;
  std::fprintf(stderr, "[textures] device '%s'; built-in set: %s; user pack: %s\n", "standard", set.c_str(),
               pack.empty() ? "(none)" : pack.c_str());
}

void SetupPromptIcons(const char* textureFolder) {
  if (textureFolder) {
    const std::string folder = textureFolder;
    if (folder.empty()) {
      std::fprintf(stderr, "[prompts] no texture folder; binding icons off\n");
      return;
    }
    const std::string bindings = (std::filesystem::path(folder) / "bindings").string();
    std::error_code ec;
    if (std::filesystem::is_directory(bindings, ec)) {
      std::fprintf(stderr, "[prompts] binding icons from %s\n", bindings.c_str());
    } else {
      std::fprintf(stderr, "[prompts] no %s; binding icons off\n", bindings.c_str());
    }
    return;
  }
  if (EmbeddedFilesWithPrefix("textures/bindings/").empty()) {
    std::fprintf(stderr, "[prompts] no texture folder; binding icons off\n");
    return;
  }
  std::fprintf(stderr, "[prompts] binding icons from %s\n", "the executable (built in)");
}

void UpdateTextureSetForDevice() {}
void UpdatePromptIcons() {}

void SetTexturePackEnabled(bool on) { gTexturePack.store(on); }
bool TexturePackEnabled() { return gTexturePack.load(); }

void RequestTextureSetReload() { gReloadRequest.store(true); }
bool TakeTextureSetReloadRequest() { return gReloadRequest.exchange(false); }

void ParseSuitColourSetting(int suit, std::string_view text) {
  if (suit < 0 || suit > 2) return;
  std::lock_guard lock(gSuitMutex);
  for (int part = 0; part < kSuitParts[suit]; ++part) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    gSuitColours[suit][part] = ParseColourPart(item);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
}

std::string SuitColourToText(int suit) { return SuitColourKey(suit, SuitColourSnapshot(suit)); }

void SetTextureMemoryPressure(std::int64_t headroomBytes, std::int64_t moderateBytes, std::int64_t severeBytes) {
  gPressure[0].store(headroomBytes);
  gPressure[1].store(moderateBytes < 0 ? 0 : moderateBytes);
  gPressure[2].store(severeBytes < 0 ? 0 : severeBytes);
}

void ResetTextureSettingsForTest() {
  gTexturePack.store(true);
  gReloadRequest.store(false);
  std::lock_guard lock(gSuitMutex);
  for (auto& suit : gSuitColours) suit[0] = suit[1] = -1;
}

namespace {
std::string gAppliedSuitKeys[3];
}  // namespace

std::string SuitColourKey(int suit) { return SuitColourKey(suit, SuitColourSnapshot(suit)); }

void SetAppliedSuitColours(const std::string& suit0, const std::string& suit1, const std::string& suit2) {
  std::lock_guard lock(gSuitMutex);
  gAppliedSuitKeys[0] = suit0;
  gAppliedSuitKeys[1] = suit1;
  gAppliedSuitKeys[2] = suit2;
}

std::string AppliedSuitColourKey(int suit) {
  if (suit < 0 || suit > 2) return {};
  std::lock_guard lock(gSuitMutex);
  return gAppliedSuitKeys[suit];
}

const SuitColourRow kSuitColourTable[3] = {
    {"zaziz", "Zaziz Suit", 2, {{38.9, 0.821, 0.902}, {5.0, 0.935, 0.675}, {0, 0, 0}}},
    {"dark", "Dark Suit", 1, {{14.5, 0.51, 0.392}, {0, 0, 0}, {0, 0, 0}}},
    {"light", "Light Suit", 2, {{41.1, 0.415, 0.29}, {40.0, 0.04, 0.75}, {0, 0, 0}}},
};

SuitColours SuitColourSnapshot(int suit) {
  SuitColours colours;
  if (suit < 0 || suit > 2) return colours;
  std::lock_guard lock(gSuitMutex);
  for (int part = 0; part < kSuitParts[suit]; ++part) {
    const std::int32_t rgb = gSuitColours[suit][part];
    if (rgb >= 0) colours.parts[part] = {static_cast<std::uint32_t>(rgb), true};
  }
  return colours;
}

std::string SuitColourKey(int suit, const SuitColours& colours) {
  if (suit < 0 || suit > 2) return {};
  std::string key;
  bool any = false;
  for (int part = 0; part < kSuitParts[suit]; ++part) {
    if (part) key += ',';
    if (!colours.parts[part].set) {
      key += '-';
      continue;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%06X", colours.parts[part].rgb & 0xFFFFFFu);
    key += text;
    any = true;
  }
  return any ? key : std::string();
}

std::vector<PortMods::ResourceReplacement> MakeSuitColourTextures(
    int suit, const SuitColours& colours, const std::map<SObjectTag, PortMods::ResourceReplacement>&,
    const std::string& userFolder) {
  if (SuitColourKey(suit, colours).empty() || userFolder.empty()) return {};
  static std::atomic<bool> noted{false};
  if (!noted.exchange(true))
    std::fprintf(stderr, "suit colours: %s: recolouring is not part of this build; the disc's textures stay\n",
                 kSuitColourTable[suit].label);
  return {};
}
