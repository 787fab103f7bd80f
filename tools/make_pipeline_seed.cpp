// Writes the pipeline-cache seed the program carries (textures/initial_pipeline_cache.db) from a
// pipeline cache the kit recorded while drawing its own scenes: the clear and GX rows and their
// uses, in a rollback-journal database at layout epoch 0, so that it merges as an initial seed.
//
//   make_pipeline_seed <seed to write>
//     brings the kit up on the CPU Vulkan driver with a fresh cache folder, draws the
//     texture-free GX scenes and two clearing EFB copies (the clear pipelines) under the global
//     context (0) and again under the front-end context (1), shuts the kit down so that the
//     cache writer stores every row and use, and turns that cache into the seed;
//   make_pipeline_seed --from <recorded pipeline_cache.db> <seed to write>
//     turns a cache recorded elsewhere (e.g. by the program) into a seed.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gfx/pipeline_manager.hpp"
#include "gx/gx.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"

namespace {

bool run(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "make_pipeline_seed: %s\n  in: %s\n", error != nullptr ? error : "?", sql.c_str());
  sqlite3_free(error);
  return false;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Draws the scenes into a fresh cache in `folder`; false when the device or a frame failed.
bool record_scenes(const std::filesystem::path& folder) {
  ruvive::testing::GpuEnvironment environment;
  environment.SetUp();
  const std::string folder_text = folder.string();
  RuviveConfig config;
  config.userFolder = "";
  config.cacheFolder = folder_text.c_str();
  config.skipPipelineSeed = true;  // the seed is what is being made
  ruvive::set_kit_config(config);
  if (!ruvive::webgpu::initialize(RuviveBackend_Vulkan, true)) {
    std::fprintf(stderr, "make_pipeline_seed: no Vulkan device on the CPU driver\n");
    return false;
  }
  constexpr uint32_t kWidth = 640, kHeight = 480;
  fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_Undefined, true);
  bool ok = true;
  const std::vector<fixtures::GxScene> scenes = fixtures::texture_free_gx_scenes();
  // An EFB copy that clears after a draw clears with a draw of its own: with alpha writes on, and
  // with them off (colour only).
  alignas(32) static uint8_t copy[32 * 32 * 4];
  auto clearing_copy = [&](bool alpha) {
    return [&scenes, alpha] {
      scenes.front().draw();
      GXSetAlphaWrite(alpha);
      GXSetTextureCopySource(0, 0, 32, 32);
      GXSetTextureCopyTarget(32, 32, 6, 0);
      GXCopyToTexture(copy, 1);
      GXSetAlphaWrite(true);
    };
  };
  for (uint64_t context : {0ull, 1ull}) {
    for (const fixtures::GxScene& scene : scenes) ok = fixtures::draw_gx_scene_frame(scene.draw, context) && ok;
    for (bool alpha : {true, false}) ok = fixtures::draw_gx_scene_frame(clearing_copy(alpha), context) && ok;
  }
  fixtures::stop_gx_scene_kit();
  environment.TearDown();
  if (!ok) std::fprintf(stderr, "make_pipeline_seed: a scene frame could not begin\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, target;
  std::filesystem::path recording;
  std::error_code ec;
  if (argc == 4 && std::string(argv[1]) == "--from") {
    source = argv[2];
    target = argv[3];
  } else if (argc == 2 && argv[1][0] != '-') {
    target = argv[1];
    recording = std::filesystem::temp_directory_path() / ("make_pipeline_seed_" + std::to_string(getpid()));
    std::filesystem::remove_all(recording, ec);
    std::filesystem::create_directories(recording);
    if (!record_scenes(recording)) {
      std::filesystem::remove_all(recording, ec);
      return 1;
    }
    source = (recording / "pipeline_cache.db").string();
  } else {
    std::fprintf(stderr,
                 "usage: make_pipeline_seed <seed to write>\n"
                 "       make_pipeline_seed --from <recorded pipeline_cache.db> <seed to write>\n");
    return 2;
  }
  struct RemoveRecording {
    std::filesystem::path path;
    ~RemoveRecording() {
      std::error_code e;
      if (!path.empty()) std::filesystem::remove_all(path, e);
    }
  } remove_recording{recording};
  const std::string building = target + ".building";
  std::filesystem::remove(building, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(building.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "make_pipeline_seed: cannot create %s\n", building.c_str());
    return 1;
  }
  const bool ok =
      run(db, "PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE;") &&
      run(db, "ATTACH DATABASE " + quoted("file:" + source + "?mode=ro") + " AS recorded;") &&
      run(db,
          "CREATE TABLE ruvive_schema(value INTEGER);"
          "INSERT INTO ruvive_schema(value) VALUES (1);"
          "CREATE TABLE pipeline_cache (type INTEGER NOT NULL, hash INTEGER NOT NULL, config_version INTEGER NOT "
          "NULL, config_size INTEGER NOT NULL, config BLOB NOT NULL, first_frame_used INTEGER NOT NULL, PRIMARY KEY "
          "(type, hash));"
          "CREATE INDEX pipeline_cache_load_order_idx ON pipeline_cache(type, config_version, first_frame_used);"
          "CREATE TABLE pipeline_use (context INTEGER NOT NULL, hash INTEGER NOT NULL, PRIMARY KEY (context, hash)) "
          "WITHOUT ROWID;") &&
      // Particle-effect and water rows are left out: nothing in the kit builds them yet.
      run(db,
          "INSERT INTO pipeline_cache SELECT type, hash, config_version, config_size, config, first_frame_used FROM "
          "recorded.pipeline_cache WHERE (type = 0 AND config_version = 5 AND config_size = 64) OR (type = 1 AND "
          "config_version = 16 AND config_size = 2788) ORDER BY first_frame_used, type, hash;") &&
      run(db,
          "INSERT OR IGNORE INTO pipeline_use SELECT u.context, u.hash FROM recorded.pipeline_use u WHERE u.hash IN "
          "(SELECT hash FROM pipeline_cache) ORDER BY u.context, u.hash;") &&
      run(db, "DETACH DATABASE recorded; PRAGMA user_version = 0; VACUUM;");
  sqlite3_stmt* s = nullptr;
  if (ok && sqlite3_prepare_v2(db,
                               "SELECT (SELECT COUNT(*) FROM pipeline_cache WHERE type = 0), (SELECT COUNT(*) FROM "
                               "pipeline_cache WHERE type = 1), (SELECT COUNT(*) FROM pipeline_use), (SELECT "
                               "COUNT(DISTINCT context) FROM pipeline_use)",
                               -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    std::printf("seed: %d clear rows, %d GX rows, %d uses over %d contexts\n", sqlite3_column_int(s, 0),
                sqlite3_column_int(s, 1), sqlite3_column_int(s, 2), sqlite3_column_int(s, 3));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  if (!ok) {
    std::filesystem::remove(building, ec);
    return 1;
  }
  std::filesystem::rename(building, target, ec);
  if (ec) {
    std::fprintf(stderr, "make_pipeline_seed: cannot replace %s: %s\n", target.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
