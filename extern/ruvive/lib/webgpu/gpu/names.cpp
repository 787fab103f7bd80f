#include <array>

#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {
namespace {

template <size_t N>
std::string_view lookup(const std::array<std::string_view, N>& names, uint64_t value) {
  return value < N ? names[value] : std::string_view{};
}

constexpr std::array<std::string_view, 96> kTextureFormatNames = {
    "Undefined",          "R8Unorm",           "R8Snorm",           "R8Uint",
    "R8Sint",             "R16Uint",           "R16Sint",           "R16Float",
    "RG8Unorm",           "RG8Snorm",          "RG8Uint",           "RG8Sint",
    "R32Float",           "R32Uint",           "R32Sint",           "RG16Uint",
    "RG16Sint",           "RG16Float",         "RGBA8Unorm",        "RGBA8UnormSrgb",
    "RGBA8Snorm",         "RGBA8Uint",         "RGBA8Sint",         "BGRA8Unorm",
    "BGRA8UnormSrgb",     "RGB10A2Uint",       "RGB10A2Unorm",      "RG11B10Ufloat",
    "RGB9E5Ufloat",       "RG32Float",         "RG32Uint",          "RG32Sint",
    "RGBA16Uint",         "RGBA16Sint",        "RGBA16Float",       "RGBA32Float",
    "RGBA32Uint",         "RGBA32Sint",        "Stencil8",          "Depth16Unorm",
    "Depth24Plus",        "Depth24PlusStencil8", "Depth32Float",    "Depth32FloatStencil8",
    "BC1RGBAUnorm",       "BC1RGBAUnormSrgb",  "BC2RGBAUnorm",      "BC2RGBAUnormSrgb",
    "BC3RGBAUnorm",       "BC3RGBAUnormSrgb",  "BC4RUnorm",         "BC4RSnorm",
    "BC5RGUnorm",         "BC5RGSnorm",        "BC6HRGBUfloat",     "BC6HRGBFloat",
    "BC7RGBAUnorm",       "BC7RGBAUnormSrgb",  "ETC2RGB8Unorm",     "ETC2RGB8UnormSrgb",
    "ETC2RGB8A1Unorm",    "ETC2RGB8A1UnormSrgb", "ETC2RGBA8Unorm",  "ETC2RGBA8UnormSrgb",
    "EACR11Unorm",        "EACR11Snorm",       "EACRG11Unorm",      "EACRG11Snorm",
    "ASTC4x4Unorm",       "ASTC4x4UnormSrgb",  "ASTC5x4Unorm",      "ASTC5x4UnormSrgb",
    "ASTC5x5Unorm",       "ASTC5x5UnormSrgb",  "ASTC6x5Unorm",      "ASTC6x5UnormSrgb",
    "ASTC6x6Unorm",       "ASTC6x6UnormSrgb",  "ASTC8x5Unorm",      "ASTC8x5UnormSrgb",
    "ASTC8x6Unorm",       "ASTC8x6UnormSrgb",  "ASTC8x8Unorm",      "ASTC8x8UnormSrgb",
    "ASTC10x5Unorm",      "ASTC10x5UnormSrgb", "ASTC10x6Unorm",     "ASTC10x6UnormSrgb",
    "ASTC10x8Unorm",      "ASTC10x8UnormSrgb", "ASTC10x10Unorm",    "ASTC10x10UnormSrgb",
    "ASTC12x10Unorm",     "ASTC12x10UnormSrgb", "ASTC12x12Unorm",   "ASTC12x12UnormSrgb",
};

constexpr std::array<std::string_view, 19> kFeatureNames = {
    "",
    "DepthClipControl",
    "Depth32FloatStencil8",
    "TimestampQuery",
    "TextureCompressionBC",
    "TextureCompressionBCSliced3D",
    "TextureCompressionETC2",
    "TextureCompressionASTC",
    "TextureCompressionASTCSliced3D",
    "IndirectFirstInstance",
    "ShaderF16",
    "RG11B10UfloatRenderable",
    "BGRA8UnormStorage",
    "Float32Filterable",
    "Float32Blendable",
    "ClipDistances",
    "DualSourceBlending",
    "Subgroups",
    "CoreFeaturesAndLimits",
};

}  // namespace

std::string to_string(WGPUStringView view) {
  if (view.data == nullptr) {
    return {};
  }
  return view.length == WGPU_STRLEN ? std::string(view.data) : std::string(view.data, view.length);
}

std::string_view backend_name(WGPUBackendType type) {
  static constexpr std::array<std::string_view, 9> kNames = {"Undefined", "Null",   "WebGPU", "D3D11",   "D3D12",
                                                             "Metal",     "Vulkan", "OpenGL", "OpenGLES"};
  return lookup(kNames, type);
}

std::string_view power_preference_name(WGPUPowerPreference preference) {
  static constexpr std::array<std::string_view, 3> kNames = {"Undefined", "LowPower", "HighPerformance"};
  return lookup(kNames, preference);
}

std::string_view feature_level_name(WGPUFeatureLevel level) {
  static constexpr std::array<std::string_view, 3> kNames = {"Undefined", "Compatibility", "Core"};
  return lookup(kNames, level);
}

std::string_view adapter_type_name(WGPUAdapterType type) {
  static constexpr std::array<std::string_view, 5> kNames = {"", "DiscreteGPU", "IntegratedGPU", "CPU", "Unknown"};
  return lookup(kNames, type);
}

std::string_view request_adapter_status_name(WGPURequestAdapterStatus status) {
  static constexpr std::array<std::string_view, 5> kNames = {"", "Success", "CallbackCancelled", "Unavailable",
                                                              "Error"};
  return lookup(kNames, status);
}

std::string_view request_device_status_name(WGPURequestDeviceStatus status) {
  static constexpr std::array<std::string_view, 4> kNames = {"", "Success", "CallbackCancelled", "Error"};
  return lookup(kNames, status);
}

std::string_view wait_status_name(WGPUWaitStatus status) {
  static constexpr std::array<std::string_view, 4> kNames = {"", "Success", "TimedOut", "Error"};
  return lookup(kNames, status);
}

std::string_view status_name(WGPUStatus status) {
  static constexpr std::array<std::string_view, 3> kNames = {"", "Success", "Error"};
  return lookup(kNames, status);
}

std::string_view texture_format_name(WGPUTextureFormat format) { return lookup(kTextureFormatNames, format); }

std::string_view present_mode_name(WGPUPresentMode mode) {
  static constexpr std::array<std::string_view, 5> kNames = {"Undefined", "Fifo", "FifoRelaxed", "Immediate",
                                                             "Mailbox"};
  return lookup(kNames, mode);
}

std::string_view feature_name(WGPUFeatureName feature) { return lookup(kFeatureNames, feature); }

std::string_view error_type_name(WGPUErrorType type) {
  static constexpr std::array<std::string_view, 6> kNames = {"", "NoError", "Validation", "OutOfMemory", "Internal",
                                                             "Unknown"};
  return lookup(kNames, type);
}

std::string_view error_filter_name(WGPUErrorFilter filter) {
  static constexpr std::array<std::string_view, 4> kNames = {"", "Validation", "OutOfMemory", "Internal"};
  return lookup(kNames, filter);
}

std::string_view pop_error_scope_status_name(WGPUPopErrorScopeStatus status) {
  static constexpr std::array<std::string_view, 4> kNames = {"", "Success", "CallbackCancelled", "Error"};
  return lookup(kNames, status);
}

std::string_view surface_texture_status_name(WGPUSurfaceGetCurrentTextureStatus status) {
  static constexpr std::array<std::string_view, 7> kNames = {"",         "SuccessOptimal", "SuccessSuboptimal",
                                                             "Timeout",  "Outdated",       "Lost",
                                                             "Error"};
  return lookup(kNames, status);
}

}  // namespace ruvive::webgpu
