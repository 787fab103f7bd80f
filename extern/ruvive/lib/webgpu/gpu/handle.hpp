// Counted references to WebGPU objects: copying takes a reference, moving hands it over,
// destruction releases it.
#pragma once

#include <utility>

#include "webgpu/wgpu_decls.h"

namespace ruvive::webgpu {

template <typename T>
struct RefTraits;

#define RUVIVE_WGPU_REF_TRAITS(Type, Name)             \
  template <>                                          \
  struct RefTraits<Type> {                             \
    static void add_ref(Type h) { wgpu##Name##AddRef(h); } \
    static void release(Type h) { wgpu##Name##Release(h); } \
  };

RUVIVE_WGPU_REF_TRAITS(WGPUInstance, Instance)
RUVIVE_WGPU_REF_TRAITS(WGPUAdapter, Adapter)
RUVIVE_WGPU_REF_TRAITS(WGPUDevice, Device)
RUVIVE_WGPU_REF_TRAITS(WGPUQueue, Queue)
RUVIVE_WGPU_REF_TRAITS(WGPUSurface, Surface)
RUVIVE_WGPU_REF_TRAITS(WGPUTexture, Texture)
RUVIVE_WGPU_REF_TRAITS(WGPUTextureView, TextureView)
RUVIVE_WGPU_REF_TRAITS(WGPUSampler, Sampler)
RUVIVE_WGPU_REF_TRAITS(WGPUBuffer, Buffer)
RUVIVE_WGPU_REF_TRAITS(WGPUBindGroup, BindGroup)
RUVIVE_WGPU_REF_TRAITS(WGPUBindGroupLayout, BindGroupLayout)
RUVIVE_WGPU_REF_TRAITS(WGPUPipelineLayout, PipelineLayout)
RUVIVE_WGPU_REF_TRAITS(WGPURenderPipeline, RenderPipeline)
RUVIVE_WGPU_REF_TRAITS(WGPUComputePipeline, ComputePipeline)
RUVIVE_WGPU_REF_TRAITS(WGPUComputePassEncoder, ComputePassEncoder)
RUVIVE_WGPU_REF_TRAITS(WGPUShaderModule, ShaderModule)
RUVIVE_WGPU_REF_TRAITS(WGPUCommandEncoder, CommandEncoder)
RUVIVE_WGPU_REF_TRAITS(WGPUCommandBuffer, CommandBuffer)
RUVIVE_WGPU_REF_TRAITS(WGPURenderPassEncoder, RenderPassEncoder)
RUVIVE_WGPU_REF_TRAITS(WGPUQuerySet, QuerySet)

#undef RUVIVE_WGPU_REF_TRAITS

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes over a reference the caller owns (the result of a create call).
  static Ref adopt(T handle) {
    Ref ref;
    ref.handle_ = handle;
    return ref;
  }
  // Takes a new reference of its own.
  static Ref retain(T handle) {
    if (handle != nullptr) {
      RefTraits<T>::add_ref(handle);
    }
    return adopt(handle);
  }

  Ref(const Ref& other) : handle_(other.handle_) {
    if (handle_ != nullptr) {
      RefTraits<T>::add_ref(handle_);
    }
  }
  Ref(Ref&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Ref& operator=(const Ref& other) {
    if (this != &other) {
      Ref copy(other);
      swap(copy);
    }
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Ref& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T handle = std::exchange(handle_, nullptr)) {
      RefTraits<T>::release(handle);
    }
  }
  void swap(Ref& other) noexcept { std::swap(handle_, other.handle_); }
  T get() const { return handle_; }
  operator T() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Hands the reference to the caller.
  T detach() { return std::exchange(handle_, nullptr); }

 private:
  T handle_ = nullptr;
};

}  // namespace ruvive::webgpu
