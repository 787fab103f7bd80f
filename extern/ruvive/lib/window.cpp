#include "window.hpp"

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/clock.hpp"
#include "gx/viewport_scale.hpp"
#include "imgui/imgui_backend.hpp"
#include "input.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "thread_phase.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::window {
namespace {

constexpr LogModule kLog{"ruvive::window"};
constexpr int32_t kMinimumWidth = 640;
constexpr int32_t kMinimumHeight = 480;

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
bool g_focus_seen = false;
bool g_aspect_fit = false;
float g_render_scale = 0.0f;
RuviveWindowSize g_last_size;
bool g_last_paused = false;
bool g_watch_installed = false;
uint32_t g_gx_width = 640;
uint32_t g_gx_height = 480;

std::atomic<bool> g_surface_ready{true};
std::atomic<bool> g_backgrounded{false};
std::atomic<bool> g_suspended{false};
std::atomic<bool> g_invalidated{false};

std::mutex g_surface_mutex;
std::condition_variable g_surface_cv;
bool g_surface_present = false;

std::vector<RuviveEvent> g_events;
std::deque<std::string> g_strings;

bool event_watch(void*, SDL_Event*) { return true; }

bool set_hint(const char* name, const char* value) {
  if (!SDL_SetHint(name, value)) {
    kLog.error("Error setting {}: {}", name, SDL_GetError());
    return false;
  }
  return true;
}

void push_user_event(uint32_t offset, const char* failure) {
  if (g_window == nullptr || user_event_base() == 0) {
    return;
  }
  SDL_Event event{};
  event.type = user_event_base() + offset;
  if (!SDL_PushEvent(&event) && failure != nullptr) {
    kLog.warn("{}{}", failure, SDL_GetError());
  }
}

void append(RuviveEvent event) { g_events.push_back(event); }

RuviveEvent size_event(RuviveEventType type, const RuviveWindowSize& size) {
  RuviveEvent event;
  event.type = type;
  event.windowSize = size;
  return event;
}

void handle_resize() {
  const RuviveWindowSize size = get_window_size();
  if (size == g_last_size) {
    return;
  }
  if (size.scale != g_last_size.scale && g_last_size.scale > 0.0f) {
    kLog.info("Display scale changed to {}", size.scale);
  }
  g_last_size = size;
  if (g_renderer != nullptr) {
    SDL_SetRenderLogicalPresentation(g_renderer, size.nativeFbWidth, size.nativeFbHeight,
                                     SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_SetRenderScale(g_renderer, size.scale, size.scale);
  }
  if (g_suspended.load()) {
    return;
  }
  const bool invalidated = take_invalidated();
  if (!is_presentable() || (invalidated && webgpu::surface_window_changed())) {
    webgpu::release_surface();
    return;
  }
  webgpu::resize_efb(static_cast<uint32_t>(std::max(size.fbWidth, 0)), static_cast<uint32_t>(std::max(size.fbHeight, 0)),
                     static_cast<uint32_t>(std::max(size.nativeFbWidth, 0)),
                     static_cast<uint32_t>(std::max(size.nativeFbHeight, 0)), false);
}

void report_pause() {
  const bool paused = is_paused();
  if (paused == g_last_paused) {
    return;
  }
  g_last_paused = paused;
  set_clock_paused(kClockPauseWindowPaused, paused);
  RuviveEvent event;
  event.type = paused ? RuviveEventType_Paused : RuviveEventType_Unpaused;
  append(event);
}

bool is_drop_event(uint32_t type) {
  return type == SDL_EVENT_DROP_FILE || type == SDL_EVENT_DROP_TEXT || type == SDL_EVENT_DROP_BEGIN ||
         type == SDL_EVENT_DROP_COMPLETE || type == SDL_EVENT_DROP_POSITION;
}

const char* keep_string(const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  return g_strings.emplace_back(text).c_str();
}

}  // namespace

int32_t round_half_away(double value) { return static_cast<int32_t>(std::lround(value)); }

Size initial_window_size(uint32_t requested_width, uint32_t requested_height, int32_t bounds_width,
                         int32_t bounds_height) {
  int32_t width = 1280;
  int32_t height = 960;
  if (requested_width != 0 && requested_height != 0) {
    width = std::max<int32_t>(static_cast<int32_t>(std::min<uint32_t>(requested_width, INT32_MAX)), kMinimumWidth);
    height = std::max<int32_t>(static_cast<int32_t>(std::min<uint32_t>(requested_height, INT32_MAX)), kMinimumHeight);
  }
  if (bounds_width > 0 && bounds_height > 0) {
    const double f = std::min(double(bounds_height) / height, double(bounds_width) / width);
    if (f < 1.0) {
      width = std::max(static_cast<int32_t>(width * f), kMinimumWidth);
      height = std::max(static_cast<int32_t>(height * f), kMinimumHeight);
    }
  }
  return {width, height};
}

Size render_size(int32_t pixel_width, int32_t pixel_height, float render_scale, bool aspect_fit, uint32_t gx_width,
                 uint32_t gx_height) {
  int32_t w = pixel_width;
  int32_t h = pixel_height;
  if (render_scale > 0.0f) {
    if (pixel_width <= 0 || pixel_height <= 0 || gx_width == 0 || gx_height == 0) {
      w = std::max<int32_t>(static_cast<int32_t>(gx_width), 1);
      h = std::max<int32_t>(static_cast<int32_t>(gx_height), 1);
    } else {
      const double a = double(pixel_width) / pixel_height;
      const int32_t w0 = round_half_away(double(render_scale) * gx_width);
      const int32_t h0 = round_half_away(double(render_scale) * gx_height);
      if (a >= double(gx_width) / gx_height) {
        h = std::max(h0, 1);
        w = std::max(round_half_away(a * h), 1);
      } else {
        w = std::max(w0, 1);
        h = std::max(round_half_away(w / a), 1);
      }
    }
  }
  if (aspect_fit && gx_width != 0 && gx_height != 0) {
    if (w <= 0 || h <= 0) {
      w = std::max(w, 1);
      h = std::max(h, 1);
    } else {
      const double g = double(gx_width) / gx_height;
      if (g < double(w) / h) {
        w = std::max(round_half_away(g * h), 1);
      } else {
        h = std::max(round_half_away(w / g), 1);
      }
    }
  }
  return {w, h};
}

bool initialize() {
  if (!set_hint("SDL_ORIENTATIONS", "LandscapeLeft LandscapeRight")) {
    return false;
  }
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
    kLog.error("Error initializing SDL: {}", SDL_GetError());
    return false;
  }
  set_clock_paused(kClockPauseSurfaceNotReady, !g_surface_ready.load());
  if (!set_hint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, kit_config().applicationName)) {
    return false;
  }
  if (!SDL_DisableScreenSaver()) {
    kLog.error("Error disabling screensaver: {}", SDL_GetError());
    return false;
  }
  if (kit_config().joystickBackgroundEvents && !set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1")) {
    return false;
  }
  return true;
}

bool add_event_watch() {
  if (!SDL_AddEventWatch(event_watch, nullptr)) {
    kLog.error("Error adding SDL event watch: {}", SDL_GetError());
    return false;
  }
  g_watch_installed = true;
  return true;
}

bool create_window(RuviveBackend backend) {
  const RuviveConfig& config = kit_config();
  SDL_Rect bounds{};
  const bool have_bounds = SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &bounds);
  const Size size = initial_window_size(config.windowWidth, config.windowHeight, have_bounds ? bounds.w : 0,
                                        have_bounds ? bounds.h : 0);
  const bool place_by_system = config.windowX < 0 || config.windowY < 0;
  const int64_t x = place_by_system ? SDL_WINDOWPOS_UNDEFINED : config.windowX;
  const int64_t y = place_by_system ? SDL_WINDOWPOS_UNDEFINED : config.windowY;
  SDL_WindowFlags flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (config.startFullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN;
  }

  const SDL_PropertiesID props = SDL_CreateProperties();
  const auto fail = [&](const char* property) {
    kLog.error("Failed to set {}: {}", property, SDL_GetError());
    SDL_DestroyProperties(props);
    return false;
  };
  if (!SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, config.applicationName)) {
    return fail(SDL_PROP_WINDOW_CREATE_TITLE_STRING);
  }
  if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x)) {
    return fail(SDL_PROP_WINDOW_CREATE_X_NUMBER);
  }
  if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y)) {
    return fail(SDL_PROP_WINDOW_CREATE_Y_NUMBER);
  }
  if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, size.width)) {
    return fail(SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER);
  }
  if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, size.height)) {
    return fail(SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER);
  }
  if (!SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags))) {
    return fail(SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER);
  }
  if (backend != RuviveBackend_Null &&
      !SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN, true)) {
    return fail(SDL_PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN);
  }
  g_window = SDL_CreateWindowWithProperties(props);
  SDL_DestroyProperties(props);
  if (g_window == nullptr) {
    kLog.error("Failed to create window: {}", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(g_window, kMinimumWidth, kMinimumHeight);
  if (config.iconPixels != nullptr) {
    SDL_Surface* icon =
        SDL_CreateSurfaceFrom(static_cast<int>(config.iconWidth), static_cast<int>(config.iconHeight),
                              SDL_PIXELFORMAT_RGBA32, const_cast<uint8_t*>(config.iconPixels),
                              static_cast<int>(config.iconWidth * 4));
    if (icon == nullptr) {
      kLog.fatal("Failed to create icon surface: {}", SDL_GetError());
    }
    if (!SDL_SetWindowIcon(g_window, icon)) {
      kLog.warn("Failed to set window icon: {}", SDL_GetError());
    }
    SDL_DestroySurface(icon);
  }
  return true;
}

bool create_renderer() {
  if (g_window == nullptr) {
    return false;
  }
  const SDL_PropertiesID props = SDL_CreateProperties();
  bool ok = true;
  if (!SDL_SetPointerProperty(props, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, g_window)) {
    kLog.error("Failed to set {}: {}", SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, SDL_GetError());
    ok = false;
  } else if (!SDL_SetNumberProperty(props, SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, -1)) {
    kLog.error("Failed to set {}: {}", SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, SDL_GetError());
    ok = false;
  } else {
    g_renderer = SDL_CreateRendererWithProperties(props);
    if (g_renderer == nullptr) {
      kLog.error("Failed to create renderer: {}", SDL_GetError());
      ok = false;
    }
  }
  SDL_DestroyProperties(props);
  return ok;
}

void show_window() {
  if (g_window != nullptr && !SDL_ShowWindow(g_window)) {
    kLog.warn("Failed to show window: {}", SDL_GetError());
  }
}

void destroy_window() {
  if (g_renderer != nullptr) {
    SDL_DestroyRenderer(g_renderer);
    g_renderer = nullptr;
  }
  if (g_window != nullptr) {
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
  }
}

void shutdown() {
  if (g_watch_installed) {
    SDL_RemoveEventWatch(event_watch, nullptr);
    g_watch_installed = false;
  }
  destroy_window();
  if (!SDL_EnableScreenSaver()) {
    kLog.warn("Error enabling screensaver: {}", SDL_GetError());
  }
  SDL_Quit();
}

RuviveWindowSize get_window_size() {
  RuviveWindowSize size;
  if (g_window == nullptr) {
    return size;
  }
  if (!SDL_GetWindowSize(g_window, &size.width, &size.height)) {
    kLog.fatal("Failed to get window size: {}", SDL_GetError());
  }
  if (!SDL_GetWindowSizeInPixels(g_window, &size.nativeFbWidth, &size.nativeFbHeight)) {
    kLog.fatal("Failed to get window size in pixels: {}", SDL_GetError());
  }
  size.scale = SDL_GetWindowDisplayScale(g_window);
  const Size render = render_size(size.nativeFbWidth, size.nativeFbHeight, g_render_scale, g_aspect_fit, g_gx_width,
                                  g_gx_height);
  size.fbWidth = render.width;
  size.fbHeight = render.height;
  return size;
}

bool framebuffer_size_for_scale(float scale, uint32_t* width, uint32_t* height) {
  if (g_window == nullptr) {
    return false;
  }
  int pixel_width = 0;
  int pixel_height = 0;
  if (!SDL_GetWindowSizeInPixels(g_window, &pixel_width, &pixel_height) || pixel_width <= 0 || pixel_height <= 0) {
    return false;
  }
  const Size render = render_size(pixel_width, pixel_height, scale, g_aspect_fit, g_gx_width, g_gx_height);
  if (width != nullptr) {
    *width = static_cast<uint32_t>(render.width);
  }
  if (height != nullptr) {
    *height = static_cast<uint32_t>(render.height);
  }
  return true;
}

SDL_Window* window_handle() { return g_window; }
SDL_Renderer* renderer_handle() { return g_renderer; }

bool is_presentable() {
  return g_window != nullptr && !g_backgrounded.load() && g_surface_ready.load() && !g_suspended.load();
}

bool is_paused() {
  if (!is_presentable()) {
    return true;
  }
  const SDL_WindowFlags flags = SDL_GetWindowFlags(g_window);
  if (flags & SDL_WINDOW_HIDDEN) {
    return true;
  }
  if (flags & SDL_WINDOW_INPUT_FOCUS) {
    g_focus_seen = true;
  }
  if (!g_focus_seen) {
    return false;
  }
  return kit_config().pauseWhenUnfocused &&
         ((flags & SDL_WINDOW_MINIMIZED) != 0 || (flags & SDL_WINDOW_INPUT_FOCUS) == 0);
}

bool surface_ready() { return g_surface_ready.load(); }
bool backgrounded() { return g_backgrounded.load(); }
bool suspended() { return g_suspended.load(); }
bool take_invalidated() { return g_invalidated.exchange(false); }

void set_surface_ready(bool ready) {
  const bool was_ready = g_surface_ready.exchange(ready);
  set_clock_paused(kClockPauseSurfaceNotReady, !ready);
  if (was_ready && !ready) {
    g_invalidated.store(true);
  }
}

void set_suspended(bool value) {
  g_suspended.store(value);
  if (!value) {
    push_user_event(1, nullptr);
  }
}

void set_surface_present(bool present) {
  {
    std::lock_guard lock(g_surface_mutex);
    g_surface_present = present;
  }
  if (!present) {
    g_surface_cv.notify_all();
  }
}

bool wait_surface_released(uint32_t milliseconds) {
  std::unique_lock lock(g_surface_mutex);
  return g_surface_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return !g_surface_present; });
}

bool set_title(const char* title) {
  if (g_window == nullptr || !SDL_SetWindowTitle(g_window, title)) {
    kLog.warn("Failed to set window title: {}", SDL_GetError());
    return false;
  }
  return true;
}

bool set_fullscreen(bool fullscreen) {
  if (g_window == nullptr || !SDL_SetWindowFullscreen(g_window, fullscreen)) {
    kLog.warn("Failed to set window fullscreen: {}", SDL_GetError());
    return false;
  }
  return true;
}

bool is_fullscreen() { return g_window != nullptr && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) != 0; }

bool set_size(int32_t width, int32_t height) {
  if (g_window == nullptr) {
    return false;
  }
  if ((SDL_GetWindowFlags(g_window) & SDL_WINDOW_MAXIMIZED) && !SDL_RestoreWindow(g_window)) {
    kLog.warn("Failed to un-maximize window: {}", SDL_GetError());
  }
  if (!SDL_SetWindowSize(g_window, width, height)) {
    kLog.warn("Failed to set window size: {}", SDL_GetError());
    return false;
  }
  return true;
}

bool set_position(int32_t x, int32_t y) {
  if (g_window == nullptr || !SDL_SetWindowPosition(g_window, x, y)) {
    kLog.warn("Failed to set window position: {}", SDL_GetError());
    return false;
  }
  return true;
}

bool center() {
  if (g_window == nullptr || !SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED)) {
    kLog.warn("Failed to center window: {}", SDL_GetError());
    return false;
  }
  return true;
}

void request_resize() { push_user_event(0, "Failed to push SDL event for future resize: "); }

void set_render_scale(float scale) {
  scale = std::max(scale, 0.0f);
  if (scale != g_render_scale) {
    g_render_scale = scale;
    request_resize();
  }
}

void set_aspect_fit(bool fit) {
  if (fit != g_aspect_fit) {
    g_aspect_fit = fit;
    request_resize();
  }
}

void set_gx_frame_size(uint32_t width, uint32_t height) {
  if (width != g_gx_width || height != g_gx_height) {
    g_gx_width = width;
    g_gx_height = height;
    request_resize();
  }
}

void handle_event(const SDL_Event& event) {
  SDL_Window* event_window = SDL_GetWindowFromEvent(&event);
  const bool ours = event_window == nullptr || event_window == g_window;
  if (ours) {
    imgui::process_event(event);
  }
  const uint32_t base = user_event_base();
  bool report = ours;
  switch (event.type) {
    case SDL_EVENT_QUIT: {
      RuviveEvent exit;
      exit.type = RuviveEventType_Exit;
      append(exit);
      break;
    }
    case SDL_EVENT_WINDOW_MOVED:
      if (ours) {
        RuviveEvent moved;
        moved.type = RuviveEventType_WindowMoved;
        moved.windowPos.x = event.window.data1;
        moved.windowPos.y = event.window.data2;
        append(moved);
      }
      break;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
      if (ours) {
        handle_resize();
        append(size_event(RuviveEventType_WindowResized, g_last_size));
      }
      break;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
      if (ours) {
        RuviveEvent exit;
        exit.type = RuviveEventType_Exit;
        append(exit);
      }
      break;
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
      if (ours) {
        handle_resize();
        append(size_event(RuviveEventType_DisplayScaleChanged, g_last_size));
      }
      break;
    case SDL_EVENT_GAMEPAD_ADDED: {
      RuviveEvent added;
      added.type = RuviveEventType_ControllerAdded;
      added.controller = input::add_controller(event.gdevice.which);
      append(added);
      break;
    }
    case SDL_EVENT_GAMEPAD_REMOVED: {
      input::remove_controller(event.gdevice.which);
      RuviveEvent removed;
      removed.type = RuviveEventType_ControllerRemoved;
      removed.controller = static_cast<int32_t>(event.gdevice.which);
      append(removed);
      break;
    }
    default:
      if (base != 0 && event.type == base) {
        handle_resize();
        append(size_event(RuviveEventType_WindowResized, g_last_size));
        report = true;
      } else if (base != 0 && event.type == base + 1) {
        webgpu::refresh_surface(false);
      }
      break;
  }
  if (report) {
    report_pause();
  }
  RuviveEvent raw;
  raw.type = RuviveEventType_SdlEvent;
  raw.sdl = event;
  if (is_drop_event(event.type)) {
    raw.sdl.drop.source = keep_string(event.drop.source);
    raw.sdl.drop.data = keep_string(event.drop.data);
  }
  append(raw);
}

}  // namespace ruvive::window

namespace ruvive {

bool is_window_hidden_or_suspended() {
  return window::backgrounded() || !window::surface_ready() || window::suspended();
}

const RuviveEvent* poll_events() {
  mark_phase(main_thread_phase(), "window event pump");
  gx::apply_pending_scale_mode();
  if (take_first_pump_pending()) {
    input::initialize();
  }
  window::g_events.clear();
  window::g_strings.clear();
  SDL_Event event;
  if (window::is_paused() && SDL_WaitEventTimeout(&event, 5)) {
    window::handle_event(event);
  }
  while (SDL_PollEvent(&event)) {
    window::handle_event(event);
  }
  window::g_events.emplace_back();
  mark_phase(main_thread_phase(), "game update");
  return window::g_events.data();
}

}  // namespace ruvive
