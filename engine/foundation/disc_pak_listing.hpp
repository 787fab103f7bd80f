#pragma once
// Every resource pak on the mounted disc, with its file-table entry number and lower-case path.
#include <cstdint>
#include <string>
#include <vector>

struct DiscPakEntry {
  std::int32_t entry = -1;
  std::string path;  // "/" first, A-Z lowered
};

// Sorted by path (byte order). With skipOtherGames the root folders "zk1", "zk3" and "fe" of the
// compilation disc are not entered.
std::vector<DiscPakEntry> ListDiscPaks(bool skipOtherGames);
// ListDiscPaks for the running disc: the other games are skipped on the compilation disc.
std::vector<DiscPakEntry> ListRunningGamePaks();
