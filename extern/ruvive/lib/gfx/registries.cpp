#include "gfx/registries.hpp"

#include <mutex>
#include <string>

#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx"};

struct DrawEntry {
  std::string name;
  CustomDrawFn draw = nullptr;
  void* user = nullptr;
  uint32_t generation = 1;
};
struct TaskEntry {
  std::string name;
  EncodeTaskFn callback = nullptr;
  void* user = nullptr;
  AfterSubmitTaskFn afterSubmit = nullptr;
  uint32_t generation = 1;
};

// Both tables and their free stacks; any thread (effects on the main thread, runners on the
// render worker), under g_mutex.
std::mutex g_mutex;
std::vector<DrawEntry> g_draws;
std::vector<uint32_t> g_free_draws;
std::vector<TaskEntry> g_tasks;
std::vector<uint32_t> g_free_tasks;

template <typename Entry>
uint32_t take_slot(std::vector<Entry>& table, std::vector<uint32_t>& free) {
  if (!free.empty()) {
    const uint32_t index = free.back();
    free.pop_back();
    return index;
  }
  table.emplace_back();
  return static_cast<uint32_t>(table.size() - 1);
}

template <typename Entry, typename Callback>
Entry* valid_entry(std::vector<Entry>& table, uint64_t handle, Callback Entry::*callback) {
  const uint32_t index = static_cast<uint32_t>(handle);
  const uint32_t generation = static_cast<uint32_t>(handle >> 32);
  if (handle == 0 || index >= table.size()) {
    return nullptr;
  }
  Entry& entry = table[index];
  return entry.generation == generation && entry.*callback != nullptr ? &entry : nullptr;
}

uint64_t make_handle(uint32_t generation, uint32_t index) { return (uint64_t{generation} << 32) | index; }

}  // namespace

uint64_t register_draw_type(const DrawTypeInfo& info) {
  if (info.draw == nullptr) {
    kLog.warn("register_draw_type: draw callback is null");
    return 0;
  }
  std::lock_guard lock(g_mutex);
  const uint32_t index = take_slot(g_draws, g_free_draws);
  DrawEntry& entry = g_draws[index];
  entry.name = info.name != nullptr ? info.name : "";
  entry.draw = info.draw;
  entry.user = info.user;
  return make_handle(entry.generation, index);
}

uint64_t register_encoder_task_type(const EncoderTaskTypeInfo& info) {
  if (info.callback == nullptr) {
    kLog.warn("register_encoder_task_type: callback is null");
    return 0;
  }
  std::lock_guard lock(g_mutex);
  const uint32_t index = take_slot(g_tasks, g_free_tasks);
  TaskEntry& entry = g_tasks[index];
  entry.name = info.name != nullptr ? info.name : "";
  entry.callback = info.callback;
  entry.user = info.user;
  entry.afterSubmit = info.afterSubmit;
  return make_handle(entry.generation, index);
}

void unregister_draw_type(uint64_t handle) {
  std::lock_guard lock(g_mutex);
  if (DrawEntry* entry = valid_entry(g_draws, handle, &DrawEntry::draw)) {
    entry->name.clear();
    entry->draw = nullptr;
    entry->user = nullptr;
    ++entry->generation;
    g_free_draws.push_back(static_cast<uint32_t>(handle));
  }
}

void unregister_encoder_task_type(uint64_t handle) {
  std::lock_guard lock(g_mutex);
  if (TaskEntry* entry = valid_entry(g_tasks, handle, &TaskEntry::callback)) {
    entry->name.clear();
    entry->callback = nullptr;
    entry->user = nullptr;
    entry->afterSubmit = nullptr;
    ++entry->generation;
    g_free_tasks.push_back(static_cast<uint32_t>(handle));
  }
}

DrawTypeLookup find_draw_type(uint64_t handle) {
  std::lock_guard lock(g_mutex);
  if (const DrawEntry* entry = valid_entry(g_draws, handle, &DrawEntry::draw)) {
    return {entry->draw, entry->user, true};
  }
  return {};
}

EncoderTaskTypeLookup find_encoder_task_type(uint64_t handle) {
  std::lock_guard lock(g_mutex);
  if (const TaskEntry* entry = valid_entry(g_tasks, handle, &TaskEntry::callback)) {
    return {entry->callback, entry->user, entry->afterSubmit, true};
  }
  return {};
}

void clear_registries() {
  std::lock_guard lock(g_mutex);
  g_draws.clear();
  g_free_draws.clear();
  g_tasks.clear();
  g_free_tasks.clear();
}

}  // namespace ruvive::gfx
