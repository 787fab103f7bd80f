#include "platform/disc_mount.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dvd/disc_services.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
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
    s.setDiscCheckPath = [this](const std::string& p) { checked = p; };
    s.applyModsFolder = [this](const std::string& u) { mods = u; };
    s.armReadFailedAlert = [this] { ++alerts; };
    s.ticksMs = [] { return std::uint64_t{0}; };
    return s;
  }
};

// The harness's dialogs, settings and after-mount steps over the DVD emulation itself: the
// loop then checks real disc images.
DiscMountServices FixtureServices(Harness& h) {
  DiscMountServices s = h.Services();
  const DiscMountServices program = ProgramDiscMountServices(0, nullptr);
  s.openImage = [&h, open = program.openImage](const std::string& p) { return h.open = open(p); };
  s.closeImage = [&h, close = program.closeImage] {
    close();
    h.open = false;
    ++h.closes;
  };
  s.headerSupported = program.headerSupported;
  s.runningGameKind = program.runningGameKind;
  s.useSubfolder = program.useSubfolder;
  s.fileEntryCount = program.fileEntryCount;
  s.fileOffset = program.fileOffset;
  s.openFile = program.openFile;
  s.seekFile = program.seekFile;
  s.readFile = program.readFile;
  s.closeFile = program.closeFile;
  s.filePath = program.filePath;
  s.imageCutShortAt = program.imageCutShortAt;
  s.isTessaryKind = program.isTessaryKind;
  s.kindName = program.kindName;
  s.kindGameCode = program.kindGameCode;
  return s;
}

std::string CapturedRun(Harness& h, DiscMountRequest& request, bool* mounted, bool fixtureImages = false) {
  const DiscMountServices services = fixtureImages ? FixtureServices(h) : h.Services();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  *mounted = RunDiscMountLoop(request, services);
  const std::string out = testing::internal::GetCapturedStdout();
  return testing::internal::GetCapturedStderr() + out;
}

// A fixture image of the given game ID: a few files, the last of them ending at the image's end.
fixtures::DiscLayout ImageSpec(const char* gameId, std::vector<fixtures::DiscFile> extra = {}) {
  fixtures::DiscLayout spec;
  spec.game_id = gameId;
  spec.files = {{"/a.pak", fixtures::sample_pattern(0x800, 1)},
                {"/empty.bin", {}},
                {"/z/last.pak", fixtures::sample_pattern(0x400, 2)}};
  for (auto& file : extra) spec.files.push_back(std::move(file));
  return spec;
}

// Writes the image into the folder and returns its path, less `cut` bytes at its end. `damaged` writes a zlib block copy of it
// whose last block no longer decodes: the file table is whole, the last file cannot be read (an
// image cut short is refused as soon as it is opened).
std::string WriteImage(const TempFolder& folder, const std::string& name, const fixtures::DiscLayout& spec,
                       bool damaged = false, std::size_t cut = 0) {
  fixtures::Bytes image = fixtures::build_disc(spec).image;
  image.resize(image.size() - cut);
  if (damaged) {
    image = fixtures::write_gcz(image);
    for (std::size_t i = image.size() - 4; i < image.size(); ++i) image[i] ^= 0xFF;
  }
  return folder.write(name, std::string(image.begin(), image.end()));
}

struct Unmount {
  ~Unmount() { CloseDiscImage(); }
};

TEST(DiscMountTest, ChecksInOrder) {
  struct Case {
    const char* name;
    std::optional<fixtures::DiscLayout> image;  // none: no file at the path
    bool damaged;                              // its last block does not decode
    bool mounts;
    const char* log;      // a line the run must log
    const char* message;  // the message's start, "" when mounted
    std::size_t cut = 0;  // bytes cut off the image's end (a plain copy cut short)
  };
  fixtures::DiscLayout noFiles = ImageSpec("HX4E77");
  noFiles.files.clear();
  fixtures::DiscLayout revision1 = ImageSpec("HX4E77");
  revision1.revision = 1;
  const std::vector<fixtures::DiscFile> zk2 = {{"/ZK2/x.pak", fixtures::sample_pattern(0x300, 3)},
                                               {"/vu5zk2_p.dol", fixtures::make_tiny_executable()}};
  const std::vector<fixtures::DiscFile> lastFile = {{"/zz/cut.pak", fixtures::sample_pattern(0x1000, 4)}};
  const Case cases[] = {
      {"good", ImageSpec("HX4E77"), false, true, "zorvani_kavel2_port: disc: Zorvani Kavel 2: Halden USA 1.00 (HX4E77)\n",
       ""},
      {"pal", ImageSpec("HX4P77"), false, true, "Halden PAL (HX4P77), experimental: USA 1.00 code on PAL data\n", ""},
      {"tessary", ImageSpec("UJ7E77", zk2), false, true,
       "Halden Zorvani Kavel Tessary (USA) (UJ7E77), experimental: USA 1.00 code on Tessary data\n", ""},
      {"no files", noFiles, false, true, "disc image is complete (its last 0 files read in ", ""},
      {"wrong id", ImageSpec("HX4E01"), false, false, "zorvani_kavel2_port: unsupported disc; expected",
       "This disc image is not Zorvani Kavel 2: Halden (USA 1.00, PAL or Zorvani Kavel Tessary)."},
      {"revision 1", revision1, false, false, "zorvani_kavel2_port: unsupported disc; expected",
       "This disc image is not Zorvani Kavel 2: Halden (USA 1.00, PAL or Zorvani Kavel Tessary)."},
      {"tessary without", ImageSpec("UJ7P77"), false, false,
       "zorvani_kavel2_port: the Tessary disc has no ZK2 directory or vu5zk2_p.dol\n",
       "This Zorvani Kavel Tessary image has no Halden (ZK2) data."},
      {"damaged end", ImageSpec("HX4E77", lastFile), true, false,
       "zorvani_kavel2_port: disc image is incomplete: /zz/cut.pak can't be read\n",
       "This disc image is incomplete or damaged: part of it (/zz/cut.pak) can't be read.\nIt's probably"},
      {"missing", std::nullopt, false, false, "zorvani_kavel2_port: failed to open disc image: ",
       "This file could not be read as a Orbitrex disc image."},
      {"cut short", ImageSpec("HX4E77", lastFile), false, false,
       "zorvani_kavel2_port: disc image is incomplete: everything after byte ",
       "This disc image is incomplete or damaged: part of it (everything after byte ", 0x200},
      {"not a disc", fixtures::DiscLayout{}, false, false, "zorvani_kavel2_port: failed to open disc image: ",
       "This file could not be read as a Orbitrex disc image.", std::size_t(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder user;
    Unmount unmount;
    std::string image = user.path() + "game.iso";
    if (c.cut == std::size_t(-1)) {
      user.write("game.iso", std::string(0x2000, 'x'));  // a file of the right size that is no image
    } else if (c.image) {
      image = WriteImage(user, "game.iso", *c.image, c.damaged, c.cut);
    }
    Harness h;
    DiscMountRequest request{image, true, false, user.path()};
    bool mounted = false;
    const std::string log = CapturedRun(h, request, &mounted, true);
    EXPECT_EQ(mounted, c.mounts);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    if (c.mounts) {
      EXPECT_NE(log.find("zorvani_kavel2_port: disc mounted: " + image + "\n"), std::string::npos);
      EXPECT_TRUE(h.open);
      EXPECT_EQ(DVDDriveState(), 0);
      EXPECT_EQ(h.hook, &OnDiscReadError);
      EXPECT_EQ(h.checked, image);
      EXPECT_EQ(h.mods, user.path());
      EXPECT_TRUE(h.messages.empty());
    } else {
      ASSERT_EQ(h.messages.size(), 1u);
      EXPECT_EQ(h.messages[0].rfind(c.message, 0), 0u) << h.messages[0];
      EXPECT_FALSE(h.offered[0]);  // explicit: only "Close"
      EXPECT_FALSE(h.open);        // nothing is left open
      EXPECT_EQ(DVDDriveState(), 4);
      EXPECT_EQ(h.closes, c.image && c.cut == 0 ? 1 : 0);  // only an image that opened is closed
      EXPECT_EQ(log.find("disc mounted"), std::string::npos);
    }
  }
}

TEST(DiscMountTest, TessaryDiscServesItsGameFolderAsTheRoot) {
  TempFolder user;
  Unmount unmount;
  const std::string image =
      WriteImage(user, "tessary.iso",
                 ImageSpec("UJ7E77", {{"/ZK2/x.pak", fixtures::sample_pattern(0x300, 3)},
                                      {"/vu5zk2_p.dol", fixtures::make_tiny_executable()}}));
  Harness h;
  DiscMountRequest request{image, true, false, ""};
  bool mounted = false;
  CapturedRun(h, request, &mounted, true);
  ASSERT_TRUE(mounted);
  EXPECT_GT(DVDPathToEntry("/x.pak"), 0);
  EXPECT_EQ(DVDPathToEntry("/ZK2"), -1);
  int32_t length = 0;
  EXPECT_NE(ruvive_dvd_executable_image(&length), nullptr);
  EXPECT_EQ(static_cast<std::size_t>(length), fixtures::make_tiny_executable().size());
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
  TempFolder folder;
  Unmount unmount;
  const std::string oldImage = WriteImage(folder, "old.iso", ImageSpec("HX4E01"));
  const std::string newImage = WriteImage(folder, "new.iso", ImageSpec("HX4E77"));
  Harness h;
  h.remembered = oldImage;
  h.picks = {newImage};
  DiscMountRequest request{oldImage, false, false, ""};
  bool mounted = false;
  const std::string log = CapturedRun(h, request, &mounted, true);
  ASSERT_TRUE(mounted);
  EXPECT_EQ(request.path, newImage);
  EXPECT_TRUE(h.offered[0]);
  EXPECT_EQ(h.remembered, newImage);
  EXPECT_EQ(h.saves, 2);
  EXPECT_NE(log.find("zorvani_kavel2_port: forgot the remembered disc image\n"
                     "zorvani_kavel2_port: asking for the disc image again\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("zorvani_kavel2_port: remembered the disc image\n"), std::string::npos);
}

TEST(DiscMountTest, PickingNothingOrClosingEndsStartUp) {
  TempFolder folder;
  const std::string bad = folder.write("x.iso", "not a disc image");
  for (const bool press : {true, false}) {
    Harness h;
    h.pressPick = press;
    DiscMountRequest request{bad, false, false, ""};
    bool mounted = true;
    CapturedRun(h, request, &mounted, true);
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

  TempFolder images;
  Unmount unmount;
  const std::string a = WriteImage(images, "a.iso", ImageSpec("HX4E77"));
  const std::string b = WriteImage(images, "b.iso", ImageSpec("HX4E77"));
  for (const std::string& named : {a, b, a + " "}) {
    SCOPED_TRACE(named);
    const bool refused = named == a;
    user.write("disc-read-failed", named);
    Harness h;
    DiscMountRequest request{a, true, false, user.path()};
    bool mounted = false;
    const std::string log = CapturedRun(h, request, &mounted, true);
    EXPECT_EQ(mounted, !refused);
    EXPECT_EQ(h.alerts, 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
    if (refused) {
      EXPECT_NE(log.find("refused the disc image: a read of it failed last session"), std::string::npos);
      EXPECT_EQ(h.messages[0].rfind("Part of this disc image couldn't be read last time", 0), 0u);
    }
  }

  // The next start with the same image mounts it; a failing read writes the marker anew.
  Harness h;
  DiscMountRequest request{a, true, false, user.path()};
  bool mounted = false;
  CapturedRun(h, request, &mounted, true);
  ASSERT_TRUE(mounted);
  EXPECT_EQ(h.alerts, 0);
  EXPECT_EQ(MountedDiscImagePath(), a);
  testing::internal::CaptureStderr();
  h.hook();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorvani_kavel2_port: a read of the disc image failed\n");
  EXPECT_EQ(TempFolder::read(marker), a);
}

}  // namespace
