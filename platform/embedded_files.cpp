#include "platform/embedded_files.hpp"

#include <cstring>


namespace {

// An entry comes before the key when its first min(len) bytes compare less, or compare equal and
// the entry is shorter.
bool EntryBefore(const EmbeddedFile& entry, std::string_view key) {
  const std::size_t len = std::strlen(entry.name);
  const std::size_t n = len < key.size() ? len : key.size();
  const int c = n ? std::memcmp(entry.name, key.data(), n) : 0;
  return c < 0 || (c == 0 && len < key.size());
}

const EmbeddedFile* LowerBound(std::span<const EmbeddedFile> table, std::string_view key) {
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (EntryBefore(table[mid], key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return table.data() + lo;
}

}  // namespace

std::span<const EmbeddedFile> EmbeddedFiles() {
  return {kEmbeddedFileTable, kEmbeddedFileCount};
}

std::span<const unsigned char> FindEmbeddedFileIn(std::span<const EmbeddedFile> table, std::string_view path) {
  const EmbeddedFile* it = LowerBound(table, path);
  if (it == table.data() + table.size()) return {};
  if (std::strlen(it->name) != path.size() || std::memcmp(it->name, path.data(), path.size()) != 0) return {};
  return {it->data, static_cast<std::size_t>(it->size)};
}

std::span<const EmbeddedFile> EmbeddedFilesWithPrefixIn(std::span<const EmbeddedFile> table,
                                                        std::string_view prefix) {
  const EmbeddedFile* first = LowerBound(table, prefix);
  const EmbeddedFile* end = table.data() + table.size();
  const EmbeddedFile* it = first;
  while (it != end && std::strlen(it->name) >= prefix.size() &&
         std::memcmp(it->name, prefix.data(), prefix.size()) == 0) {
    ++it;
  }
  return {first, static_cast<std::size_t>(it - first)};
}

std::span<const unsigned char> FindEmbeddedFile(std::string_view path) {
  return FindEmbeddedFileIn(EmbeddedFiles(), path);
}

std::span<const EmbeddedFile> EmbeddedFilesWithPrefix(std::string_view prefix) {
  return EmbeddedFilesWithPrefixIn(EmbeddedFiles(), prefix);
}


