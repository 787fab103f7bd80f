#include "platform/disc/mods_mount.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "dvd/dvd.hpp"
#include "engine/foundation/disc_pak_listing.hpp"
#include "platform/disc/pak_table.hpp"
#include "platform/textures/texture_settings_interim.hpp"

namespace fs = std::filesystem;
using PortMods::ResourceReplacement;
using PortMods::VirtualFile;
using PortMods::VirtualFileSegment;

namespace {

constexpr std::uint64_t kMaxServedSize = 0xFFFFFFE0ull;

PortMods::ModsTableRecord gTable;
std::vector<std::shared_ptr<const VirtualFile>> gServed;
bool gInstalled = false;
std::string gUserFolder;
bool gModsEnabled = true;
std::string gDisabledMods;

struct HostFileChoice {
  std::string hostPath;
  std::uint64_t size = 0;
  std::size_t owner = 0;
};
struct MovieChoice {
  std::string discPath;
  std::string hostPath;
  std::uint64_t size = 0;
  std::size_t owner = 0;
};

// UTF-8 to UTF-16 code units, for the mods' order; bytes that are no valid UTF-8 count as
// themselves.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = b;
    std::size_t n = 1;
    if (b >= 0xF0 && i + 3 < s.size() + 0) {
      cp = (b & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
      n = 4;
    } else if (b >= 0xE0 && i + 2 < s.size()) {
      cp = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
      n = 3;
    } else if (b >= 0xC0 && i + 1 < s.size()) {
      cp = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
      n = 2;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += n;
  }
  return out;
}

// Element by element, ordinal over UTF-16 code units.
bool PathLess(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const auto ua = Utf16(ia->string()), ub = Utf16(ib->string());
    if (ua != ub) return ua < ub;
  }
  return ia == a.end() && ib != b.end();
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "1A2B3C4D.TXTR": eight hex digits, ".", four of A-Z/0-9 (a-z upper-cased).
bool ResourceFileTag(const std::string& name, SObjectTag* tag) {
  if (name.size() != 13 || name[8] != '.') return false;
  std::uint32_t id = 0;
  for (int i = 0; i < 8; ++i) {
    const int d = HexValue(name[std::size_t(i)]);
    if (d < 0) return false;
    id = id << 4 | std::uint32_t(d);
  }
  std::uint32_t type = 0;
  for (int i = 9; i < 13; ++i) {
    char c = name[std::size_t(i)];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    type = type << 8 | std::uint8_t(c);
  }
  *tag = {type, id};
  return true;
}

bool IgnoredName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const char* end : {".txt", ".md", ".json", ".png", ".jpg", ".ini"})
    if (lower.ends_with(end)) return true;
  return lower == "license";
}

std::string DiscPathOfEntry(std::int32_t entry) {
  char buffer[512];
  if (!DVDEntryToPath(entry, buffer, sizeof buffer)) return {};
  std::string path = buffer;
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  return path;
}

bool IsDiscDirectory(std::int32_t entry) {
  DVDDirectory dir;
  if (!DVDOpenDirectoryByEntry(entry, &dir)) return false;
  DVDCloseDirectory(&dir);
  return true;
}

// The files of a mod, recursively, passing over dot names, links and unreadable folders.
std::vector<fs::path> ModFiles(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec) continue;
    if (!name.empty() && name[0] == '.') {
      if (fs::is_directory(status)) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_symlink(status)) continue;
    if (!fs::is_directory(status)) files.push_back(path);
  }
  std::sort(files.begin(), files.end(), PathLess);
  return files;
}

std::shared_ptr<const VirtualFile> WholeHostFile(std::string name, std::int32_t entry, const std::string& host,
                                                 std::uint64_t size) {
  auto file = std::make_shared<VirtualFile>();
  file->name = std::move(name);
  file->discEntry = entry;
  file->size = size;
  if (size) file->segments.push_back({PortMods::HostFile, 0, size, 0, 0, host, size});
  return file;
}

void Withdraw() {
  if (!gInstalled) return;
  ruvive_dvd_overlay_files(nullptr, 0, nullptr);
  gInstalled = false;
}

}  // namespace

std::string ModsFolderPath(const std::string& userFolder) {
  const char* env = std::getenv("ZK2_MODS");
  if (env && *env) return env;
  if (userFolder.empty()) return {};
  if (userFolder.back() == '/' || userFolder.back() == '\\') return userFolder + "mods";
  return userFolder + "/mods";
}

std::vector<std::string> SplitModNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    if (slash > start) names.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

std::string JoinModNames(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (name.empty() || name.find('/') != std::string::npos) continue;
    if (!text.empty()) text += '/';
    text += name;
  }
  return text;
}

void LogModsMessage(const std::string& text) {
  std::fprintf(stderr, "mods: %s\n", text.c_str());
  gTable.messages.push_back(text);
}

const PortMods::ModsTableRecord& ModsTable() { return gTable; }
const SuitColourRow& SuitDefinition(int suit) { return kSuitColourTable[std::clamp(suit, 0, 2)]; }
void SetModsEnabled(bool on) { gModsEnabled = on; }
bool ModsEnabled() { return gModsEnabled; }
void SetDisabledModsSetting(const std::string& text) { gDisabledMods = text; }
std::string DisabledModsSetting() { return gDisabledMods; }

void ReloadMods() { MountMods(gUserFolder); }

void MountMods(const std::string& userFolder) {
  gUserFolder = userFolder;
  Withdraw();
  gTable = {};
  SetAppliedSuitColours({}, {}, {});
  gTable.folder = ModsFolderPath(userFolder);
  gTable.enabled = gModsEnabled;
  if (gTable.folder.empty()) return;
  const std::vector<std::string> disabled = SplitModNames(gDisabledMods);
  const fs::path folder = fs::u8path(gTable.folder);
  std::error_code ec;
  fs::create_directories(folder, ec);

  std::vector<fs::path> modPaths;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code sec;
    if (name.empty() || name[0] == '.' || !fs::is_directory(it->symlink_status(sec)) || sec) continue;
    modPaths.push_back(it->path());
  }
  std::sort(modPaths.begin(), modPaths.end(), PathLess);

  std::map<std::int32_t, HostFileChoice> wholeFiles;
  std::map<std::string, MovieChoice> movies;
  std::map<SObjectTag, ResourceReplacement> replacements;
  std::map<SObjectTag, std::size_t> owners;
  std::map<std::int32_t, std::shared_ptr<const VirtualFile>> patched;
  const std::int32_t discEntries = ruvive_dvd_entry_count();

  for (const auto& modPath : modPaths) {
    PortMods::ModRecord mod;
    mod.name = modPath.filename().string();
    const std::size_t index = gTable.mods.size();
    if (!gModsEnabled || std::find(disabled.begin(), disabled.end(), mod.name) != disabled.end()) mod.loaded = false;
    gTable.mods.push_back(mod);
    if (!gTable.mods.back().loaded) continue;
    for (const auto& file : ModFiles(modPath)) {
      std::string relative = file.lexically_relative(modPath).generic_string();
      std::replace(relative.begin(), relative.end(), '\\', '/');
      const std::string name = file.filename().string();
      struct stat st{};
      if (::lstat(file.c_str(), &st) != 0) {
        LogModsMessage(mod.name + ": cannot read " + relative);
        continue;
      }
      const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
      SObjectTag tag;
      if (ResourceFileTag(name, &tag)) {
        if (size == 0) {
          LogModsMessage(mod.name + ": " + relative + " is empty; ignored");
          continue;
        }
        replacements[tag] = {tag, file.string(), size, mod.name};
        owners[tag] = index;
        continue;
      }
      const std::string discPath = "/" + relative;
      const std::int32_t entry = DVDPathToEntry(discPath.c_str());
      if (entry >= 0 && entry < discEntries && !IsDiscDirectory(entry)) {
        if (size < kMaxServedSize)
          wholeFiles[entry] = {file.string(), size, index};
        else
          LogModsMessage(mod.name + ": " + relative + " is too big; ignored");
        continue;
      }
      if (Lower(name).ends_with(".thp") && size > 0 && size < kMaxServedSize && (entry < 0 || entry >= discEntries)) {
        movies[Lower(discPath)] = {discPath, file.string(), size, index};
        continue;
      }
      if (!IgnoredName(name)) LogModsMessage(mod.name + ": " + relative + " is not a disc file; ignored");
    }
  }

  std::string suitKeys[3];
  for (int suit = 0; suit < 3; ++suit) {
    const SuitColours colours = SuitColourSnapshot(suit);
    suitKeys[suit] = SuitColourKey(suit, colours);
    for (auto& texture : MakeSuitColourTextures(suit, colours, replacements, userFolder))
      replacements.try_emplace(texture.tag, std::move(texture));
  }
  SetAppliedSuitColours(suitKeys[0], suitKeys[1], suitKeys[2]);

  if (!replacements.empty()) {
    std::set<SObjectTag> found;
    for (const auto& pak : ListRunningGamePaks()) {
      const auto whole = wholeFiles.find(pak.entry);
      const std::string source = whole != wholeFiles.end() ? whole->second.hostPath : std::string();
      std::vector<std::uint8_t> head;
      std::uint64_t pakSize = 0;
      PortMods::PakTable table;
      if (!PortMods::ReadPakTable(source, pak.entry, head, &pakSize, table)) {
        LogModsMessage("cannot read the table of " + pak.path + (source.empty() ? "" : " (from a mod)"));
        continue;
      }
      std::vector<ResourceReplacement> list;
      std::set<SObjectTag> listed;
      for (const auto& entry : table.entries) {
        const SObjectTag tag{entry.type, entry.id};
        const auto it = replacements.find(tag);
        if (it == replacements.end() || !listed.insert(tag).second) continue;
        list.push_back(it->second);
        found.insert(tag);
      }
      if (list.empty()) continue;
      auto file = std::make_shared<VirtualFile>(PortMods::BuildPatchedPak(head, table, pakSize, list, source));
      if (file->size == 0 || file->size >= kMaxServedSize) {
        LogModsMessage("cannot patch " + pak.path);
        continue;
      }
      file->name = pak.path;
      file->discEntry = pak.entry;
      patched[pak.entry] = std::move(file);
    }
    for (const auto& [tag, replacement] : replacements) {
      const auto owner = owners.find(tag);
      if (owner == owners.end()) continue;
      if (!found.count(tag)) {
        LogModsMessage(gTable.mods[owner->second].name + ": " + fs::path(replacement.hostPath).filename().string() +
                       " is in no PAK; ignored");
      } else {
        ++gTable.mods[owner->second].resources;
      }
    }
  }

  std::vector<std::shared_ptr<const VirtualFile>> served;
  for (const auto& [entry, choice] : wholeFiles) {
    ++gTable.mods[choice.owner].files;
    if (patched.count(entry)) continue;
    served.push_back(WholeHostFile(DiscPathOfEntry(entry), entry, choice.hostPath, choice.size));
  }
  for (const auto& [key, movie] : movies) {
    ++gTable.mods[movie.owner].files;
    served.push_back(WholeHostFile(movie.discPath, -1, movie.hostPath, movie.size));
  }
  for (const auto& [entry, file] : patched) served.push_back(file);
  gServed = std::move(served);  // the overlay files were withdrawn above

  if (gServed.empty()) {
    if (!gTable.mods.empty()) std::fprintf(stderr, "mods: nothing to apply from %s\n", gTable.folder.c_str());
    return;
  }
  static const RuviveDvdOverlayCallbacks callbacks{PortMods::ModsOverlayOpen, PortMods::ModsOverlayClose,
                                                   PortMods::ModsOverlayRead, PortMods::ModsOverlaySeek};
  ruvive_dvd_overlay_callbacks(&callbacks);
  std::vector<RuviveDvdOverlayItem> items;
  items.reserve(gServed.size());
  for (const auto& file : gServed)
    items.push_back({file->name.c_str(), reinterpret_cast<std::uint64_t>(&file), file->size});
  std::vector<std::int32_t> entries(items.size(), -1);
  ruvive_dvd_overlay_files(items.data(), items.size(), entries.data());
  gInstalled = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (entries[i] < 0)
      LogModsMessage(std::string("Ruvive refused ") + items[i].path);
    else
      ++gTable.servedCount;
  }
  for (const auto& mod : gTable.mods)
    if (mod.loaded)
      std::fprintf(stderr, "mods: %s: %d file(s), %d resource(s)\n", mod.name.c_str(), int(mod.files),
                   int(mod.resources));
  std::fprintf(stderr, "mods: %u disc file(s) served from %s\n", gTable.servedCount, gTable.folder.c_str());
}

void ResetModsForTest() {
  Withdraw();
  gServed.clear();
  gTable = {};
  gUserFolder.clear();
  gModsEnabled = true;
  gDisabledMods.clear();
}
