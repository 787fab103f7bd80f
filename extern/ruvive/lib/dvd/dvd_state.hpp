#pragma once

// The DVD emulation's process-wide state, shared by its files.

#include "discimage/disc_image.hpp"
#include "dvd/dvd.hpp"
#include "kit_config.hpp"
#include "log.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ruvive::dvd {

inline const LogModule kLog{"ruvive::dvd"};

namespace impl {

struct IterateNode {
  std::string name;
  uint8_t isDirectory = 0;
  int32_t entryNumber = 0;
  uint32_t sizeOrEnd = 0;
  uint64_t overlayHandle = 0;
  uint8_t isOverlay = 0;
  std::vector<std::shared_ptr<IterateNode>> children;
};

struct FstEntry {
  std::string name;
  uint8_t isDirectory = 0;
  uint32_t parent = 0;
  uint32_t sizeOrEnd = 0;
  uint64_t overlayHandle = 0;
  uint8_t isOverlay = 0;
  int32_t entryNumber = 0;
};

struct DiscState {
  std::mutex table_lock;
  std::vector<FstEntry> table;
  std::vector<int32_t> entry_map;
  int32_t disc_entry_count = 0;
  std::unordered_map<std::string, int32_t> path_numbers;
  int32_t path_base = 0;
  int32_t path_next = 0;
  int32_t current_index = 0;
  std::string current_path = "/";
  std::string root_folder;
  std::string executable_name;
  int32_t executable_entry = -1;
  bool mounted = false;

  discimage::Disc* disc = nullptr;
  discimage::Partition* partition = nullptr;
  CommandDataBase* whole_disc = nullptr;
  uint8_t disc_id[32] = {};
  std::vector<uint8_t> executable_cache;
  std::string last_mount_error;
};

DiscState& state();

// Names compare with ASCII letters folded to upper case.
bool same_name(const std::string& a, const char* b, size_t b_length);
inline bool same_name(const std::string& a, const std::string& b) { return same_name(a, b.data(), b.size()); }

// Under the table lock.
bool valid_entry(const DiscState& s, int32_t entry);
const FstEntry* entry_of(const DiscState& s, int32_t entry);
int32_t table_index_of(const DiscState& s, int32_t entry);
std::string path_of_index(const DiscState& s, uint32_t index);
int32_t path_number(DiscState& s, const std::string& path);
void base_check(DiscState& s);

bool rebuild();
void clear_table(DiscState& s);

// Overlay records applied to the tree during a rebuild (under the table lock).
void apply_overlays(DiscState& s, const std::shared_ptr<IterateNode>& root);
CommandDataBase* open_overlay(uint64_t handle, uint32_t size);

// Data sources.
class CommandDataDisc final : public CommandDataBase {
public:
  CommandDataDisc(discimage::Handle* handle, discimage::Disc* owned_disc, bool report_errors)
      : handle_(handle), disc_(owned_disc), report_(report_errors) {}
  ~CommandDataDisc() override;
  int64_t read(void* buffer, int64_t length) override;
  int64_t seek(int64_t offset, int origin) override;

private:
  discimage::Handle* handle_;
  discimage::Disc* disc_;
  bool report_;
};
void report_read_error();
inline std::atomic<void (*)()> g_read_error_hook{nullptr};

// The worker.
void start_worker();
void stop_worker();

}  // namespace impl
}  // namespace ruvive::dvd
