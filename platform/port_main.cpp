#include "platform/port_main.hpp"

#include <SDL3/SDL.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "dvd/disc_services.hpp"
#include "engine/foundation/basics.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/entities/damage_records.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/tweaks/tweak_access.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/mainflow/game_loop_interim.hpp"
#include "gx/viewport_scale_request.hpp"
#include "os/os_time.hpp"
#include "platform/build_info.hpp"
#include "platform/crash_handler.hpp"
#include "platform/disc_mount.hpp"
#include "platform/graphics_backend.hpp"
#include "platform/harness.hpp"
#include "platform/log_redirect.hpp"
#include "platform/disc_choice.hpp"
#include "platform/embedded_files.hpp"
#include "platform/frame_options.hpp"
#include "rel/compiled_modules.hpp"
#include "platform/options.hpp"
#include "platform/settings.hpp"
#include "platform/user_folder.hpp"
#include "platform/window_icon.hpp"
#include "platform/memory_pressure.hpp"
#include "platform/console/console_interim.hpp"
#include "platform/disc/disc_check.hpp"
#include "platform/disc/disc_replace.hpp"
#include "platform/input/controls_store.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/save_transfer/card_files.hpp"
#include "platform/save_transfer/emulator_folders.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "platform/textures/texture_settings_interim.hpp"
#include "platform/vr/openxr_integration_interim.hpp"
#include "platform/vr/vr_settings_interim.hpp"
#include "ruvive.hpp"

namespace {

struct RunState {
  std::string userFolder;
  const char* userReason = "";
  std::string cacheDefault;
  std::string optionsCacheFolder;
  bool optionsOnly = false;
  RuviveConfig config;
  RuviveInfo info;
  PortVr::OpenXRStartupResult vr = PortVr::kVrNotWanted;
};

// Whether either of two variables exists, even empty.
bool EitherEnvExists(const char* a, const char* b) { return std::getenv(a) || std::getenv(b); }

// Whether everything written to the stream reached its file. A mode whose output is its result
// fails when it did not (a full disk, a closed pipe).
bool StreamWritten(std::FILE* stream, const char* name) {
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return true;
  const int error = errno;
  std::fprintf(stderr, "zorvani_kavel2_port: could not write to %s: %s\n", name,
               error != 0 ? std::strerror(error) : "write error");
  return false;
}

int RunSettingsSelfTestMode() {
  std::fprintf(stderr, "settings self-test: start\n");
  std::string report;
  const bool failed = RunSettingsSelfTest(report);
  std::fputs(report.c_str(), failed ? stderr : stdout);
  const bool written = StreamWritten(stdout, "standard output") && StreamWritten(stderr, "standard error");
  return failed || !written ? 1 : 0;
}

// Whether SDL finds a display to open the window on. Without one the kit's start-up cannot go
// on; the user is told how to run without a window instead.
bool DisplayAvailable() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO)) return true;
  std::fprintf(stderr,
               "zorvani_kavel2_port: no display was found (%s); set ZK2_HEADLESS=1 to run without a window\n",
               SDL_GetError());
  return false;
}

// The texture folder: ZK2_TEXTURES, nothing when the program carries its textures, else the
// "textures" folder beside the executable.
std::string ChooseTextureFolder(const char* argv0) {
  if (const char* env = NonEmptyEnv("ZK2_TEXTURES")) return env;
  if (!EmbeddedFilesWithPrefix("textures/").empty()) {
    std::fprintf(stderr, "zorvani_kavel2_port: textures built into the executable\n");
    return {};
  }
  std::string folder = ExecutableFolder();
  if (folder.empty()) folder = FolderOfArgument(argv0);
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  folder += "/textures";
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(folder, ec);
  if (ec || !std::filesystem::is_directory(st)) return {};
  std::fprintf(stderr, "zorvani_kavel2_port: textures %s\n", folder.c_str());
  return folder;
}

// Options-only mode: the F1 options window alone, one kit frame per turn.
int RunOptionsOnly(const RunState& run) {
  if (run.info.window) {
    SDL_SetWindowTitle(run.info.window, "Skyharrow Halden Port Options");
    SDL_ShowWindow(run.info.window);
  }
  if (!IsOverlayMenuOpen()) ToggleOverlayMenu();
  const char* framesEnv = std::getenv("ZK2_OPTIONS_FRAMES");
  const int frameLimit = framesEnv ? std::atoi(framesEnv) : 0;
  std::fprintf(stderr, "port: options-only panel started (no disc, no OpenXR session)\n");
  int frames = 0;
  for (;;) {
    bool quit = false;
    for (const RuviveEvent* event = ruvive::poll_events(); event->type != RuviveEventType_None; ++event) {
      if (event->type == RuviveEventType_Exit) quit = true;
      if (event->type == RuviveEventType_SdlEvent && event->sdl.type == SDL_EVENT_KEY_DOWN &&
          (event->sdl.key.scancode == SDL_SCANCODE_ESCAPE || event->sdl.key.scancode == SDL_SCANCODE_AC_BACK)) {
        quit = true;
      }
    }
    if (quit) break;
    if (!ruvive::begin_frame()) {
      SDL_Delay(16);
      continue;
    }
    FrameOptionServices();
    ruvive::end_frame();
    // Timed harness entries (ZK2_SHOT_AT=t..., ZK2_EXIT_AT) also run in the options window.
    HarnessOnFrame();
    if (!IsOverlayMenuOpen()) break;
    if (frameLimit >= 1 && ++frames >= frameLimit) break;
    SDL_Delay(16);
  }
  // A window closed within its first second still got past the graphics driver's start.
  ClearWorkaroundsStartMarker();
  SaveSettingsIfChanged();
  ShutdownVr();
  ruvive::shutdown();
  return 0;
}

}  // namespace

int PortMain(int argc, char* argv[]) {
  // 1. Log-copier mode: nothing else runs in this process.
  if (argc == 6 && std::strcmp(argv[1], "--log-copy") == 0) {
    return LogCopierMain(argv[2], argv[3], argv[4], argv[5]);
  }
  // 2. A console for the streams.
  AttachParentConsole();

  // 3. Single-argument modes.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Skyharrow Halden %s (Zorvani Kavel 2 native port %s, %s)\n", kEditionVersion, kPortVersion,
                kBuildId);
    return StreamWritten(stdout, "standard output") ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--settings-selftest") == 0) return RunSettingsSelfTestMode();

  RunState run;
  run.optionsOnly = argc == 2 && std::strcmp(argv[1], "--options") == 0;

  // 4. The user folder.
  if (const char* env = NonEmptyEnv("ZK2_USER_PATH")) {
    run.userFolder = env;
    run.userReason = "ZK2_USER_PATH";
  } else {
    UserFolderChoice choice = ChooseUserFolder();
    run.userFolder = choice.folder;
    run.userReason = choice.reason;
  }
  run.cacheDefault = run.userFolder;
  if (!run.userFolder.empty()) {
    std::printf("zorvani_kavel2_port: user folder %s (%s)\n", run.userFolder.c_str(), run.userReason);
  } else {
    std::printf("zorvani_kavel2_port: no home directory; set ZK2_USER_PATH to keep settings, bindings and saves\n");
  }
  std::fflush(stdout);
  const std::string userPath = EnvOr("ZK2_USER_PATH", run.userFolder).value_or("");
  const std::string cachePath = EnvOr("ZK2_CACHE_PATH", run.cacheDefault).value_or("");

  // 5. Folders and settings.
  SetTouchConfigFolder(userPath);
  SetControlsFolder(userPath);
  SetSettingsUserFolder(userPath);
  LoadSettingsFile();
  SetVrSettingsFolder(userPath);
  if (!run.optionsOnly) PortVr::ApplyEnvironmentOverrides();
  PortVr::ApplySettings();
  StartLogRedirect(userPath);
  std::printf("zorvani_kavel2_port: user folder %s (%s)\n", run.userFolder.c_str(), run.userReason);
  InstallCrashHandler(userPath);
  LogSettingsAndEnvironment();
  LogMemoryAtStartup();
  StartStorageReport({userPath, cachePath});
  SetSaveTransferUserFolder(userPath);
  NoteConsoleUnsupported();
  if (EnvFlag("ZK2_HEADLESS", false)) {
    ::setenv("RUVIVE_HEADLESS", "1", 1);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }

  // 6.-9. The kit's start-up record.
  const int aspect = OptionAspect();
  if (run.optionsOnly && run.userFolder.empty()) {
    // Without a user folder the cache would land at the root of the file system.
    std::fprintf(stderr, "port: no user folder; the options window keeps no cache (set ZK2_USER_PATH)\n");
  } else if (run.optionsOnly) {
    run.optionsCacheFolder = run.userFolder + "/port_options_cache";
    std::error_code ec;
    std::filesystem::create_directories(run.optionsCacheFolder, ec);
  }
  const auto seed = FindEmbeddedFile("initial_pipeline_cache.db");
  RuviveConfig& config = run.config;
  config.applicationName = "Zorvani Kavel 2: Halden";
  config.userFolder = userPath.empty() ? nullptr : userPath.c_str();
  if (run.optionsOnly) {
    config.cacheFolder = run.optionsCacheFolder.c_str();  // empty: no cache at all, not the kit's own place
  } else {
    config.cacheFolder = cachePath.empty() ? nullptr : cachePath.c_str();
  }
  config.preferredBackend = RuviveBackend_Auto;
  config.msaaSamples = static_cast<std::uint32_t>(OptionMsaa());
  config.startFullscreen = run.optionsOnly ? false : OptionFullscreen();
  config.dumpTextures = EnvFlag("ZK2_DUMP_TEXTURES", false);
  config.windowX = -1;
  config.windowY = -1;
  config.windowWidth = aspect == 0 ? 960 : 1280;
  config.windowHeight = 720;
  config.iconPixels = WindowIconPixels();
  config.iconWidth = kWindowIconSize;
  config.iconHeight = kWindowIconSize;
  config.logCallback = &KitLogSink;
  config.mem1Size = 0x1800000;
  config.mem2Size = 0x1000000;
  config.pipelineCacheSeed = {seed.data(), seed.size()};
  config.skipPipelineSeed = !EnvFlag("ZK2_PIPELINE_SEED", true);

  // 10. Pipeline and texture limits.
  constexpr bool kPlatformLazyPipelines = false;
  bool lazy = kPlatformLazyPipelines;
  if (NonEmptyEnv("ZK2_PIPELINE_LAZY")) {
    lazy = EnvFlag("ZK2_PIPELINE_LAZY", kPlatformLazyPipelines);
    std::fprintf(stderr, "port: pipelines %s at startup (%s)\n", lazy ? "built on first use" : "precompiled",
                 "ZK2_PIPELINE_LAZY");
  }
  config.lazyPipelines = lazy;
  if (lazy) {
    const int trim = EnvInt("ZK2_PIPELINE_TRIM_MIB", 1024);
    const int severe = EnvInt("ZK2_PIPELINE_TRIM_SEVERE_MIB", 512);
    SetPipelineTrimThresholds(trim, severe);
    if (EitherEnvExists("ZK2_PIPELINE_TRIM_MIB", "ZK2_PIPELINE_TRIM_SEVERE_MIB")) {
      std::fprintf(stderr,
                   "port: pipeline trim under %d MiB available, all idle under %d MiB "
                   "(ZK2_PIPELINE_TRIM_MIB/ZK2_PIPELINE_TRIM_SEVERE_MIB)\n",
                   trim, severe);
    }
  }
  {
    const int pressure = EnvInt("ZK2_TEXTURE_PRESSURE_MIB", 1024);
    const int severe = EnvInt("ZK2_TEXTURE_PRESSURE_SEVERE_MIB", 512);
    SetTexturePressureThresholds(pressure, severe);
    if (EitherEnvExists("ZK2_TEXTURE_PRESSURE_MIB", "ZK2_TEXTURE_PRESSURE_SEVERE_MIB")) {
      std::fprintf(stderr,
                   "port: texture pressure under %d MiB headroom, severe under %d MiB "
                   "(ZK2_TEXTURE_PRESSURE_MIB/ZK2_TEXTURE_PRESSURE_SEVERE_MIB)\n",
                   pressure, severe);
    }
  }
  if (const char* evict = NonEmptyEnv("ZK2_PIPELINE_EVICT")) {
    config.pipelineEvictFrames = static_cast<std::uint32_t>(std::strtoul(evict, nullptr, 10));
    std::fprintf(stderr, "port: pipeline eviction %u frames (ZK2_PIPELINE_EVICT)\n", config.pipelineEvictFrames);
  }

  // 11. The graphics back end.
  ChooseGraphicsBackend(userPath, config);

  // 12. Per-pixel lighting.
  ruvive::set_per_pixel_lighting(OptionPerPixelLighting());

  // 13. VR preparation.
  if (!run.optionsOnly) {
    run.vr = PortVr::OpenXRIntegration::Prepare(config);
    if (run.vr == PortVr::kVrUnavailable) {
      const std::string error = GetVrLastError();
      std::fprintf(stderr, "port: OpenXR unavailable: %s\n", error.c_str());
      if (PortVr::GetSettings().vr_required) {
        ShowVrStartupError("The headset could not start: " + error);
        ShutdownVr();
        return 1;
      }
    }
  }

  // 14. Kit start-up.
  if (!EnvFlag("ZK2_HEADLESS", false) && !DisplayAvailable()) {
    ShutdownVr();
    return 1;
  }
  run.info = ruvive::initialize(argc, argv, config);
  std::setlocale(LC_NUMERIC, "C");
  AfterKitStart();
  SetViewportScaleMode(0);

  // 15. Texture folders.
  const std::string textureFolder = ChooseTextureFolder(argc > 0 ? argv[0] : nullptr);
  std::string userTextureFolder;
  if (const char* env = NonEmptyEnv("ZK2_USER_TEXTURES")) {
    userTextureFolder = env;
  } else if (!userPath.empty()) {
    userTextureFolder = userPath + "/user_textures";
  }
  SetupTextureReplacement(textureFolder.empty() ? nullptr : textureFolder.c_str(),
                          userTextureFolder.empty() ? nullptr : userTextureFolder.c_str());
  SetupPromptIcons(textureFolder.empty() ? nullptr : textureFolder.c_str());

  // 16. Options-only mode ends here.
  if (run.optionsOnly) return RunOptionsOnly(run);

  // 17. The disc.
  DiscChoice disc = ChooseDiscImage(argc, argv);
  if (disc.path.empty()) {
    PrintDiscUsage(argc > 0 ? argv[0] : nullptr);
    ShutdownVr();
    ruvive::shutdown();
    return 1;
  }
  DiscMountRequest mount{disc.path, disc.explicitly, disc.remember, userPath};
  if (!RunDiscMountLoop(mount, ProgramDiscMountServices(argc, argv))) {
    ShutdownVr();
    ruvive::shutdown();
    return 1;
  }

  // 18.-19. Events once, then the VR session.
  ruvive::poll_events();
  if (run.vr == PortVr::kVrPrepared) {
    if (PortVr::OpenXRIntegration::Start(run.info.backend)) {
      std::fprintf(stderr, "port: OpenXR session started\n");
    } else {
      const std::string error = GetVrLastError();
      std::fprintf(stderr, "port: OpenXR did not start: %s\n", error.c_str());
      if (PortVr::GetSettings().vr_required) {
        ShowVrStartupError("The headset session could not start: " + error);
        ShutdownVr();
        CloseDiscImage();
        ruvive::shutdown();
        return 1;
      }
    }
  }

  // 20. Engine start.
  // The boot context reserves its block first; the arena bounds at that moment hold the whole
  // game heap, which takes the rest of the arena.
  SEngineBootContext boot;
  InitEngineBootContext(boot);
  SetGameHeapBounds(boot.arenaLow, boot.arenaHigh);
  if (!InstallAllocator(boot, GetGameAllocator())) std::fprintf(stderr, "[heap] the game heap could not start\n");
  CGfx::EnsureStarted(boot);
  InitCompiledModules();
  EnsureControlTweakCells();
  CreateBuiltinVulnerabilities();
  CToken font = LoadDefaultFont();

  // 21. The game loop.
  RunGameLoopEntry(argc, argv, boot);

  // The game loop returned by itself: the start with driver workarounds got through.
  ClearWorkaroundsStartMarker();

  // 22. Shutdown.
  ReleaseDefaultFont(font);
  ShutdownCompiledModules();
  CGfx::Shutdown();
  ShutdownVr();
  StopDiscReplace();
  StopDiscCheck();
  CloseDiscImage();
  ruvive::shutdown();
  ReleaseSavestateState();
  ShutdownAllocator();
  return 0;
}
