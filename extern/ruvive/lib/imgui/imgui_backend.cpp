#include "imgui/imgui_backend.hpp"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_impl_wgpu.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "gfx/texture_memory.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "window.hpp"

// The installed library is 1.92.2b; its WebGPU backend builds and updates the font atlas textures
// itself (the renderer-has-textures protocol), so the kit no longer builds the atlas.
static_assert(IMGUI_VERSION_NUM == 19222, "Dear ImGui 1.92.2b expected");

namespace ruvive::imgui {
namespace {

constexpr LogModule kLog{"ruvive"};

std::string g_ini_path;
std::string g_log_path;
bool g_context = false;
bool g_platform_backend = false;
bool g_uses_sdl_renderer = false;
bool g_wgpu_backend = false;
float g_last_scale = 0.0f;
std::vector<SDL_Texture*> g_sdl_textures;
struct WgpuImage {
  webgpu::Ref<WGPUTextureView> view;
  webgpu::Ref<WGPUTexture> texture;
};
std::vector<WgpuImage> g_wgpu_images;
gfx::TextureAllocationSite g_texture_site{RUVIVE_TEXTURE_SITE};

// The imgui file under a folder, or nothing when the folder is empty (never the root).
std::string file_in(const char* folder, const char* name) {
  if (folder == nullptr || folder[0] == '\0') return {};
  std::string path = folder;
  return path + "/" + name;
}

// Texture uploads of the font atlas run on the render worker before the frame that needs them.
void update_textures_on_worker(ImDrawData* data) {
  if (data->Textures == nullptr) return;
  std::vector<ImTextureData*> pending;
  for (ImTextureData* texture : *data->Textures) {
    if (texture->Status != ImTextureStatus_OK) pending.push_back(texture);
  }
  if (pending.empty() || !g_wgpu_backend) return;
  gfx::render_worker::post([pending] {
    for (ImTextureData* texture : pending) ImGui_ImplWGPU_UpdateTexture(texture);
  });
  gfx::render_worker::wait_idle();
}

}  // namespace

namespace {

// An imgui vector that reads from a standard one; detached before destruction so that imgui
// never frees it.
template <typename T>
void lend(ImVector<T>& to, std::vector<T>& from) {
  to.Data = from.data();
  to.Size = to.Capacity = int(from.size());
}
template <typename T>
void take_back(ImVector<T>& v) {
  v.Data = nullptr;
  v.Size = v.Capacity = 0;
}

}  // namespace

struct DrawData::Impl::Storage {
  struct List {
    std::vector<ImDrawCmd> commands;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::unique_ptr<ImDrawList> list;
  };
  std::vector<List> lists;
  std::vector<ImDrawList*> list_array;
};

DrawData::Impl::Impl() : storage(std::make_unique<Storage>()), data(std::make_unique<ImDrawData>()) {}

DrawData::Impl::~Impl() {
  take_back(data->CmdLists);
  for (Storage::List& list : storage->lists) {
    take_back(list.list->CmdBuffer);
    take_back(list.list->VtxBuffer);
    take_back(list.list->IdxBuffer);
  }
}

const std::string& ini_path() { return g_ini_path; }
const std::string& log_path() { return g_log_path; }

void framebuffer_scale(uint32_t width, uint32_t height, uint32_t fb_width, uint32_t fb_height, float* x, float* y) {
  *x = width == 0 ? 1.0f : float(fb_width) / float(width);
  *y = height == 0 ? 1.0f : float(fb_height) / float(height);
}

void initialize(const char* user_folder, const char* cache_folder) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  g_context = true;
  g_ini_path = file_in(user_folder, "imgui.ini");
  g_log_path = file_in(cache_folder, "imgui.log");
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = g_ini_path.empty() ? nullptr : g_ini_path.c_str();
  io.LogFilename = g_log_path.empty() ? nullptr : g_log_path.c_str();
}

bool initialized() { return g_context; }

void initialize_backends() {
  if (!g_context) return;
  SDL_Window* window = window::window_handle();
  SDL_Renderer* renderer = window::renderer_handle();
  g_platform_backend = ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
  ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_Manual, nullptr, 0);
  g_uses_sdl_renderer = renderer != nullptr;
  if (g_uses_sdl_renderer) {
    ImGui_ImplSDLRenderer3_Init(renderer);
    return;
  }
  if (!webgpu::gpu_device || webgpu::render_config.format == WGPUTextureFormat_Undefined) {
    // No surface to draw into (headless): imgui runs its frames without a renderer.
    return;
  }
  ImGui_ImplWGPU_InitInfo info;
  info.Device = webgpu::gpu_device;
  info.NumFramesInFlight = 3;
  info.RenderTargetFormat = webgpu::render_config.format;
  info.DepthStencilFormat = WGPUTextureFormat_Undefined;
  info.PipelineMultisampleState.count = 1;
  info.PipelineMultisampleState.mask = UINT32_MAX;
  info.PipelineMultisampleState.alphaToCoverageEnabled = false;
  g_wgpu_backend = ImGui_ImplWGPU_Init(&info);
}

void shutdown() {
  if (!g_context) return;
  if (g_uses_sdl_renderer) {
    ImGui_ImplSDLRenderer3_Shutdown();
  } else if (g_wgpu_backend) {
    ImGui_ImplWGPU_Shutdown();
  }
  if (g_platform_backend) ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  g_context = g_platform_backend = g_uses_sdl_renderer = g_wgpu_backend = false;
  g_last_scale = 0.0f;
  for (SDL_Texture* texture : g_sdl_textures) SDL_DestroyTexture(texture);
  g_sdl_textures.clear();
  for (WgpuImage& image : g_wgpu_images) {
    image.view = nullptr;
    image.texture = nullptr;
  }
}

void process_event(const SDL_Event& event) {
  if (!g_platform_backend) return;
  SDL_Event copy = event;
  if (g_uses_sdl_renderer && window::renderer_handle() != nullptr) {
    SDL_ConvertEventToRenderCoordinates(window::renderer_handle(), &copy);
  }
  ImGui_ImplSDL3_ProcessEvent(&copy);
}

void new_frame(uint32_t width, uint32_t height, uint32_t fb_width, uint32_t fb_height, float scale) {
  if (!g_context) return;
  ImVec2 display{float(width), float(height)};
  ImVec2 fb_scale;
  framebuffer_scale(width, height, fb_width, fb_height, &fb_scale.x, &fb_scale.y);
  if (g_uses_sdl_renderer) {
    SDL_Renderer* renderer = window::renderer_handle();
    float sx = 1.0f, sy = 1.0f;
    SDL_GetRenderScale(renderer, &sx, &sy);
    if (sx > 0.0f && sy > 0.0f && (std::fabs(sx - 1.0f) > 1e-4f || std::fabs(sy - 1.0f) > 1e-4f)) {
      int w = 0, h = 0;
      SDL_GetRenderOutputSize(renderer, &w, &h);
      display = ImVec2(float(w) / sx, float(h) / sy);
      fb_scale = ImVec2(sx, sy);
    }
    ImGui_ImplSDLRenderer3_NewFrame();
    g_last_scale = scale;
  } else if (g_wgpu_backend) {
    if (scale != g_last_scale || std::isnan(scale) || std::isnan(g_last_scale)) {
      if (g_last_scale > 0.0f) {
        ImGui_ImplWGPU_InvalidateDeviceObjects();
        ImGui_ImplWGPU_CreateDeviceObjects();
      }
      g_last_scale = scale;
    }
    ImGui_ImplWGPU_NewFrame();
  }
  ImGuiIO& io = ImGui::GetIO();
  // Renderer backends of this library version build and update the atlas textures themselves;
  // without one (no surface to draw into) the atlas is built on the CPU once.
  if ((io.BackendFlags & ImGuiBackendFlags_RendererHasTextures) == 0 && !io.Fonts->TexIsBuilt) {
    io.Fonts->Build();
  }
  const bool had_gamepad = (io.BackendFlags & ImGuiBackendFlags_HasGamepad) != 0;
  if (g_platform_backend) ImGui_ImplSDL3_NewFrame();
  if (had_gamepad) io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  io.DisplaySize = display;
  io.DisplayFramebufferScale = fb_scale;
  ImGui::NewFrame();
}

DrawDataRef end_frame() {
  if (!g_context) return nullptr;
  ImGui::Render();
  ImDrawData* source = ImGui::GetDrawData();
  source->FramebufferScale = ImGui::GetIO().DisplayFramebufferScale;
  update_textures_on_worker(source);
  auto copy = std::make_shared<DrawData::Impl>();
  ImDrawData& data = *copy->data;
  data.Valid = source->Valid;
  data.CmdListsCount = source->CmdListsCount;
  data.TotalIdxCount = source->TotalIdxCount;
  data.TotalVtxCount = source->TotalVtxCount;
  data.DisplayPos = source->DisplayPos;
  data.DisplaySize = source->DisplaySize;
  data.FramebufferScale = source->FramebufferScale;
  data.OwnerViewport = source->OwnerViewport;
  data.Textures = nullptr;  // updated above, before the copy leaves the main thread
  // Not CloneOutput: its clones are registered in the context's shared data, which the next frame
  // changes on this thread while the render worker destroys the copy.
  auto& lists = copy->storage->lists;
  lists.resize(size_t(source->CmdLists.Size));
  for (int i = 0; i < source->CmdLists.Size; ++i) {
    const ImDrawList& from = *source->CmdLists[i];
    DrawData::Impl::Storage::List& to = lists[size_t(i)];
    to.commands.assign(from.CmdBuffer.begin(), from.CmdBuffer.end());
    // Textures of the font atlas are named by the id the worker gave them (it is idle now), not by
    // a pointer into the atlas.
    for (ImDrawCmd& command : to.commands) command.TexRef = ImTextureRef(command.TexRef.GetTexID());
    to.vertices.assign(from.VtxBuffer.begin(), from.VtxBuffer.end());
    to.indices.assign(from.IdxBuffer.begin(), from.IdxBuffer.end());
    to.list = std::make_unique<ImDrawList>(nullptr);
    to.list->Flags = from.Flags;
    lend(to.list->CmdBuffer, to.commands);
    lend(to.list->VtxBuffer, to.vertices);
    lend(to.list->IdxBuffer, to.indices);
    copy->lists.push_back(to.list.get());
  }
  copy->storage->list_array = copy->lists;
  lend(data.CmdLists, copy->storage->list_array);
  return copy;
}

void render(WGPURenderPassEncoder pass, const DrawDataRef& data) {
  if (!data || data->lists.empty()) return;
  if (g_uses_sdl_renderer) {
    SDL_Renderer* renderer = window::renderer_handle();
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(data->data.get(), renderer);
    SDL_RenderPresent(renderer);
    return;
  }
  if (!g_wgpu_backend || pass == nullptr) return;
  wgpuRenderPassEncoderPushDebugGroup(pass, {"Ruvive: Dear Imgui", WGPU_STRLEN});
  ImGui_ImplWGPU_RenderDrawData(data->data.get(), pass);
  wgpuRenderPassEncoderPopDebugGroup(pass);
}

uint64_t add_texture(uint32_t width, uint32_t height, const uint8_t* pixels) {
  if (SDL_Renderer* renderer = window::renderer_handle(); renderer != nullptr && g_uses_sdl_renderer) {
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PixelFormat(0x16762004), SDL_TEXTUREACCESS_STATIC, int(width), int(height));
    if (texture == nullptr) return 0;
    SDL_UpdateTexture(texture, nullptr, pixels, int(width * 4));
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    g_sdl_textures.push_back(texture);
    return reinterpret_cast<uintptr_t>(texture);
  }
  if (!webgpu::gpu_device) return 0;
  WGPUTextureDescriptor descriptor{};
  descriptor.label = {"imgui texture", WGPU_STRLEN};
  descriptor.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = WGPUTextureFormat_RGBA8Unorm;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  gfx::track_texture_allocation(g_texture_site, descriptor);
  auto texture = webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
  WGPUTextureViewDescriptor view_descriptor{};
  view_descriptor.label = {"imgui texture view", WGPU_STRLEN};
  view_descriptor.format = WGPUTextureFormat_RGBA8Unorm;
  view_descriptor.dimension = WGPUTextureViewDimension_2D;
  view_descriptor.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  view_descriptor.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  view_descriptor.aspect = WGPUTextureAspect_All;
  auto view = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, &view_descriptor));

  const uint32_t pitch = upload_row_pitch(width);
  WGPUBufferDescriptor buffer_descriptor{};
  buffer_descriptor.label = {"imgui texture upload buffer", WGPU_STRLEN};
  buffer_descriptor.usage = WGPUBufferUsage_CopySrc;
  buffer_descriptor.size = uint64_t{height} * pitch;
  buffer_descriptor.mappedAtCreation = true;
  WGPUBuffer buffer = wgpuDeviceCreateBuffer(webgpu::gpu_device, &buffer_descriptor);
  if (auto* bytes = static_cast<uint8_t*>(wgpuBufferGetMappedRange(buffer, 0, size_t(buffer_descriptor.size)))) {
    for (uint32_t row = 0; row < height; ++row) {
      std::memcpy(bytes + size_t(row) * pitch, pixels + size_t(row) * width * 4, size_t(width) * 4);
    }
  }
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture;
  destination.aspect = WGPUTextureAspect_All;
  enqueue_texture_upload(buffer, destination, {0, pitch, height}, {width, height, 1});
  const uint64_t handle = reinterpret_cast<uintptr_t>(view.get());
  g_wgpu_images.push_back({std::move(view), std::move(texture)});
  return handle;
}

void enqueue_texture_upload(WGPUBuffer buffer, const WGPUTexelCopyTextureInfo& destination,
                            const WGPUTexelCopyBufferLayout& layout, const WGPUExtent3D& extent) {
  // The task owns the buffer and a texture reference; destroyed unrun, it releases both.
  auto owned_buffer = std::make_shared<webgpu::Ref<WGPUBuffer>>(webgpu::Ref<WGPUBuffer>::adopt(buffer));
  auto owned_texture = std::make_shared<webgpu::Ref<WGPUTexture>>(webgpu::Ref<WGPUTexture>::retain(destination.texture));
  gfx::render_worker::post([owned_buffer, owned_texture, destination, layout, extent] {
    wgpuBufferUnmap(*owned_buffer);
    WGPUCommandEncoderDescriptor descriptor{};
    descriptor.label = {"imgui texture upload encoder", WGPU_STRLEN};
    auto encoder = webgpu::Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, &descriptor));
    WGPUTexelCopyBufferInfo source{};
    source.layout = layout;
    source.buffer = *owned_buffer;
    wgpuCommandEncoderCopyBufferToTexture(encoder, &source, &destination, &extent);
    auto commands = webgpu::Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
    const WGPUCommandBuffer submit = commands;
    wgpuQueueSubmit(webgpu::gpu_queue, 1, &submit);
    *owned_buffer = nullptr;
    *owned_texture = nullptr;
  });
}

}  // namespace ruvive::imgui
