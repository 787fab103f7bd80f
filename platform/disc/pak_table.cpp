#include "platform/disc/pak_table.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "dvd/dvd.hpp"
#include "engine/foundation/pak_head.hpp"
#include "engine/foundation/pak_limits.hpp"

namespace PortMods {

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

constexpr std::uint64_t RoundUp32(std::uint64_t n) { return (n + 31) & ~std::uint64_t(31); }

}  // namespace

bool ParsePakTable(std::span<const std::uint8_t> bytes, PakTable& table, std::uint64_t* needed) {
  table = PakTable{};
  SPakHead head;
  bool exact = false;
  switch (ParsePakHead(bytes, head, needed, &exact, false)) {
    case EPakHeadParse::kNeedBytes:
      return false;
    case EPakHeadParse::kBadVersion:
    case EPakHeadParse::kDamaged:
      *needed = 0;
      return false;
    case EPakHeadParse::kComplete:
      break;
  }
  const std::uint8_t* p = bytes.data();
  table.entries.reserve(head.count);
  for (std::uint32_t i = 0; i < head.count; ++i) {
    const std::uint64_t at = head.tableOffset + 20ull * i;
    table.entries.push_back(
        {Be32(p + at), Be32(p + at + 4), Be32(p + at + 8), Be32(p + at + 12), Be32(p + at + 16), at});
  }
  table.tableEnd = *needed;
  return true;
}

bool ReadPakTable(const std::string& sourcePath, std::int32_t discEntry, std::vector<std::uint8_t>& head,
                  std::uint64_t* pakSize, PakTable& table, std::vector<std::uint64_t>* windows) {
  auto file = std::make_shared<VirtualFile>();
  VirtualFileSegment segment;
  if (!sourcePath.empty()) {
    struct stat st{};
    if (::stat(sourcePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *pakSize = static_cast<std::uint64_t>(st.st_size);
    segment.kind = HostFile;
    segment.hostPath = sourcePath;
    segment.hostSize = *pakSize;
  } else {
    CommandDataBase* source = ruvive_dvd_open_entry(discEntry);
    if (!source) return false;
    const std::int64_t size = ruvive_dvd_seek_file(source, 0, 2);
    ruvive_dvd_close_file(source);
    if (size < 0) return false;
    *pakSize = static_cast<std::uint64_t>(size);
    segment.kind = DiscEntry;
    file->discEntry = discEntry;
  }
  file->size = *pakSize;
  segment.length = *pakSize;
  file->segments.push_back(segment);
  VirtualFileReader reader(file);

  std::uint64_t window = std::min<std::uint64_t>(65536, *pakSize);
  for (;;) {
    head.resize(window);
    if (windows) windows->push_back(window);
    reader.Seek(0, 0);
    if (reader.Read(head.data(), window) != static_cast<std::int64_t>(window)) return false;
    std::uint64_t needed = 0;
    if (ParsePakTable(head, table, &needed)) return true;
    if (needed == 0 || needed > *pakSize || window >= *pakSize) return false;
    window = std::min(std::max(window * 2, needed), *pakSize);
  }
}

VirtualFile BuildPatchedPak(const std::vector<std::uint8_t>& head, const PakTable& table, std::uint64_t pakSize,
                            const std::vector<ResourceReplacement>& replacements, const std::string& sourcePath) {
  VirtualFile file;
  if (pakSize < table.tableEnd || head.size() < table.tableEnd) return file;
  file.buffers.emplace_back(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(table.tableEnd));
  file.segments.push_back({Memory, 0, table.tableEnd, 0, 0, {}, 0});
  if (pakSize > table.tableEnd) {
    VirtualFileSegment body{sourcePath.empty() ? DiscEntry : HostFile, table.tableEnd, pakSize - table.tableEnd,
                            0, table.tableEnd, sourcePath, sourcePath.empty() ? 0 : pakSize};
    file.segments.push_back(std::move(body));
  }
  std::uint64_t end = RoundUp32(pakSize);
  if (end > pakSize) {
    file.buffers.emplace_back(end - pakSize, 0);
    file.segments.push_back({Memory, pakSize, end - pakSize, file.buffers.size() - 1, 0, {}, 0});
  }
  auto& records = file.buffers[0];
  for (const auto& replacement : replacements) {
    const std::uint64_t padded = RoundUp32(replacement.size);
    if (padded == 0) continue;
    bool rewritten = false;
    for (const auto& entry : table.entries) {
      if (entry.type != replacement.tag.type || entry.id != replacement.tag.id) continue;
      std::uint8_t* record = records.data() + entry.recordOffset;
      PutBe32(record, 0);
      PutBe32(record + 12, static_cast<std::uint32_t>(padded));
      PutBe32(record + 16, static_cast<std::uint32_t>(end));
      rewritten = true;
    }
    if (!rewritten) continue;
    file.segments.push_back({HostFile, end, padded, 0, 0, replacement.hostPath, replacement.size});
    end += padded;
  }
  file.size = end;
  return file;
}

}  // namespace PortMods
