// The draw-type and encoder-task registries through which render effects plug their own draws
// and encoder tasks into a recorded frame. Handles are (generation << 32) | index, never 0.
#pragma once

#include <cstdint>
#include <vector>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// Handed to encoder-task and custom-draw callbacks; the handles stay valid for the call.
struct EncoderContext {
  WGPUDevice device = nullptr;
  WGPUQueue queue = nullptr;
  WGPUBuffer vertex = nullptr;
  WGPUBuffer index = nullptr;
  WGPUBuffer uniform = nullptr;
  WGPUBuffer storage = nullptr;
};

using EncodeTaskFn = void (*)(const EncoderContext& context, WGPUCommandEncoder encoder, const void* payload,
                              uint32_t size, void* user);
using AfterSubmitTaskFn = void (*)(const EncoderContext& context, const void* payload, uint32_t size, void* user);

struct DrawContext {
  EncoderContext buffers;
  std::vector<WGPUTextureFormat> color_formats;
  uint32_t sample_count = 1;
  WGPUTextureFormat depth_format = WGPUTextureFormat_Undefined;
};
using CustomDrawFn = void (*)(const DrawContext& context, WGPURenderPassEncoder pass, const void* payload,
                              uint32_t size, void* user);

struct DrawTypeInfo {
  const char* name = nullptr;
  CustomDrawFn draw = nullptr;
  void* user = nullptr;
};
struct EncoderTaskTypeInfo {
  const char* name = nullptr;
  EncodeTaskFn callback = nullptr;
  void* user = nullptr;
  AfterSubmitTaskFn afterSubmit = nullptr;
};

struct DrawTypeLookup {
  CustomDrawFn draw = nullptr;
  void* user = nullptr;
  bool found = false;
};
struct EncoderTaskTypeLookup {
  EncodeTaskFn callback = nullptr;
  void* user = nullptr;
  AfterSubmitTaskFn afterSubmit = nullptr;
  bool found = false;
};

uint64_t register_draw_type(const DrawTypeInfo& info);
uint64_t register_encoder_task_type(const EncoderTaskTypeInfo& info);
void unregister_draw_type(uint64_t handle);
void unregister_encoder_task_type(uint64_t handle);
DrawTypeLookup find_draw_type(uint64_t handle);
EncoderTaskTypeLookup find_encoder_task_type(uint64_t handle);
// Gfx shutdown: every entry and both free stacks go.
void clear_registries();

}  // namespace ruvive::gfx
