#include "platform/disc_mount.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/temp_folder.hpp"

namespace {

using fixtures::TempFolder;

// A disc as the DVD emulation shows it to the loop: a header kind and a file table whose files
// may be readable only up to a point (a copy cut short).
struct FakeFile {
  std::string path;
  std::int64_t offset;  // -1: a folder
  std::int64_t size;
  std::int64_t readable;  // bytes that can be read
};

struct FakeDisc {
  bool opens = true;
  int kind = 1;  // 0: not a supported release
  bool hasSubfolder = true;
  std::vector<FakeFile> files = {
      {"/", -1, 0, 0},
      {"/a.pak", 0x1000, 0x800, 0x800},
      {"/empty.bin", 0x1800, 0, 0},
      {"/z/last.pak", 0x2000, 0x400, 0x400},
  };
};

struct Handle {
  const FakeFile* file;
  std::int64_t position = 0;
};

struct Harness {
  std::map<std::string, FakeDisc> discs;
  std::string remembered;
  std::vector<std::string> picks;  // what the file dialog gives, in order
  bool pressPick = true;
  bool open = false;
  int closes = 0, saves = 0, alerts = 0;
  std::vector<std::string> messages;
  std::vector<bool> offered;
  bool usage = false;
  std::string checked, mods;
  void (*hook)() = nullptr;
  const FakeDisc* mounted = nullptr;

  DiscMountServices Services() {
    DiscMountServices s;
    s.openImage = [this](const std::string& p) {
      auto it = discs.find(p);
      if (it == discs.end() || !it->second.opens) return false;
      mounted = &it->second;
      open = true;
      return true;
    };
    s.headerSupported = [this] { return mounted->kind != 0; };
    s.runningGameKind = [this] { return mounted ? mounted->kind : 0; };
    s.useSubfolder = [this](const char* folder, const char* dol) {
      return std::strcmp(folder, "ZK2") == 0 && std::strcmp(dol, "vu5zk2_p.dol") == 0 && mounted->hasSubfolder;
    };
    s.closeImage = [this] {
      open = false;
      ++closes;
    };
    s.fileEntryCount = [this] { return static_cast<int>(mounted->files.size()); };
    s.fileOffset = [this](int i) { return i <= 0 ? -1 : mounted->files[i].offset; };
    s.openFile = [this](int i) -> void* {
      if (mounted->files[i].offset < 0) return nullptr;
      return new Handle{&mounted->files[i]};
    };
    s.seekFile = [](void* h, std::int64_t offset, int origin) {
      auto* handle = static_cast<Handle*>(h);
      handle->position = origin == 2 ? handle->file->size + offset : offset;
      return handle->position;
    };
    s.readFile = [](void* h, void*, std::int64_t length) -> std::int64_t {
      auto* handle = static_cast<Handle*>(h);
      return handle->position + length <= handle->file->readable ? length : -1;
    };
    s.closeFile = [](void* h) { delete static_cast<Handle*>(h); };
    s.filePath = [this](int i, char* buffer, std::size_t capacity) {
      const std::string& p = mounted->files[i].path;
      std::snprintf(buffer, capacity, "%s", p.c_str());
      return p.size() < capacity;
    };
    s.setReadErrorHook = [this](void (*h)()) { hook = h; };
    s.isTessaryKind = [](int k) { return k == 3 || k == 4; };
    s.kindName = [](int k) {
      static const char* const names[] = {"unknown", "USA 1.00", "PAL", "Zorvani Kavel Tessary (USA)",
                                          "Zorvani Kavel Tessary (PAL)"};
      return names[k];
    };
    s.kindGameCode = [](int k) {
      static const char* const codes[] = {"HX4E", "HX4E", "HX4P", "UJ7E", "UJ7P"};
      return codes[k];
    };
    s.rememberedPath = [this] { return remembered; };
    s.setRememberedPath = [this](const std::string& p) { remembered = p; };
    s.saveSettingsIfChanged = [this] { ++saves; };
    s.showMessage = [this](const std::string& m, const std::string&, bool offer, const char*, const char*) {
      messages.push_back(m);
      offered.push_back(offer);
      return offer && pressPick;
    };
    s.askForImage = [this] {
      if (picks.empty()) return std::string();
      std::string p = picks.front();
      picks.erase(picks.begin());
      return p;
    };
    s.printUsage = [this] { usage = true; };
    s.startDiscCheck = [this](const std::string& p) { checked = p; };
    s.applyModsFolder = [this](const std::string& u) { mods = u; };
    s.armReadFailedAlert = [this] { ++alerts; };
    s.ticksMs = [] { return std::uint64_t{0}; };
    return s;
  }
};

std::string CapturedRun(Harness& h, DiscMountRequest& request, bool* mounted) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  *mounted = RunDiscMountLoop(request, h.Services());
  const std::string out = testing::internal::GetCapturedStdout();
  return testing::internal::GetCapturedStderr() + out;
}

TEST(DiscMountTest, ChecksInOrder) {
  struct Case {
    const char* name;
    FakeDisc disc;
    bool mounts;
    const char* log;      // a line the run must log
    const char* message;  // the message's start, "" when mounted
  };
  FakeDisc good, wrongId, pal, tessary, tessaryWithout, cut, unopenable, folderOnly;
  wrongId.kind = 0;
  pal.kind = 2;
  tessary.kind = 3;
  tessaryWithout.kind = 4;
  tessaryWithout.hasSubfolder = false;
  cut.files.push_back({"/zz/cut.pak", 0x3000, 0x1000, 0x0FFF});  // its last byte is missing
  unopenable.opens = false;
  folderOnly.files = {{"/", -1, 0, 0}};
  const Case cases[] = {
      {"good", good, true, "zorvani_kavel2_port: disc: Zorvani Kavel 2: Halden USA 1.00 (HX4E77)\n", ""},
      {"pal", pal, true, "Halden PAL (HX4P77), experimental: USA 1.00 code on PAL data\n", ""},
      {"tessary", tessary, true,
       "Halden Zorvani Kavel Tessary (USA) (UJ7E77), experimental: USA 1.00 code on Tessary data\n", ""},
      {"no files", folderOnly, true, "disc image is complete (its last 0 files read in 0 ms)\n", ""},
      {"wrong id", wrongId, false, "zorvani_kavel2_port: unsupported disc; expected",
       "This disc image is not Zorvani Kavel 2: Halden (USA 1.00, PAL or Zorvani Kavel Tessary)."},
      {"tessary without", tessaryWithout, false,
       "zorvani_kavel2_port: the Tessary disc has no ZK2 directory or vu5zk2_p.dol\n",
       "This Zorvani Kavel Tessary image has no Halden (ZK2) data."},
      {"cut short", cut, false, "zorvani_kavel2_port: disc image is incomplete: /zz/cut.pak can't be read\n",
       "This disc image is incomplete or damaged: part of it (/zz/cut.pak) can't be read.\nIt's probably"},
      {"unopenable", unopenable, false, "zorvani_kavel2_port: failed to open disc image: /d/game.iso\n",
       "This file could not be read as a Orbitrex disc image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder user;
    Harness h;
    h.discs["/d/game.iso"] = c.disc;
    DiscMountRequest request{"/d/game.iso", true, false, user.path()};
    bool mounted = false;
    const std::string log = CapturedRun(h, request, &mounted);
    EXPECT_EQ(mounted, c.mounts);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    if (c.mounts) {
      EXPECT_NE(log.find("zorvani_kavel2_port: disc mounted: /d/game.iso\n"), std::string::npos);
      EXPECT_TRUE(h.open);
      EXPECT_EQ(h.hook, &OnDiscReadError);
      EXPECT_EQ(h.checked, "/d/game.iso");
      EXPECT_EQ(h.mods, user.path());
      EXPECT_TRUE(h.messages.empty());
    } else {
      ASSERT_EQ(h.messages.size(), 1u);
      EXPECT_EQ(h.messages[0].rfind(c.message, 0), 0u) << h.messages[0];
      EXPECT_FALSE(h.offered[0]);  // explicit: only "Close"
      EXPECT_FALSE(h.open);        // nothing is left open
      EXPECT_EQ(h.closes, c.disc.opens ? 1 : 0);
      EXPECT_EQ(log.find("disc mounted"), std::string::npos);
    }
  }
}

TEST(DiscMountTest, OnlyTheLastEightFilesAreReadAndLongNamesBecomeEntries) {
  Harness h;
  FakeDisc disc;
  disc.files = {{"/", -1, 0, 0}, {"/early-broken.pak", 0x100, 0x100, 0}};
  for (int i = 0; i < 8; ++i) disc.files.push_back({"/f" + std::to_string(i), 0x1000 + i * 0x100, 0x100, 0x100});
  h.discs["a.iso"] = disc;
  DiscMountRequest request{"a.iso", true, false, ""};
  bool mounted = false;
  std::string log = CapturedRun(h, request, &mounted);
  EXPECT_TRUE(mounted);  // the broken file is not among the last eight
  EXPECT_NE(log.find("its last 8 files read"), std::string::npos);

  Harness h2;
  FakeDisc longName;
  longName.files.push_back({"/" + std::string(300, 'n'), 0x9000, 0x10, 0x0});
  h2.discs["b.iso"] = longName;
  DiscMountRequest second{"b.iso", true, false, ""};
  log = CapturedRun(h2, second, &mounted);
  EXPECT_FALSE(mounted);
  EXPECT_NE(log.find("disc image is incomplete: entry 4 can't be read"), std::string::npos) << log;
}

TEST(DiscMountTest, RememberedImageThatFailsIsForgottenAndAPickedOneRemembered) {
  Harness h;
  FakeDisc bad;
  bad.kind = 0;
  h.discs["old.iso"] = bad;
  h.discs["new.iso"] = FakeDisc{};
  h.remembered = "old.iso";
  h.picks = {"new.iso"};
  DiscMountRequest request{"old.iso", false, false, ""};
  bool mounted = false;
  const std::string log = CapturedRun(h, request, &mounted);
  ASSERT_TRUE(mounted);
  EXPECT_EQ(request.path, "new.iso");
  EXPECT_TRUE(h.offered[0]);
  EXPECT_EQ(h.remembered, "new.iso");
  EXPECT_EQ(h.saves, 2);
  EXPECT_NE(log.find("zorvani_kavel2_port: forgot the remembered disc image\n"
                     "zorvani_kavel2_port: asking for the disc image again\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("zorvani_kavel2_port: remembered the disc image\n"), std::string::npos);
}

TEST(DiscMountTest, PickingNothingOrClosingEndsStartUp) {
  for (const bool press : {true, false}) {
    Harness h;
    FakeDisc bad;
    bad.kind = 0;
    h.discs["x.iso"] = bad;
    h.pressPick = press;
    DiscMountRequest request{"x.iso", false, false, ""};
    bool mounted = true;
    CapturedRun(h, request, &mounted);
    EXPECT_FALSE(mounted);
    EXPECT_EQ(h.usage, press);  // the usage text follows an empty pick only
    EXPECT_FALSE(h.open);
  }
}

TEST(DiscMountTest, MarkerRefusesItsImageOnceAndIsDeleted) {
  TempFolder user;
  const std::string marker = DiscReadFailedMarkerPath(user.path());
  EXPECT_EQ(marker, user.path() + "disc-read-failed");
  EXPECT_EQ(DiscReadFailedMarkerPath("/u"), "/u/disc-read-failed");
  EXPECT_EQ(DiscReadFailedMarkerPath(""), "");

  struct Case {
    const char* named;
    bool refused;
  };
  for (const Case& c : {Case{"/d/a.iso", true}, Case{"/d/b.iso", false}, Case{"/d/a.iso ", false}}) {
    SCOPED_TRACE(c.named);
    user.write("disc-read-failed", c.named);
    Harness h;
    h.discs["/d/a.iso"] = FakeDisc{};
    DiscMountRequest request{"/d/a.iso", true, false, user.path()};
    bool mounted = false;
    const std::string log = CapturedRun(h, request, &mounted);
    EXPECT_EQ(mounted, !c.refused);
    EXPECT_EQ(h.alerts, 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
    if (c.refused) {
      EXPECT_NE(log.find("refused the disc image: a read of it failed last session"), std::string::npos);
      EXPECT_EQ(h.messages[0].rfind("Part of this disc image couldn't be read last time", 0), 0u);
    }
  }

  // The next start with the same image mounts it; a failing read writes the marker anew.
  Harness h;
  h.discs["/d/a.iso"] = FakeDisc{};
  DiscMountRequest request{"/d/a.iso", true, false, user.path()};
  bool mounted = false;
  CapturedRun(h, request, &mounted);
  ASSERT_TRUE(mounted);
  EXPECT_EQ(h.alerts, 0);
  EXPECT_EQ(MountedDiscImagePath(), "/d/a.iso");
  testing::internal::CaptureStderr();
  h.hook();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorvani_kavel2_port: a read of the disc image failed\n");
  EXPECT_EQ(TempFolder::read(marker), "/d/a.iso");
}

}  // namespace
