#pragma once
// Reading the resource table at the head of a pak, and laying out a patched copy of a pak: its
// head with rewritten records, its own bytes behind, each replacement appended 32-byte aligned.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "platform/disc/virtual_file.hpp"

namespace PortMods {

struct ResourceReplacement {
  SObjectTag tag;
  std::string hostPath;  // UTF-8
  std::uint64_t size = 0;
  std::string label;     // the mod giving it, or the suit-colour service's label
};

struct PakTableEntry {
  std::uint32_t compressed = 0;
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  std::uint64_t recordOffset = 0;  // where the entry's 20-byte record lies in the pak
};

struct PakTable {
  std::uint64_t tableEnd = 0;
  std::vector<PakTableEntry> entries;
};

// True when the whole table lay in the bytes. On false, *needed is 0 for bytes that are no pak
// of this format or break a limit, else the count of leading bytes needed to get further.
bool ParsePakTable(std::span<const std::uint8_t> bytes, PakTable& table, std::uint64_t* needed);

// Reads as much of the pak's head as its table needs: from the PC file `sourcePath`, or from
// disc entry `discEntry` when the path is empty. The window sizes read are appended to
// `windows` when given.
bool ReadPakTable(const std::string& sourcePath, std::int32_t discEntry, std::vector<std::uint8_t>& head,
                  std::uint64_t* pakSize, PakTable& table, std::vector<std::uint64_t>* windows = nullptr);

// The patched pak; size 0 when the head does not hold the table. name and discEntry are left
// for the caller.
VirtualFile BuildPatchedPak(const std::vector<std::uint8_t>& head, const PakTable& table, std::uint64_t pakSize,
                            const std::vector<ResourceReplacement>& replacements, const std::string& sourcePath);

}  // namespace PortMods
