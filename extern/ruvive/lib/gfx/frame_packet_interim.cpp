#include "gfx/frame_packet_interim.hpp"

#include <mutex>
#include <unordered_map>

namespace ruvive::gfx {
namespace {

std::mutex g_registry_mutex;
std::unordered_map<uint32_t, EncoderTaskType>& task_types() {
  static auto* types = new std::unordered_map<uint32_t, EncoderTaskType>();
  return *types;
}
std::unordered_map<uint32_t, DrawType>& draw_types() {
  static auto* types = new std::unordered_map<uint32_t, DrawType>();
  return *types;
}
ResidentRangeFn g_resident_tracker = nullptr;

}  // namespace

void register_encoder_task_type(uint32_t type, EncodeTaskFn encode, AfterSubmitTaskFn after_submit, void* user) {
  std::lock_guard lock(g_registry_mutex);
  task_types()[type] = EncoderTaskType{encode, user, after_submit, encode != nullptr};
}

const EncoderTaskType* find_encoder_task_type(uint32_t type) {
  std::lock_guard lock(g_registry_mutex);
  const auto it = task_types().find(type);
  return it != task_types().end() && it->second.registered ? &it->second : nullptr;
}

void register_draw_type(uint32_t type, CustomDrawFn draw, void* user) {
  std::lock_guard lock(g_registry_mutex);
  draw_types()[type] = DrawType{draw, user, draw != nullptr};
}

const DrawType* find_draw_type(uint32_t type) {
  std::lock_guard lock(g_registry_mutex);
  const auto it = draw_types().find(type);
  return it != draw_types().end() && it->second.registered ? &it->second : nullptr;
}

SharedResources& shared_resources() {
  static auto* resources = new SharedResources();
  return *resources;
}

void set_resident_buffer_tracking(ResidentRangeFn tracker) { g_resident_tracker = tracker; }
ResidentRangeFn resident_buffer_tracking() { return g_resident_tracker; }

}  // namespace ruvive::gfx
