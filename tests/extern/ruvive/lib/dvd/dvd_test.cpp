#include "dvd/dvd.hpp"
#include "card/card_api.hpp"
#include "kit_config.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/fixture_disc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

using fixtures::Bytes;
namespace fs = std::filesystem;

namespace {

std::mutex g_log_mutex;
std::vector<std::string> g_log;

void capture(uint32_t, const char*, const char* text, uint32_t n) {
  std::lock_guard lock(g_log_mutex);
  g_log.emplace_back(text, n);
}

int log_count(const std::string& part) {
  std::lock_guard lock(g_log_mutex);
  int n = 0;
  for (const auto& l : g_log) n += l.find(part) != std::string::npos;
  return n;
}

Bytes pattern(size_t n, uint8_t seed) { return fixtures::sample_pattern(n, seed); }
fixtures::DiscLayout sample() { return fixtures::sample_disc_spec(); }

class Dvd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ruvive::kit_config().logCallback = capture;
    dir_ = fs::temp_directory_path() / ("dvd_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    built_ = new fixtures::BuiltDisc(fixtures::build_disc(sample()));
    fixtures::write_file(path("plain.iso"), built_->image);
    fixtures::ChunkedOptions o;
    o.packed = true;
    o.junk = &built_->junk;
    fixtures::write_file(path("packed.rvz"), fixtures::write_chunked(built_->image, o));
    fixtures::write_file(path("blocks.gcz"), fixtures::write_gcz(built_->image));
  }
  static void TearDownTestSuite() {
    ruvive_dvd_unmount();
    fs::remove_all(dir_);
    delete built_;
  }
  void TearDown() override {
    ruvive_dvd_unmount();
    ruvive::testing::set_user_folder(nullptr);
  }
  static std::string path(const std::string& name) { return (dir_ / name).string(); }
  static const Bytes& file(const std::string& p) {
    for (auto& f : sample_files())
      if (f.path == p) return f.data;
    static Bytes none;
    return none;
  }
  static const std::vector<fixtures::DiscFile>& sample_files() {
    static auto s = sample().files;
    return s;
  }
  static fs::path dir_;
  static fixtures::BuiltDisc* built_;
};
fs::path Dvd::dir_;
fixtures::BuiltDisc* Dvd::built_ = nullptr;

std::vector<std::string> list(const char* path) {
  std::vector<std::string> names;
  DVDDirectory d;
  if (!DVDOpenDirectory(path, &d)) return {"<none>"};
  DVDDirectoryEntry e;
  while (DVDNextDirectoryEntry(&d, &e)) names.push_back(std::string(e.name) + (e.isDirectory ? "/" : ""));
  DVDCloseDirectory(&d);
  return names;
}

TEST_F(Dvd, MountResolvesPathsAndListsFoldersInByteOrder) {
  EXPECT_FALSE(ruvive_dvd_mount(path("missing.iso").c_str()));
  EXPECT_EQ(DVDDriveState(), 4);
  ASSERT_TRUE(ruvive_dvd_mount(path("plain.iso").c_str())) << ruvive_dvd_last_mount_error();
  EXPECT_EQ(DVDDriveState(), 0);
  char cwd[8];
  ASSERT_TRUE(DVDCurrentDirectory(cwd, sizeof cwd));
  EXPECT_STREQ(cwd, "/");
  EXPECT_EQ(std::memcmp(ruvive_dvd_disc_id(), "HX4E77\0\0", 8), 0);
  EXPECT_STREQ(ruvive::card::detail::disc_game_code(), "HX4E");  // the memory cards' game code
  EXPECT_EQ(list("/"), (std::vector<std::string>{"Alpha/", "Dir/", "alpha2/", "empty.bin", "last.bin", "zeta.bin"}));
  EXPECT_EQ(list("/Dir/"), (std::vector<std::string>{"Sub/"}));
  int32_t deep = DVDPathToEntry("/Dir/Sub/deep.dat");
  ASSERT_GT(deep, 0);
  struct Case { const char* path; int32_t expect; } cases[] = {
      {"/dir/SUB/DEEP.DAT", deep}, {"Dir/Sub/./deep.dat", deep}, {"/Dir/Sub/../Sub/deep.dat", deep},
      {"//Dir//Sub/deep.dat", deep}, {"/", 0}, {"/..", 0}, {"/Dir/Sub/", DVDPathToEntry("/Dir/Sub")},
      {"/nothing", -1}, {"/zeta.bin/x", -1}, {nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DVDPathToEntry(c.path), c.expect) << (c.path ? c.path : "null");
  char buf[64];
  ASSERT_TRUE(DVDEntryToPath(deep, buf, sizeof buf));
  EXPECT_STREQ(buf, "/Dir/Sub/deep.dat");
  EXPECT_FALSE(DVDEntryToPath(deep, buf, 5));
  EXPECT_STREQ(buf, "/Dir");
  ASSERT_TRUE(DVDEntryToPath(DVDPathToEntry("/Dir/Sub"), buf, sizeof buf));
  EXPECT_STREQ(buf, "/Dir/Sub/");
  ASSERT_TRUE(DVDChangeDirectory("/Dir"));
  EXPECT_EQ(DVDPathToEntry("Sub/deep.dat"), deep);
  ASSERT_TRUE(DVDCurrentDirectory(buf, sizeof buf));
  EXPECT_STREQ(buf, "/Dir/");
  EXPECT_EQ(ruvive_dvd_entry_disc_offset(deep), int64_t(built_->placement["/Dir/Sub/deep.dat"].first));
  EXPECT_EQ(ruvive_dvd_entry_disc_offset(DVDPathToEntry("/Dir")), -1);
  EXPECT_EQ(ruvive_dvd_entry_count(), 10);
  int32_t length = 0;
  const uint8_t* exe = ruvive_dvd_executable_image(&length);
  ASSERT_NE(exe, nullptr);
  EXPECT_EQ(Bytes(exe, exe + length), fixtures::make_tiny_executable());
}

struct Done {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int32_t, DVDFileRecord*>> calls;
  void wait(size_t n) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() >= n; });
  }
} g_done;

void on_done(int32_t result, DVDFileRecord* r) {
  std::lock_guard lock(g_done.m);
  g_done.calls.push_back({result, r});
  g_done.cv.notify_all();
}

TEST_F(Dvd, EveryContainerReadsTheSameFilesThroughTheWorker) {
  for (const char* image : {"plain.iso", "packed.rvz", "blocks.gcz"}) {
    SCOPED_TRACE(image);
    ASSERT_TRUE(ruvive_dvd_mount(path(image).c_str())) << ruvive_dvd_last_mount_error();
    for (const auto& f : sample_files()) {
      if (f.path.back() == '/') continue;
      DVDFileRecord r;
      ASSERT_TRUE(DVDOpen(f.path.c_str(), &r)) << f.path;
      EXPECT_EQ(r.fileLength, f.data.size());
      Bytes buf(f.data.size() + 64, 0xEE);
      g_done.calls.clear();
      EXPECT_EQ(DVDReadAsync(&r, buf.data(), int32_t(buf.size()), 0, on_done), 1);
      g_done.wait(1);
      ASSERT_EQ(g_done.calls.size(), 1u);
      EXPECT_EQ(g_done.calls[0].first, int32_t(f.data.size()));  // short at the end of the file
      EXPECT_EQ(DVDRequestState(&r), 0);
      EXPECT_EQ(DVDTransferredSize(&r), f.data.size());
      EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), buf.begin()));
      DVDCloseFile(&r);
    }
  }
}

TEST_F(Dvd, RequestEdgeCases) {
  ASSERT_TRUE(ruvive_dvd_mount(path("plain.iso").c_str()));
  DVDFileRecord r;
  ASSERT_TRUE(DVDOpen("/last.bin", &r));
  uint8_t buf[64];
  EXPECT_EQ(DVDReadSync(&r, buf, 0, 0), 0);
  EXPECT_EQ(DVDReadSync(&r, buf, 32, 40000 - 10), 10);
  EXPECT_EQ(std::memcmp(buf, file("/last.bin").data() + 40000 - 10, 10), 0);
  EXPECT_EQ(DVDReadSync(&r, buf, 32, int32_t(0x80000000u)), -1);
  EXPECT_EQ(DVDRequestState(&r), -1);
  EXPECT_EQ(DVDSeekSync(&r, 100), 0);
  EXPECT_FALSE(DVDOpen("/Dir", &r));  // a folder
  EXPECT_FALSE(DVDOpenByEntry(9999, &r));
  // A finished record cancelled reads as cancelled.
  EXPECT_EQ(DVDAbortRead(&r, nullptr), 1);
  EXPECT_EQ(DVDRequestState(&r), 10);
  // Stream preparation only checks the area.
  g_done.calls.clear();
  EXPECT_TRUE(DVDPrepareStreamAsync(&r, 0, 100, on_done));
  ASSERT_EQ(g_done.calls.size(), 1u);
  EXPECT_EQ(g_done.calls[0].first, -2);
  EXPECT_EQ(DVDRequestState(&r), 9);
  EXPECT_DEATH(
      {
        ruvive::kit_config().logCallback = nullptr;
        DVDPrepareStreamAsync(&r, 0, 40000, nullptr);
      },
      "is out of the file");
  DVDCloseFile(&r);
  EXPECT_EQ(DVDRequestState(nullptr), 0);
}

// Overlay callbacks over files in memory; a file named "block" holds its reader until released.
struct OverlayHost {
  std::map<uint64_t, Bytes> files;
  std::mutex m;
  std::condition_variable cv;
  bool blocking = false, entered = false, released = false;
} g_host;

struct HostStream {
  uint64_t handle;
  int64_t pos = 0;
};

RuviveDvdOverlayCallbacks host_callbacks() {
  RuviveDvdOverlayCallbacks cb;
  cb.open = [](uint64_t handle, uint32_t) -> void* {
    if (!g_host.files.count(handle)) return nullptr;
    return new HostStream{handle};
  };
  cb.close = [](void* s) { delete static_cast<HostStream*>(s); };
  cb.read = [](void* s, void* buffer, int64_t length) -> int64_t {
    auto* st = static_cast<HostStream*>(s);
    if (st->handle == 99) {
      std::unique_lock lock(g_host.m);
      g_host.entered = true;
      g_host.cv.notify_all();
      g_host.cv.wait(lock, [] { return g_host.released; });
    }
    const Bytes& f = g_host.files[st->handle];
    int64_t n = std::min<int64_t>(length, int64_t(f.size()) - st->pos);
    if (n <= 0) return 0;
    std::memcpy(buffer, f.data() + st->pos, size_t(n));
    st->pos += n;
    return n;
  };
  cb.seek = [](void* s, int64_t offset, int origin) -> int64_t {
    auto* st = static_cast<HostStream*>(s);
    int64_t base = origin == 0 ? 0 : int64_t(g_host.files[st->handle].size());
    return st->pos = base + offset;
  };
  return cb;
}

TEST_F(Dvd, OverlaysBeforeTheirCallbacksEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ruvive::kit_config().logCallback = nullptr;
        ruvive_dvd_overlay_files(nullptr, 0, nullptr);
      },
      "ruvive_dvd_overlay_callbacks not called");
}

TEST_F(Dvd, OverlaysReplaceAndAddFiles) {
  ASSERT_TRUE(ruvive_dvd_mount(path("plain.iso").c_str()));
  auto cb = host_callbacks();
  ruvive_dvd_overlay_callbacks(&cb);
  g_host.files[1] = Bytes{'n', 'e', 'w'};
  g_host.files[2] = pattern(300, 9);
  int32_t zeta = DVDPathToEntry("/zeta.bin");
  int32_t count = ruvive_dvd_entry_count();
  RuviveDvdOverlayItem items[] = {
      {"/ZETA.BIN", 1, 3},
      {"/new/dir/file.bin", 2, 300},
      {"no-slash.bin", 1, 3},
      {"/huge.bin", 1, uint64_t(1) << 32},
      {"/Dir", 1, 3},
      {"/zeta.bin/x", 1, 3},
      {"/new//other/./a/../b.bin", 1, 3},
      {"/../escape.bin", 1, 3},
  };
  int32_t out[8];
  ruvive_dvd_overlay_files(items, 8, out);
  EXPECT_EQ(out[0], zeta);
  EXPECT_GE(out[1], count);
  EXPECT_EQ(out[2], -1);
  EXPECT_EQ(out[3], -1);
  EXPECT_EQ(out[4], -1);
  EXPECT_EQ(out[5], -1);
  EXPECT_GE(out[6], count);
  EXPECT_EQ(out[7], -1);
  EXPECT_EQ(DVDPathToEntry("/new/other/b.bin"), out[6]);
  EXPECT_GE(log_count("does not start with /"), 1);
  EXPECT_GE(log_count("above 4 GiB"), 1);
  EXPECT_GE(log_count("overlaps directory with same name"), 1);
  EXPECT_GE(log_count("needs directory that's already a file"), 1);
  EXPECT_GT(DVDPathToEntry("/new/dir"), count - 1);
  EXPECT_EQ(DVDPathToEntry("/new/dir/file.bin"), out[1]);

  DVDFileRecord r;
  ASSERT_TRUE(DVDOpenByEntry(zeta, &r));
  EXPECT_EQ(r.fileLength, 3u);
  uint8_t buf[8] = {};
  EXPECT_EQ(DVDReadSync(&r, buf, 8, 0), 3);
  EXPECT_EQ(std::memcmp(buf, "new", 3), 0);
  DVDCloseFile(&r);

  // The same items keep their numbers, also across a remount of the same disc.
  int32_t again[8];
  ruvive_dvd_overlay_files(items, 8, again);
  EXPECT_EQ(std::vector<int32_t>(out, out + 8), std::vector<int32_t>(again, again + 8));
  ruvive_dvd_unmount();
  ASSERT_TRUE(ruvive_dvd_mount(path("plain.iso").c_str()));
  EXPECT_EQ(DVDPathToEntry("/new/dir/file.bin"), out[1]);
  ruvive_dvd_overlay_files(nullptr, 0, nullptr);
  EXPECT_EQ(DVDPathToEntry("/new/dir/file.bin"), -1);
}

TEST_F(Dvd, CancelAndCloseWhileAReadBlocks) {
  ASSERT_TRUE(ruvive_dvd_mount(path("plain.iso").c_str()));
  auto cb = host_callbacks();
  ruvive_dvd_overlay_callbacks(&cb);
  g_host.files[99] = pattern(1000, 4);
  RuviveDvdOverlayItem item{"/block.bin", 99, 1000};
  int32_t entry = -1;
  ruvive_dvd_overlay_files(&item, 1, &entry);
  ASSERT_GE(entry, 0);
  DVDFileRecord blocked, queued, closed;
  ASSERT_TRUE(DVDOpenByEntry(entry, &blocked));
  ASSERT_TRUE(DVDOpen("/zeta.bin", &queued));
  ASSERT_TRUE(DVDOpen("/last.bin", &closed));
  g_done.calls.clear();
  Bytes a(1000), b(100), c(100);
  DVDReadAsync(&blocked, a.data(), 1000, 0, on_done);
  {
    std::unique_lock lock(g_host.m);
    g_host.cv.wait(lock, [] { return g_host.entered; });
  }
  DVDReadAsync(&queued, b.data(), 100, 0, on_done);
  DVDReadAsync(&closed, c.data(), 100, 0, on_done);
  EXPECT_EQ(DVDRequestState(&queued), 2);
  // A queued record cancels at once; a closed queued record reports -6 and ends idle.
  DVDAbortRead(&queued, nullptr);
  EXPECT_EQ(DVDRequestState(&queued), 10);
  DVDCloseFile(&closed);
  EXPECT_EQ(DVDRequestState(&closed), 0);
  // Cancelling the blocked read waits for it and makes its completion report -6.
  std::thread canceller([&] { DVDAbortRead(&blocked, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard lock(g_host.m);
    g_host.released = true;
  }
  g_host.cv.notify_all();
  canceller.join();
  EXPECT_EQ(DVDRequestState(&blocked), 10);
  g_done.wait(3);
  std::map<DVDFileRecord*, int32_t> results;
  for (auto [res, rec] : g_done.calls) results[rec] = res;
  EXPECT_EQ(results[&queued], -6);
  EXPECT_EQ(results[&closed], -6);
  EXPECT_EQ(results[&blocked], -6);
  DVDCloseFile(&blocked);
  DVDCloseFile(&queued);
  ruvive_dvd_overlay_files(nullptr, 0, nullptr);
}

TEST_F(Dvd, UnmountCancelsQueuedRequests) {
  ASSERT_TRUE(ruvive_dvd_mount(path("plain.iso").c_str()));
  auto cb = host_callbacks();
  ruvive_dvd_overlay_callbacks(&cb);
  g_host.files[99] = pattern(10, 4);
  g_host.entered = g_host.released = false;
  RuviveDvdOverlayItem item{"/block.bin", 99, 10};
  int32_t entry = -1;
  ruvive_dvd_overlay_files(&item, 1, &entry);
  DVDFileRecord blocked, queued;
  ASSERT_TRUE(DVDOpenByEntry(entry, &blocked));
  ASSERT_TRUE(DVDOpen("/zeta.bin", &queued));
  g_done.calls.clear();
  uint8_t a[10], b[10];
  DVDReadAsync(&blocked, a, 10, 0, on_done);
  {
    std::unique_lock lock(g_host.m);
    g_host.cv.wait(lock, [] { return g_host.entered; });
  }
  DVDReadAsync(&queued, b, 10, 0, on_done);
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(g_host.m);
    g_host.released = true;
    g_host.cv.notify_all();
  });
  ruvive_dvd_unmount();  // cancels the queued read, then waits for the blocked one
  release.join();
  EXPECT_EQ(DVDRequestState(&queued), 10);
  EXPECT_EQ(DVDRequestState(&blocked), 10);
  DVDCloseFile(&blocked);
  EXPECT_EQ(DVDDriveState(), 4);
  // With no worker, requests run on the caller's thread.
  uint8_t c[4];
  EXPECT_EQ(DVDReadSync(&queued, c, 4, 0), 4);
  EXPECT_EQ(std::memcmp(c, file("/zeta.bin").data(), 4), 0);
  DVDCloseFile(&queued);
  ruvive_dvd_overlay_files(nullptr, 0, nullptr);
}

std::atomic<int> g_hook_calls{0};
std::atomic<std::thread::id> g_hook_thread{};
std::atomic<int> g_async_failures{0};
std::atomic<int> g_async_done{0};

// Many failing reads queued on the read worker from two threads at once give one hook call, made
// on the worker. Each thread queues all its reads before waiting for any, and both start from
// one latch, so the worker's queue holds requests of both threads while it works through them.
TEST_F(Dvd, TheReadErrorHookFiresOnceForManyFailures) {
  // A zlib block image cut short after mounting: every read of a lost block fails.
  // Incompressible contents, so that no stale buffer of the stream still holds a lost block.
  auto spec = sample();
  uint32_t x = 12345;
  for (auto& f : spec.files)
    for (auto& v : f.data) v = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  std::string p = path("cut.gcz");
  fixtures::write_file(p, fixtures::write_gcz(fixtures::build_disc(spec).image));
  ASSERT_TRUE(ruvive_dvd_mount(p.c_str()));
  g_hook_calls = 0;
  g_hook_thread = std::thread::id{};
  ruvive_dvd_set_read_error_hook([] {
    g_hook_thread = std::this_thread::get_id();
    ++g_hook_calls;
  });
  Bytes gcz = fixtures::read_file(p);
  uint32_t blocks = uint32_t(gcz[28]) | (uint32_t(gcz[29]) << 8) | (uint32_t(gcz[30]) << 16) | (uint32_t(gcz[31]) << 24);
  fs::resize_file(p, 32 + uint64_t(blocks) * 12);  // the block table stays, the blocks go
  constexpr int kThreads = 2, kReads = 10;
  g_async_failures = 0;
  g_async_done = 0;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::vector<std::thread::id> callers;
  std::mutex callers_mutex;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      {
        std::lock_guard lock(callers_mutex);
        callers.push_back(std::this_thread::get_id());
      }
      std::vector<DVDFileRecord> records(kReads);
      std::vector<Bytes> buffers(kReads, Bytes(1000));
      for (auto& r : records) EXPECT_TRUE(DVDOpen("/Dir/Sub/deep.dat", &r));
      start.arrive_and_wait();
      for (int k = 0; k < kReads; ++k) {
        DVDReadAsync(&records[size_t(k)], buffers[size_t(k)].data(), 1000, 20000 + k * 4000,
                     [](int32_t result, DVDFileRecord*) {
                       if (result < 0) ++g_async_failures;
                       ++g_async_done;
                     });
      }
      // The records stay alive until every callback has run (the counter is their last step).
      while (g_async_done < kThreads * kReads) std::this_thread::yield();
      for (auto& r : records) DVDCloseFile(&r);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_async_done, kThreads * kReads);
  EXPECT_EQ(g_async_failures, kThreads * kReads);
  EXPECT_EQ(g_hook_calls, 1);
  std::thread::id hook_thread = g_hook_thread;
  EXPECT_NE(hook_thread, std::thread::id{});
  for (auto id : callers) EXPECT_NE(hook_thread, id) << "the hook ran on a caller, not on the worker";
  ruvive_dvd_set_read_error_hook(nullptr);
}

TEST_F(Dvd, RootFolderSelectionAndTheExecutable) {
  auto spec = sample();
  spec.files.push_back({"/ZK2/zeta.bin", Bytes{'z', 'k'}});
  spec.files.push_back({"/ZK2/only.bin", Bytes{1}});
  spec.files.push_back({"/vu5zk2_p.dol", fixtures::make_tiny_executable()});
  fixtures::write_file(path("compilation.iso"), fixtures::build_disc(spec).image);
  ASSERT_TRUE(ruvive_dvd_mount(path("compilation.iso").c_str()));
  ASSERT_TRUE(DVDChangeDirectory("/Dir/Sub"));
  EXPECT_FALSE(ruvive_dvd_set_root("NOPE", nullptr));
  EXPECT_EQ(log_count("Disc has no root directory NOPE"), 1);
  EXPECT_GT(DVDPathToEntry("/ZK2/only.bin"), 0);  // the previous table still serves
  EXPECT_FALSE(ruvive_dvd_set_root(nullptr, "Dir"));  // a folder is no executable
  EXPECT_FALSE(ruvive_dvd_set_root(nullptr, "absent.dol"));
  ASSERT_TRUE(ruvive_dvd_set_root("zk2", "VU5ZK2_P.DOL"));
  char cwd[8];
  DVDCurrentDirectory(cwd, sizeof cwd);
  EXPECT_STREQ(cwd, "/");
  EXPECT_GT(DVDPathToEntry("/only.bin"), 0);
  DVDFileRecord r;
  ASSERT_TRUE(DVDOpen("/zeta.bin", &r));  // the folder's file shadows the root's
  EXPECT_EQ(r.fileLength, 2u);
  DVDCloseFile(&r);
  EXPECT_GT(DVDPathToEntry("/last.bin"), 0);
  EXPECT_EQ(DVDPathToEntry("/ZK2"), -1);
  int32_t n1 = 0, n2 = 0;
  const uint8_t* a = ruvive_dvd_executable_image(&n1);
  const uint8_t* b = ruvive_dvd_executable_image(&n2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Bytes(a, a + n1), fixtures::make_tiny_executable());
  // Identity records.
  uint8_t x[32], y[32];
  ruvive_dvd_make_disc_id(x, "HX4E", "77", 0xFF, 0);
  ruvive_dvd_make_disc_id(y, "HX4E", "77", 3, 0);
  EXPECT_TRUE(ruvive_dvd_same_disc(x, y));
  ruvive_dvd_make_disc_id(y, "HX4E", "01", 3, 0);
  EXPECT_FALSE(ruvive_dvd_same_disc(x, y));
  EXPECT_FALSE(ruvive_dvd_same_disc(x, nullptr));
}

TEST_F(Dvd, LostCurrentDirectoryFallsBackToTheRoot) {
  ASSERT_TRUE(ruvive_dvd_mount(path("plain.iso").c_str()));
  auto cb = host_callbacks();
  ruvive_dvd_overlay_callbacks(&cb);
  g_host.files[1] = Bytes{1};
  RuviveDvdOverlayItem item{"/made/x.bin", 1, 1};
  ruvive_dvd_overlay_files(&item, 1, nullptr);
  ASSERT_TRUE(DVDChangeDirectory("/made"));
  ruvive_dvd_overlay_files(nullptr, 0, nullptr);
  EXPECT_EQ(log_count("was lost during FST rebuild"), 1);
  char cwd[8];
  DVDCurrentDirectory(cwd, sizeof cwd);
  EXPECT_STREQ(cwd, "/");
}

TEST_F(Dvd, EncryptedAndCorruptImagesAreRefusedWithAMessage) {
  auto inner = fixtures::build_disc(sample(), true);
  fixtures::DiscLayout outer;
  outer.game_id = "UJ7E77";
  fixtures::write_file(path("wii.iso"), fixtures::build_partitioned(outer, inner.image, fixtures::test_partition_key()));
  ruvive::testing::set_user_folder(dir_.string().c_str());
  fs::remove(dir_ / kRuviveDvdPartitionKeyFile);
  EXPECT_FALSE(ruvive_dvd_mount(path("wii.iso").c_str()));
  EXPECT_NE(std::string(ruvive_dvd_last_mount_error()).find("disc_partition_key.bin"), std::string::npos)
      << ruvive_dvd_last_mount_error();
  fixtures::write_file((dir_ / kRuviveDvdPartitionKeyFile).string(), Bytes(fixtures::test_partition_key(),
                                                                         fixtures::test_partition_key() + 16));
  ASSERT_TRUE(ruvive_dvd_mount(path("wii.iso").c_str())) << ruvive_dvd_last_mount_error();
  EXPECT_EQ(std::memcmp(ruvive_dvd_disc_id(), "UJ7E77", 6), 0);
  EXPECT_STREQ(ruvive::card::detail::disc_game_code(), "UJ7E");
  DVDFileRecord r;
  ASSERT_TRUE(DVDOpen("/Dir/Sub/deep.dat", &r));
  Bytes buf(70000);
  EXPECT_EQ(DVDReadSync(&r, buf.data(), 70000, 0), 70000);
  EXPECT_EQ(buf, file("/Dir/Sub/deep.dat"));
  DVDCloseFile(&r);
  ruvive_dvd_unmount();

  Bytes bad = built_->image;
  uint32_t fst = (uint32_t(bad[0x424]) << 24) | (uint32_t(bad[0x425]) << 16) | (uint32_t(bad[0x426]) << 8) | bad[0x427];
  bad[fst + 8] = 0x7F;  // a huge root count
  fixtures::write_file(path("bad.iso"), bad);
  EXPECT_FALSE(ruvive_dvd_mount(path("bad.iso").c_str()));
  EXPECT_NE(std::string(ruvive_dvd_last_mount_error()).find("root counts"), std::string::npos);
  EXPECT_EQ(DVDDriveState(), 4);
}

TEST_F(Dvd, TheFixtureDiscToolBuildsFromAFolderAndManifest) {
  fs::path tree = dir_ / "tree";
  fs::create_directories(tree / "Worlds" / "empty");
  fixtures::write_file((tree / "Worlds" / "a.pak").string(), pattern(100, 5));
  fixtures::write_file((tree / "B.bin").string(), pattern(10, 6));
  for (const char* format : {"iso", "rvz", "wia", "gcz", "ciso", "wbfs", "nkit"}) {
    SCOPED_TRACE(format);
    std::string error;
    Bytes image = fixtures::build_fixture_disc(tree.string(), std::string("# test\nformat ") + format +
                                                                   "\ncompression lzma\n", &error);
    ASSERT_FALSE(image.empty()) << error;
    fixtures::write_file(path("tool.img"), image);
    ASSERT_TRUE(ruvive_dvd_mount(path("tool.img").c_str())) << ruvive_dvd_last_mount_error();
    EXPECT_EQ(list("/"), (std::vector<std::string>{"B.bin", "Worlds/"}));
    EXPECT_EQ(list("/Worlds"), (std::vector<std::string>{"a.pak", "empty/"}));
    DVDFileRecord r;
    ASSERT_TRUE(DVDOpen("/worlds/A.PAK", &r));
    Bytes buf(100);
    EXPECT_EQ(DVDReadSync(&r, buf.data(), 100, 0), 100);
    EXPECT_EQ(buf, pattern(100, 5));
    DVDCloseFile(&r);
    ruvive_dvd_unmount();
  }
  std::string error;
  EXPECT_TRUE(fixtures::build_fixture_disc(tree.string(), "colour blue\n", &error).empty());
  EXPECT_NE(error.find("unknown key colour"), std::string::npos);
}

}  // namespace

namespace {

// Requests that find the worker spinning, parked, or busy with another thread's work: every one
// completes with its own bytes (a lost wake-up would hang the test).
TEST_F(Dvd, RequestsFromSeveralThreadsWhileTheWorkerParks) {
  ASSERT_TRUE(ruvive_dvd_mount(path("packed.rvz").c_str())) << ruvive_dvd_last_mount_error();
  const fixtures::DiscFile* big = nullptr;
  for (const auto& f : sample_files())
    if (f.path.back() != '/' && (!big || f.data.size() > big->data.size())) big = &f;
  ASSERT_NE(big, nullptr);
  ASSERT_GT(big->data.size(), 8192u);
  constexpr int kThreads = 3;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      DVDFileRecord r;
      if (!DVDOpen(big->path.c_str(), &r)) {
        ++wrong;
        return;
      }
      Bytes buf(4096);
      for (int i = 0; i < 60; ++i) {
        const size_t at = (size_t(i) * 4096 + size_t(t) * 512) % (big->data.size() - buf.size());
        if (DVDReadSync(&r, buf.data(), int32_t(buf.size()), int32_t(at)) != int32_t(buf.size()) ||
            !std::equal(buf.begin(), buf.end(), big->data.begin() + std::ptrdiff_t(at)))
          ++wrong;
        // Now and then long enough for the worker to stop spinning and park.
        if (i % 7 == t) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      DVDCloseFile(&r);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
