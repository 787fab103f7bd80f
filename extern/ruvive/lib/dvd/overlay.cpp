// Overlay files: host files placed into the emulated disc at a path, standing in for a disc
// file there or adding a new one, read through the host's callbacks.

#include "dvd/dvd_state.hpp"

namespace ruvive::dvd::impl {

namespace {

struct OverlayRecord {
  std::string path;
  uint64_t handle = 0;
  uint32_t size = 0;
  int32_t entryNumber = -1;
  size_t itemIndex = 0;
};

RuviveDvdOverlayCallbacks g_callbacks{};
bool g_registered = false;
std::vector<OverlayRecord> g_records;

class CommandDataOverlay final : public CommandDataBase {
public:
  explicit CommandDataOverlay(void* stream) : stream_(stream) {}
  ~CommandDataOverlay() override {
    if (g_callbacks.close) g_callbacks.close(stream_);
  }
  int64_t read(void* buffer, int64_t length) override {
    return g_callbacks.read ? g_callbacks.read(stream_, buffer, length) : -1;
  }
  int64_t seek(int64_t offset, int origin) override {
    return g_callbacks.seek ? g_callbacks.seek(stream_, offset, origin) : -1;
  }

private:
  void* stream_;
};

std::shared_ptr<IterateNode> child_named(const IterateNode& dir, const std::string& name) {
  for (const auto& c : dir.children)
    if (same_name(c->name, name)) return c;
  return nullptr;
}

// Splits a path after its leading "/" into components; "." is dropped, ".." climbs, and empty
// components (from "//") vanish. False when ".." would climb above the root.
bool normalise(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  std::string cur;
  auto push = [&]() {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') {
      if (!push()) return false;
    } else {
      cur += path[i];
    }
  }
  return push();
}

void insert(DiscState& s, const std::shared_ptr<IterateNode>& root, OverlayRecord& r) {
  std::vector<std::string> parts;
  if (!normalise(r.path, parts) || parts.empty()) {
    kLog.log(kLogError, "Overlay path {} leaves the disc or names no file", r.path);
    return;
  }
  std::shared_ptr<IterateNode> node = root;
  std::string dir_path;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    dir_path += "/" + parts[i];
    auto c = child_named(*node, parts[i]);
    if (c && !c->isDirectory) {
      kLog.log(kLogError, "Overlay file {} needs directory that's already a file!", r.path);
      return;
    }
    if (!c) {
      c = std::make_shared<IterateNode>();
      c->name = parts[i];
      c->isDirectory = 1;
      c->sizeOrEnd = 0;
      c->entryNumber = path_number(s, dir_path);
      node->children.push_back(c);
    }
    node = c;
  }
  const std::string& name = parts.back();
  std::string full = dir_path + "/" + name;
  auto c = child_named(*node, name);
  if (c && c->isDirectory) {
    kLog.log(kLogError, "Overlay file {} overlaps directory with same name!", r.path);
    return;
  }
  if (c) {
    c->name = name;
    c->children.clear();
  } else {
    c = std::make_shared<IterateNode>();
    c->name = name;
    c->entryNumber = path_number(s, full);
    node->children.push_back(c);
  }
  c->sizeOrEnd = r.size;
  c->overlayHandle = r.handle;
  c->isOverlay = 1;
  r.entryNumber = c->entryNumber;
}

}  // namespace

void apply_overlays(DiscState& s, const std::shared_ptr<IterateNode>& root) {
  for (auto& r : g_records) {
    r.entryNumber = -1;
    insert(s, root, r);
  }
}

CommandDataBase* open_overlay(uint64_t handle, uint32_t size) {
  if (!g_callbacks.open) return nullptr;
  void* stream = g_callbacks.open(handle, size);
  return stream ? new CommandDataOverlay(stream) : nullptr;
}

}  // namespace ruvive::dvd::impl

using namespace ruvive::dvd::impl;
using ruvive::dvd::kLog;

void ruvive_dvd_overlay_callbacks(const RuviveDvdOverlayCallbacks* callbacks) {
  if (!callbacks) return;
  g_callbacks = *callbacks;
  g_registered = true;
}

void ruvive_dvd_overlay_files(const RuviveDvdOverlayItem* items, size_t count, int32_t* out) {
  if (!g_registered) kLog.fatal("ruvive_dvd_overlay_callbacks not called before ruvive_dvd_overlay_files!");
  g_records.clear();
  if (out)
    for (size_t i = 0; i < count; ++i) out[i] = -1;
  for (size_t i = 0; i < count; ++i) {
    const char* path = items[i].path ? items[i].path : "";
    if (path[0] != '/') {
      kLog.log(ruvive::kLogError, "Overlay path {} does not start with /", path);
      continue;
    }
    if (items[i].size >= (uint64_t(1) << 32)) {
      kLog.log(ruvive::kLogError, "Overlay file sizes above 4 GiB are not supported: {}", path);
      continue;
    }
    g_records.push_back({path, items[i].handle, uint32_t(items[i].size), -1, i});
  }
  rebuild();
  if (out)
    for (const auto& r : g_records)
      if (r.entryNumber != -1) out[r.itemIndex] = r.entryNumber;
}
