// Speed of the persistent caches and image readers, each as a ratio against a baseline doing the
// same work in the same run:
//   - opening a pipeline cache with its quick check against opening it without, at 1k and 10k rows;
//   - 10k stored GX rows through the row check (normalise, validate, queue) against a bare SELECT
//     that reads the same columns;
//   - DDS loading against a memcpy of the same bytes.
// (A pipeline build with the blob cache warm against cold needs a device: bench_pipeline_blobs.)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/file_services.hpp"
#include "gfx/image_dds.hpp"
#include "gfx/pipeline_cache.hpp"
#include "gfx/sqlite_cache.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/image_writers.hpp"
#include "tests/fixtures/pipeline_seed_writer.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr ruvive::LogModule kLog{"bench"};

template <typename F>
double best_ms(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

fixtures::PipelineSeedSpec gx_rows(int n) {
  fixtures::PipelineSeedSpec spec;
  spec.user_version = 3;
  ruvive::gx::PipelineConfig config = fixtures::valid_gx_pipeline_config();
  for (int i = 0; i < n; ++i) {
    config.depthBias = float(i);  // distinct records
    const auto* b = reinterpret_cast<const uint8_t*>(&config);
    spec.rows.push_back({1, uint64_t(i + 1), 16, std::vector<uint8_t>(b, b + sizeof config), uint32_t(i)});
  }
  return spec;
}

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / ("zk2-bench-caches-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  RuviveConfig& config = ruvive::kit_config();
  config.minimumLogLevel = 3;
  const std::string folder_text = ruvive::path_to_utf8(folder);
  config.cacheFolder = folder_text.c_str();
  config.skipPipelineSeed = true;

  for (int n : {1000, 10000}) {
    const auto path = folder / ("open" + std::to_string(n) + ".db");
    fixtures::write_pipeline_seed_file(path, gx_rows(n));
    const std::string text = ruvive::path_to_utf8(path);
    const auto open_ms = [&](bool check) {
      return best_ms(7, [&] {
        sqlite3* db = nullptr;
        ruvive::gfx::open_cache_database(text, db, kLog, check);
        sqlite3_close(db);
      });
    };
    const double plain = open_ms(false), checked = open_ms(true);
    std::printf("open %5d rows: quick_check %.3f ms, without %.3f ms: %.2fx\n", n, checked, plain, checked / plain);
  }

  // Row check: the cache's own load of 10k GX rows against a bare SELECT of the same rows.
  fixtures::write_pipeline_seed_file(folder / "pipeline_cache.db", gx_rows(10000));
  ruvive::gfx::reset_pipeline_cache_for_testing();
  static ruvive::gfx::CacheDeviceFacts facts;
  ruvive::gfx::set_cache_device_facts_for_testing(&facts);
  uint64_t sunk = 0;
  ruvive::gfx::set_cached_row_sink_for_testing([&](ruvive::gfx::ShaderType, const uint8_t*, size_t, uint32_t) { ++sunk; });
  if (!ruvive::gfx::open_pipeline_cache_db()) {
    std::printf("bench_caches: the pipeline cache did not open\n");
    return 1;
  }
  uint64_t rows = 0;
  const double checked = best_ms(5, [&] { rows = ruvive::gfx::load_pipeline_rows(1, 16); });
  sqlite3* db = ruvive::gfx::pipeline_cache_connection();
  sqlite3_stmt* bare = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT type, config_version, config, first_frame_used FROM pipeline_cache WHERE type = 1 AND "
                     "config_version = 16 ORDER BY first_frame_used ASC, rowid ASC",
                     -1, &bare, nullptr);
  uint64_t touched = 0;
  const double plain = best_ms(5, [&] {
    while (sqlite3_step(bare) == SQLITE_ROW) {
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(bare, 2));
      touched += blob[0] + uint64_t(sqlite3_column_bytes(bare, 2)) + uint64_t(sqlite3_column_int(bare, 0));
    }
    sqlite3_reset(bare);
  });
  sqlite3_finalize(bare);
  std::printf("10k GX rows: row check %.2f ms (%llu accepted), bare SELECT %.2f ms: %.2fx (goal at most 3x)\n", checked,
              static_cast<unsigned long long>(rows), plain, checked / plain);
  ruvive::gfx::set_cached_row_sink_for_testing(nullptr);
  ruvive::gfx::reset_pipeline_cache_for_testing();

  // DDS: a 1024 x 1024 BC7 chain of 11 levels.
  fixtures::DdsSpec spec = fixtures::dds_with_mips("DX10", 1024, 1024, 11);
  spec.dxgi = 98;
  spec.data.assign(size_t(1398128), 0x3C);
  const std::vector<uint8_t> file = fixtures::write_dds(spec);
  std::vector<uint8_t> copy(spec.data.size());
  uint64_t sink = 0;
  const double load = best_ms(50, [&] {
    const auto image = ruvive::gfx::dds::load_dds(file.data(), file.size());
    sink += image ? image->data.data()[7] : 0;
  });
  const double memcpy_ms = best_ms(50, [&] {
    std::vector<uint8_t> out(spec.data.size());
    std::memcpy(out.data(), file.data() + 148, out.size());
    sink += out[7];
  });
  std::printf("DDS 1024x1024 BC7, 11 levels: load %.3f ms, memcpy %.3f ms: speed %.2fx of memcpy (goal at least 0.8x)\n",
              load, memcpy_ms, memcpy_ms / load);
  std::filesystem::remove_all(folder);
  return sink == 0 && touched == 0 ? 1 : 0;
}
