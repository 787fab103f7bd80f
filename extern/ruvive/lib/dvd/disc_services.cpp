#include "dvd/disc_services.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dvd/dvd_state.hpp"

bool OpenDiscImage(const char* path) { return ruvive_dvd_mount(path); }

DiscHeader GetDiscHeader() {
  DiscHeader header;
  std::memcpy(&header, ruvive_dvd_disc_id(), sizeof header);
  return header;
}

bool UseDiscSubfolder(const char* folder, const char* executable) { return ruvive_dvd_set_root(folder, executable); }
void CloseDiscImage() { ruvive_dvd_unmount(); }
void SetDiscReadErrorHook(void (*hook)()) { ruvive_dvd_set_read_error_hook(hook); }

int GetDiscFileEntryCount() { return ruvive_dvd_entry_count(); }
std::int64_t GetDiscFileOffset(int index) { return ruvive_dvd_entry_disc_offset(index); }
DiscFile* OpenDiscFileByIndex(int index) { return ruvive_dvd_open_entry(index); }
std::int64_t SeekDiscFile(DiscFile* file, std::int64_t offset, int origin) {
  return ruvive_dvd_seek_file(file, offset, origin);
}
std::int64_t ReadDiscFile(DiscFile* file, void* buffer, std::int64_t length) {
  return ruvive_dvd_read_file(file, buffer, length);
}
void CloseDiscFile(DiscFile* file) { ruvive_dvd_close_file(file); }

namespace {

// Builds the path of one entry while the partition's file table is walked.
struct PathSearch {
  uint32_t target;
  std::vector<std::pair<uint32_t, std::string>> folders;  // open folders: end index, name
  std::string path;
  bool found = false;
};

uint32_t VisitEntry(uint32_t index, bool is_directory, const char* name, uint32_t size_or_end, void* user) {
  auto& search = *static_cast<PathSearch*>(user);
  while (!search.folders.empty() && search.folders.back().first <= index) search.folders.pop_back();
  if (index == search.target) {
    for (const auto& folder : search.folders) search.path += "/" + folder.second;
    search.path += "/";
    search.path += name ? name : "";
    search.found = true;
    return UINT32_MAX;
  }
  if (!is_directory) return index + 1;
  // Skip folders that cannot hold the entry.
  if (search.target >= size_or_end) return size_or_end > index ? size_or_end : index + 1;
  search.folders.emplace_back(size_or_end, name ? name : "");
  return index + 1;
}

}  // namespace

bool GetDiscFilePath(int index, char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = '\0';
  auto& s = ruvive::dvd::impl::state();
  if (!s.partition || index < 1 || index >= ruvive_dvd_entry_count()) return false;
  PathSearch search{uint32_t(index), {}, {}};
  ruvive::discimage::walk_file_table(s.partition, VisitEntry, &search);
  if (!search.found) return false;
  const std::size_t n = std::min(search.path.size(), capacity - 1);
  std::memcpy(buffer, search.path.data(), n);
  buffer[n] = '\0';
  return search.path.size() < capacity;
}
