# Finds the dependencies that tools/setup-deps.sh installs. Built ones live in ZK2_DEPS,
# a cache outside the work tree keyed by version.
set(ZK2_DEPS "$ENV{ZK2_DEPS}" CACHE PATH "Folder of the built dependencies")
if(NOT ZK2_DEPS)
  set(ZK2_DEPS /var/cache/zk2-deps CACHE PATH "Folder of the built dependencies" FORCE)
endif()
set(ZK2_SDL3_VERSION 3.2.10)
set(ZK2_IMGUI_VERSION 1.92.2b)
set(ZK2_WEBGPU_VERSION 0.1.7)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# SDL3 from its versioned prefix.
find_package(SDL3 ${ZK2_SDL3_VERSION} EXACT REQUIRED CONFIG PATHS ${ZK2_DEPS}/sdl3-${ZK2_SDL3_VERSION} NO_DEFAULT_PATH)
set(ZK2_SDL3_LIBDIR ${ZK2_DEPS}/sdl3-${ZK2_SDL3_VERSION}/lib)

# Debian packages.
find_package(SQLite3 REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(Freetype REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(absl REQUIRED)
find_package(OpenXR REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

# The prebuilt WebGPU library (no header ships with it: the kit declares what it uses).
set(ZK2_WEBGPU_LIBDIR ${ZK2_DEPS}/webgpu-${ZK2_WEBGPU_VERSION}/lib)
add_library(zk2_webgpu_lib SHARED IMPORTED GLOBAL)
set_target_properties(zk2_webgpu_lib PROPERTIES IMPORTED_LOCATION ${ZK2_WEBGPU_LIBDIR}/libwebgpu_wrapper.so
  IMPORTED_NO_SONAME TRUE)

# Dear ImGui, compiled from its source package.
set(ZK2_IMGUI_DIR ${ZK2_DEPS}/imgui-${ZK2_IMGUI_VERSION})
add_library(zk2_imgui STATIC
  ${ZK2_IMGUI_DIR}/imgui.cpp ${ZK2_IMGUI_DIR}/imgui_draw.cpp ${ZK2_IMGUI_DIR}/imgui_tables.cpp
  ${ZK2_IMGUI_DIR}/imgui_widgets.cpp ${ZK2_IMGUI_DIR}/imgui_demo.cpp
  ${ZK2_IMGUI_DIR}/backends/imgui_impl_sdl3.cpp ${ZK2_IMGUI_DIR}/backends/imgui_impl_sdlrenderer3.cpp
  ${ZK2_IMGUI_DIR}/backends/imgui_impl_wgpu.cpp
  ${ZK2_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp)
# The WebGPU backend reads <webgpu/webgpu.h>: the kit's own declarations of the prebuilt library.
target_include_directories(zk2_imgui SYSTEM PUBLIC ${ZK2_IMGUI_DIR} ${ZK2_IMGUI_DIR}/backends
  ${CMAKE_SOURCE_DIR}/extern/ruvive/lib/imgui/include)
target_compile_definitions(zk2_imgui PUBLIC IMGUI_ENABLE_FREETYPE IMGUI_IMPL_WEBGPU_BACKEND_DAWN)
target_link_libraries(zk2_imgui PUBLIC SDL3::SDL3 Freetype::Freetype)
target_compile_options(zk2_imgui PRIVATE -w)

# Everything the libraries of the project may use.
add_library(zk2_deps INTERFACE)
target_link_libraries(zk2_deps INTERFACE
  SDL3::SDL3 zk2_imgui SQLite::SQLite3 PNG::PNG ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA
  PkgConfig::ZSTD PkgConfig::XXHASH Freetype::Freetype fmt::fmt OpenSSL::SSL OpenSSL::Crypto
  absl::flat_hash_map absl::hash OpenXR::openxr_loader zk2_webgpu_lib Threads::Threads ${CMAKE_DL_LIBS})

# ccache with a base folder, so that a fresh clone elsewhere reuses the objects.
find_program(ZK2_CCACHE ccache)
if(ZK2_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZK2_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZK2_CCACHE})
endif()
