// The disc's file table: the tree built from the disc's own table with the root folder and the
// overlay files applied, flattened into a sorted table; path resolution, directory listing and
// path numbers for files that only overlays provide.

#include "discimage/layout.hpp"
#include "dvd/dvd_state.hpp"

#include <algorithm>
#include <cstring>

namespace ruvive::dvd::impl {

DiscState& state() {
  static DiscState s;
  return s;
}

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

using NodePtr = std::shared_ptr<IterateNode>;

struct WalkState {
  struct Level {
    NodePtr node;
    uint32_t end;
  };
  std::vector<Level> stack;
};

uint32_t walk_entry(uint32_t index, bool is_dir, const char* name, uint32_t v, void* user) {
  auto& w = *static_cast<WalkState*>(user);
  while (w.stack.size() > 1 && w.stack.back().end <= index) w.stack.pop_back();
  auto node = std::make_shared<IterateNode>();
  node->name = name;
  node->isDirectory = is_dir;
  node->sizeOrEnd = v;
  node->entryNumber = int32_t(index);
  w.stack.back().node->children.push_back(node);
  if (is_dir) w.stack.push_back({node, v});
  return index + 1;
}

NodePtr find_child(const IterateNode& dir, const std::string& name) {
  for (const auto& c : dir.children)
    if (same_name(c->name, name)) return c;
  return nullptr;
}

void flatten(DiscState& s, const NodePtr& node, uint32_t parent) {
  if (node->entryNumber != -1) {
    size_t e = size_t(node->entryNumber);
    if (s.entry_map.size() < e + 1) s.entry_map.resize(e + 1, -1);
    if (s.entry_map[e] != -1) {
      kLog.log(kLogError, "File {} with entry num {} already exists in map!", node->name, node->entryNumber);
      return;
    }
    s.entry_map[e] = int32_t(s.table.size());
  }
  FstEntry entry{node->name, node->isDirectory, parent, node->sizeOrEnd, node->overlayHandle, node->isOverlay,
                 node->entryNumber};
  if (!node->isDirectory) {
    s.table.push_back(std::move(entry));
    return;
  }
  std::sort(node->children.begin(), node->children.end(),
            [](const NodePtr& a, const NodePtr& b) { return a->name < b->name; });
  uint32_t me = uint32_t(s.table.size());
  entry.sizeOrEnd = 0;
  s.table.push_back(std::move(entry));
  for (const auto& c : node->children) flatten(s, c, me);
  s.table[me].sizeOrEnd = uint32_t(s.table.size());
}

}  // namespace

bool same_name(const std::string& a, const char* b, size_t n) {
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool valid_entry(const DiscState& s, int32_t entry) {
  return entry >= 0 && size_t(entry) < s.entry_map.size() && s.entry_map[size_t(entry)] != -1;
}

int32_t table_index_of(const DiscState& s, int32_t entry) {
  return valid_entry(s, entry) ? s.entry_map[size_t(entry)] : -1;
}

const FstEntry* entry_of(const DiscState& s, int32_t entry) {
  int32_t i = table_index_of(s, entry);
  return i >= 0 && size_t(i) < s.table.size() ? &s.table[size_t(i)] : nullptr;
}

std::string path_of_index(const DiscState& s, uint32_t index) {
  if (index == 0 || index >= s.table.size()) return "/";
  std::vector<const std::string*> names;
  uint32_t i = index;
  while (i != 0 && i < s.table.size()) {
    names.push_back(&s.table[i].name);
    uint32_t parent = s.table[i].parent;
    if (parent == i) break;
    i = parent;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + **it;
  if (s.table[index].isDirectory) path += "/";
  return path;
}

void base_check(DiscState& s) {
  if (s.path_base != s.disc_entry_count) {
    s.path_numbers.clear();
    s.path_base = s.disc_entry_count;
    s.path_next = s.disc_entry_count;
  }
}

int32_t path_number(DiscState& s, const std::string& path) {
  base_check(s);
  std::string norm;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!norm.empty() && norm.back() == '/') continue;
      norm += '/';
    } else {
      norm += c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
  }
  if (norm.size() >= 2 && norm.back() == '/') norm.pop_back();
  auto it = s.path_numbers.find(norm);
  if (it != s.path_numbers.end()) return it->second;
  int32_t n = s.path_next++;
  s.path_numbers.emplace(norm, n);
  return n;
}

void clear_table(DiscState& s) {
  s.table.clear();
  s.entry_map.clear();
  s.disc_entry_count = 0;
  s.current_index = 0;
  s.current_path = "/";
}

bool rebuild() {
  DiscState& s = state();
  if (!s.partition) return false;
  std::lock_guard lock(s.table_lock);
  std::string remembered_path = s.current_path;
  int32_t remembered_entry = -1;
  if (s.current_index >= 0 && size_t(s.current_index) < s.table.size() && s.table[size_t(s.current_index)].isDirectory)
    remembered_entry = s.table[size_t(s.current_index)].entryNumber;
  s.table.clear();
  s.entry_map.clear();

  auto root = std::make_shared<IterateNode>();
  root->isDirectory = 1;
  WalkState walk;
  walk.stack.push_back({root, 0xFFFFFFFFu});
  discimage::walk_file_table(s.partition, walk_entry, &walk);

  size_t count = 1;
  std::vector<const IterateNode*> pending{root.get()};
  while (!pending.empty()) {
    const IterateNode* n = pending.back();
    pending.pop_back();
    for (const auto& c : n->children) {
      ++count;
      pending.push_back(c.get());
    }
  }
  s.disc_entry_count = int32_t(count);

  if (!s.executable_name.empty()) {
    NodePtr exe = find_child(*root, s.executable_name);
    s.executable_entry = exe && !exe->isDirectory ? exe->entryNumber : -1;
  }
  bool ok = true;
  if (!s.root_folder.empty()) {
    NodePtr folder = find_child(*root, s.root_folder);
    if (folder && folder->isDirectory) {
      std::vector<NodePtr> children = folder->children;
      for (const auto& c : root->children) {
        if (c == folder) continue;
        bool shadowed = std::any_of(folder->children.begin(), folder->children.end(),
                                    [&](const NodePtr& f) { return same_name(f->name, c->name); });
        if (!shadowed) children.push_back(c);
      }
      root->children = std::move(children);
    } else {
      ok = false;
    }
  }
  base_check(s);
  apply_overlays(s, root);
  flatten(s, root, 0);

  if (remembered_entry >= 0) {
    int32_t i = table_index_of(s, remembered_entry);
    if (i >= 0 && s.table[size_t(i)].isDirectory) {
      s.current_index = i;
      s.current_path = remembered_path;
    } else {
      kLog.log(kLogWarning, "Current DVD directory {} with entryNum {} was lost during FST rebuild; resetting to root",
               remembered_path, remembered_entry);
      s.current_index = 0;
      s.current_path = "/";
    }
  } else {
    s.current_index = 0;
    s.current_path = "/";
  }
  return ok;
}

}  // namespace ruvive::dvd::impl

using namespace ruvive::dvd::impl;

namespace {

// Algorithms D; under the table lock.
int32_t resolve(const DiscState& s, const char* path) {
  if (!path || !s.mounted) return -1;
  int32_t node = s.current_index;
  const char* p = path;
  if (*p == '/') {
    node = 0;
    ++p;
  }
  for (;;) {
    while (*p == '/') ++p;
    if (node < 0 || size_t(node) >= s.table.size()) return -1;
    if (!*p) return s.table[size_t(node)].entryNumber;
    const FstEntry& dir = s.table[size_t(node)];
    if (!dir.isDirectory) return -1;
    const char* end = std::strchr(p, '/');
    size_t n = end ? size_t(end - p) : std::strlen(p);
    if (n == 1 && p[0] == '.') {
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      node = int32_t(dir.parent);
    } else {
      uint32_t i = uint32_t(node) + 1;
      int32_t found = -1;
      while (i < dir.sizeOrEnd && i < s.table.size()) {
        const FstEntry& c = s.table[i];
        if (same_name(c.name, p, n)) {
          found = int32_t(i);
          break;
        }
        if (!c.isDirectory) ++i;
        else i = c.sizeOrEnd > i ? c.sizeOrEnd : i + 1;
      }
      if (found < 0) return -1;
      node = found;
    }
    p += n;
  }
}

}  // namespace

int32_t DVDPathToEntry(const char* path) {
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  return resolve(s, path);
}

bool DVDEntryToPath(int32_t entry, char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  if (!s.mounted || !valid_entry(s, entry) || !buffer || !size) return false;
  std::string path = path_of_index(s, uint32_t(table_index_of(s, entry)));
  size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = 0;
  return path.size() < size;
}

bool DVDOpenDirectoryByEntry(int32_t entry, DVDDirectory* dir) {
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  const FstEntry* e = entry_of(s, entry);
  if (!dir || !e || !e->isDirectory) return false;
  dir->entryNumber = entry;
  dir->position = uint32_t(table_index_of(s, entry)) + 1;
  dir->end = e->sizeOrEnd;
  return true;
}

bool DVDOpenDirectory(const char* path, DVDDirectory* dir) {
  return DVDOpenDirectoryByEntry(DVDPathToEntry(path), dir);
}

bool DVDNextDirectoryEntry(DVDDirectory* dir, DVDDirectoryEntry* out) {
  if (!dir || !out) return false;
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  if (dir->position >= dir->end || dir->position >= s.table.size()) return false;
  const FstEntry& e = s.table[dir->position];
  out->entryNumber = uint32_t(e.entryNumber);
  out->isDirectory = e.isDirectory ? 1 : 0;
  out->name = e.name.empty() ? nullptr : e.name.c_str();
  dir->position = e.isDirectory ? std::max(e.sizeOrEnd, dir->position + 1) : dir->position + 1;
  return true;
}

void DVDRewindDirectory(DVDDirectory* dir) {
  if (!dir) return;
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  if (valid_entry(s, dir->entryNumber)) dir->position = uint32_t(table_index_of(s, dir->entryNumber)) + 1;
}

int32_t DVDCloseDirectory(DVDDirectory*) { return 1; }

bool DVDChangeDirectory(const char* path) {
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  int32_t entry = resolve(s, path);
  const FstEntry* e = entry_of(s, entry);
  if (!e || !e->isDirectory) return false;
  s.current_index = table_index_of(s, entry);
  s.current_path = path_of_index(s, uint32_t(s.current_index));
  return true;
}

bool DVDCurrentDirectory(char* buffer, uint32_t size) {
  if (!buffer || !size) return false;
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  size_t n = std::min<size_t>(s.current_path.size(), size - 1);
  std::memcpy(buffer, s.current_path.data(), n);
  buffer[n] = 0;
  return true;
}

int32_t ruvive_dvd_entry_count() {
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  return s.disc_entry_count;
}

int64_t ruvive_dvd_entry_disc_offset(int32_t entry) {
  DiscState& s = state();
  if (!s.partition || entry < 1 || entry >= s.disc_entry_count) return -1;
  ruvive::discimage::PartitionMeta meta;
  if (ruvive::discimage::partition_meta(s.partition, &meta) != 0 || !meta.fst) return -1;
  uint64_t at = uint64_t(entry) * 12;
  if (at + 12 > meta.fst_size || meta.fst[at] != 0) return -1;
  uint64_t offset = ruvive::discimage::be32(meta.fst + at + 4);
  if (ruvive::discimage::offsets_in_four_byte_units(s.partition)) offset *= 4;
  return int64_t(offset);
}

const void* ruvive_dvd_first_table_entry() {
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  return s.table.empty() ? nullptr : &s.table[0];
}
