#include "engine/foundation/disc_pak_listing.hpp"

#include <algorithm>

#include "dvd/dvd.hpp"
#include "os/os_stubs.hpp"
#include "platform/disc_kind.hpp"

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

std::vector<DiscPakEntry> ListDiscPaks(bool skipOtherGames) {
  std::vector<DiscPakEntry> paks;
  std::vector<std::string> stack{"/"};
  while (!stack.empty()) {
    const std::string path = std::move(stack.back());
    stack.pop_back();
    DVDDirectory dir;
    if (!DVDOpenDirectory(path.c_str(), &dir)) continue;
    DVDDirectoryEntry entry;
    while (DVDNextDirectoryEntry(&dir, &entry)) {
      if (!entry.name) continue;
      const std::string name = entry.name;
      if (entry.isDirectory) {
        if (skipOtherGames && path == "/" && (name == "zk1" || name == "zk3" || name == "fe")) continue;
        stack.push_back(path + name + "/");
      } else {
        std::string full = Lower(path + name);
        if (full.size() > 3 && full.ends_with(".pak")) paks.push_back({std::int32_t(entry.entryNumber), full});
      }
    }
    DVDCloseDirectory(&dir);
  }
  std::sort(paks.begin(), paks.end(), [](const DiscPakEntry& a, const DiscPakEntry& b) { return a.path < b.path; });
  return paks;
}

std::vector<DiscPakEntry> ListRunningGamePaks() { return ListDiscPaks(IsTessaryDiscKind(GetRunningGameKind())); }
