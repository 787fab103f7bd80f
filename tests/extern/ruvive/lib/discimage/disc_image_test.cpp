#include "discimage/disc_image.hpp"
#include "discimage/layout.hpp"
#include "tests/fixtures/disc_image_writer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <thread>

namespace di = ruvive::discimage;
using fixtures::Bytes;

namespace {

Bytes pattern(size_t n, uint8_t seed) { return fixtures::sample_pattern(n, seed); }
fixtures::DiscLayout sample_spec() { return fixtures::sample_disc_spec(); }

struct Opened {
  di::Disc* disc = nullptr;
  di::Partition* part = nullptr;
  ~Opened() {
    if (part) di::free(part);
    if (disc) di::free(disc);
  }
};

int open_image(const Bytes& image, Opened& o, const uint8_t* key = nullptr, int64_t fail_at = -1) {
  auto state = std::make_shared<fixtures::MemoryStreamState>();
  state->bytes = image;
  state->fail_at = fail_at;
  di::OpenOptions options;
  options.partition_key = key;
  options.check_hashes = true;
  int rc = di::open_disc(fixtures::memory_stream(state), options, &o.disc);
  if (rc != di::kOk) return rc;
  return di::open_partition(o.disc, 0, &o.part);
}

// Every file by path, read through the reader.
std::map<std::string, Bytes> read_all(di::Partition* part) {
  struct Ctx {
    di::Partition* part;
    std::vector<std::pair<uint32_t, std::string>> stack;  // end index, path
    std::map<std::string, Bytes> files;
  } ctx{part, {}, {}};
  di::walk_file_table(part, [](uint32_t i, bool dir, const char* name, uint32_t v, void* u) -> uint32_t {
    auto& c = *static_cast<Ctx*>(u);
    while (!c.stack.empty() && c.stack.back().first <= i) c.stack.pop_back();
    std::string path = (c.stack.empty() ? std::string() : c.stack.back().second) + "/" + name;
    if (dir) {
      c.stack.push_back({v, path});
      c.files[path + "/"] = {};
    } else {
      di::Handle* h = nullptr;
      EXPECT_EQ(di::open_file(c.part, i, &h), di::kOk);
      Bytes data(v + 100);
      EXPECT_EQ(di::length(h), int64_t(v));
      EXPECT_EQ(di::read(h, data.data(), data.size()), int64_t(v)) << path;
      EXPECT_EQ(di::read(h, data.data(), 1), 0);  // at the end
      di::free(h);
      data.resize(v);
      c.files[path] = data;
    }
    return i + 1;
  }, &ctx);
  return ctx.files;
}

void expect_same_files(di::Partition* part, const fixtures::DiscLayout& spec, const std::string& label) {
  auto files = read_all(part);
  for (const auto& f : spec.files) {
    auto it = files.find(f.path);
    ASSERT_NE(it, files.end()) << label << " " << f.path;
    EXPECT_EQ(it->second, f.data) << label << " " << f.path;
  }
}

// An image cut short: no read returns success with bytes the file does not hold. When the cut
// reaches stored data (`reaches_data`), the open refuses the image or every read that reaches past
// the stored bytes fails; a cut into alignment padding may still read back whole, and correct.
void expect_cut_image_refused(const Bytes& cut, const Bytes& logical, bool reaches_data, const uint8_t* key = nullptr) {
  Opened o;
  if (open_image(cut, o, key) != di::kOk) {
    EXPECT_FALSE(di::last_error().empty());
    return;
  }
  Bytes whole(di::disc_size(o.disc));
  int64_t n = di::read_at(di::disc_handle(o.disc), 0, whole.data(), whole.size());
  if (n < 0) {
    EXPECT_FALSE(di::last_error().empty());
    return;
  }
  if (reaches_data) EXPECT_LT(uint64_t(n), logical.size()) << "read " << n << " of " << logical.size();
  uint64_t same = std::min<uint64_t>(uint64_t(n), logical.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + int64_t(same), logical.begin()));
}

struct Variant {
  const char* name;
  std::function<Bytes(const fixtures::BuiltDisc&)> make;
  di::Format format;
};

TEST(DiscImage, EveryContainerReadsBackTheSameBytes) {
  auto spec = sample_spec();
  auto built = fixtures::build_disc(spec);
  auto chunked = [&](fixtures::Compression c, bool packed, uint32_t chunk) {
    return [=, &built](const fixtures::BuiltDisc&) {
      fixtures::ChunkedOptions o;
      o.compression = c;
      o.packed = packed;
      o.chunk_size = chunk;
      o.junk = &built.junk;
      return fixtures::write_chunked(built.image, o);
    };
  };
  using C = fixtures::Compression;
  std::vector<Variant> variants = {
      {"plain", [](auto& b) { return b.image; }, di::Format::Iso},
      {"without junk", [](auto& b) { Bytes i = b.image; std::memcpy(&i[0x200], "NKIT", 4); return i; }, di::Format::NKitIso},
      {"block map", [](auto& b) { return fixtures::write_ciso(b.image); }, di::Format::Ciso},
      {"zlib blocks", [](auto& b) { return fixtures::write_gcz(b.image); }, di::Format::Gcz},
      {"partition table", [](auto& b) { return fixtures::write_wbfs(b.image); }, di::Format::Wbfs},
      {"chunked none", chunked(C::None, false, 0x8000), di::Format::Wia},
      {"chunked purge", chunked(C::Purge, false, 0x10000), di::Format::Wia},
      {"chunked bzip2", chunked(C::Bzip2, false, 0x20000), di::Format::Wia},
      {"chunked lzma", chunked(C::Lzma, false, 0x20000), di::Format::Wia},
      {"chunked lzma2", chunked(C::Lzma2, false, 0x20000), di::Format::Wia},
      {"chunked zstd", chunked(C::Zstd, false, 0x200000), di::Format::Wia},
      {"packed none", chunked(C::None, true, 0x8000), di::Format::Rvz},
      {"packed bzip2", chunked(C::Bzip2, true, 0x20000), di::Format::Rvz},
      {"packed lzma", chunked(C::Lzma, true, 0x20000), di::Format::Rvz},
      {"packed lzma2", chunked(C::Lzma2, true, 0x20000), di::Format::Rvz},
      {"packed zstd", chunked(C::Zstd, true, 0x20000), di::Format::Rvz},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    Bytes image = v.make(built);
    Opened o;
    ASSERT_EQ(open_image(image, o), di::kOk) << di::last_error();
    EXPECT_EQ(di::disc_format(o.disc), v.format);
    expect_same_files(o.part, spec, v.name);
    // The whole logical image, junk included, reads back as built.
    Bytes whole(built.image.size());
    ASSERT_EQ(di::read_at(di::disc_handle(o.disc), 0, whole.data(), whole.size()), int64_t(whole.size())) << di::last_error();
    Bytes expect = built.image;
    if (v.format == di::Format::NKitIso) std::memcpy(&expect[0x200], "NKIT", 4);
    EXPECT_TRUE(whole == expect);
    uint8_t header[1024];
    ASSERT_EQ(di::read_disc_header(o.disc, header), di::kOk);
    EXPECT_EQ(std::memcmp(header, "HX4E77", 6), 0);
    di::PartitionMeta meta;
    ASSERT_EQ(di::partition_meta(o.part, &meta), di::kOk);
    EXPECT_EQ(Bytes(meta.dol, meta.dol + meta.dol_size), fixtures::make_tiny_executable());
    EXPECT_FALSE(di::offsets_in_four_byte_units(o.part));
    // Cut one byte short, 16 bytes short (past any alignment padding), and for the block map one
    // byte into its last stored block.
    expect_cut_image_refused(Bytes(image.begin(), image.end() - 1), expect, false);
    expect_cut_image_refused(Bytes(image.begin(), image.end() - 16), expect, true);
    if (v.format == di::Format::Ciso) expect_cut_image_refused(Bytes(image.begin(), image.end() - 0x8000 + 1), expect, true);
  }
}

// The LZMA properties come from the image: a dictionary no writer uses is refused at open instead
// of being reserved; one larger than a chunk (up to 64 MiB) still decodes, within a chunk's memory.
TEST(DiscImage, LzmaDictionaryStatedInTheImageIsBounded) {
  auto spec = sample_spec();
  auto built = fixtures::build_disc(spec);
  struct Case { const char* name; uint32_t dictionary; bool opens; } cases[] = {
      {"used size", 0, true},
      {"larger than a chunk", 64u << 20, true},
      {"just above the limit", (64u << 20) + 1, false},
      {"almost 4 GiB", 0xFFFFF000u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ChunkedOptions o;
    o.compression = fixtures::Compression::Lzma;
    o.packed = true;
    o.junk = &built.junk;
    o.stated_lzma_dictionary = c.dictionary;
    Opened op;
    int rc = open_image(fixtures::write_chunked(built.image, o), op);
    if (c.opens) {
      ASSERT_EQ(rc, di::kOk) << di::last_error();
      expect_same_files(op.part, spec, c.name);
    } else {
      EXPECT_LT(rc, 0);
      EXPECT_NE(di::last_error().find("dictionary of " + std::to_string(c.dictionary)), std::string::npos)
          << di::last_error();
    }
  }
}

TEST(DiscImage, PartitionedImagesReadTheirDataPartition) {
  auto spec = sample_spec();
  spec.game_id = "HX4E77";
  auto inner = fixtures::build_disc(spec, true);
  fixtures::DiscLayout outer;
  outer.game_id = "UJ7E77";
  const uint8_t* key = fixtures::test_partition_key();
  Bytes iso = fixtures::build_partitioned(outer, inner.image, key);
  fixtures::ChunkedOptions wia;
  wia.partition_key = key;
  wia.compression = fixtures::Compression::Zstd;
  fixtures::ChunkedOptions rvz = wia;
  rvz.packed = true;
  rvz.compression = fixtures::Compression::Lzma2;
  rvz.chunk_size = 0x8000;
  struct Case { const char* name; Bytes image; bool needs_key; } cases[] = {
      {"plain", iso, true},
      {"partition table", fixtures::write_wbfs(iso), true},
      {"chunked", fixtures::write_chunked(iso, wia), false},
      {"packed", fixtures::write_chunked(iso, rvz), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Opened o;
      ASSERT_EQ(open_image(c.image, o, key), di::kOk) << di::last_error();
      expect_same_files(o.part, spec, c.name);
      EXPECT_TRUE(di::offsets_in_four_byte_units(o.part));
      uint8_t header[1024];
      ASSERT_EQ(di::read_disc_header(o.disc, header), di::kOk);
      EXPECT_EQ(std::memcmp(header, "UJ7E77", 6), 0);
      di::PartitionMeta meta;
      di::partition_meta(o.part, &meta);
      EXPECT_EQ(std::memcmp(meta.header, "HX4E77", 6), 0);
      EXPECT_EQ(meta.encrypted, c.needs_key ? 1 : 0);
    }
    expect_cut_image_refused(Bytes(c.image.begin(), c.image.end() - 1), iso, false, key);
    expect_cut_image_refused(Bytes(c.image.begin(), c.image.end() - 16), iso, true, key);
    Opened without;
    int rc = open_image(c.image, without, nullptr);
    if (c.needs_key) {
      EXPECT_EQ(rc, di::kErrKey);
      EXPECT_NE(di::last_error().find("partition key"), std::string::npos) << di::last_error();
    } else {
      EXPECT_EQ(rc, di::kOk);
    }
  }
  // A wrong key is named as such, not as a corrupt image.
  uint8_t wrong[16] = {1};
  Opened o;
  EXPECT_EQ(open_image(iso, o, wrong), di::kErrKey);
}

// The writers and the reader share code; these bytes are assembled by hand from the formats'
// definitions so that both cannot drift together.
TEST(DiscImage, HandAssembledHeadersMatchTheWriters) {
  auto spec = sample_spec();
  auto built = fixtures::build_disc(spec);
  const Bytes& iso = built.image;
  // Disc header: game code, maker, disc number, revision, signature at 0x1C.
  EXPECT_EQ(Bytes(iso.begin(), iso.begin() + 8), (Bytes{'H', 'X', '4', 'E', '7', '7', 0, 0}));
  EXPECT_EQ(Bytes(iso.begin() + 0x1C, iso.begin() + 0x20), (Bytes{0xC2, 0x33, 0x9F, 0x3D}));
  // File table root: folder flag, name 0, parent 0, entry count.
  uint32_t fst = di::be32(&iso[0x424]);
  EXPECT_EQ(Bytes(iso.begin() + fst, iso.begin() + fst + 8), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));

  Bytes ciso = fixtures::write_ciso(iso, 0x8000);
  EXPECT_EQ(Bytes(ciso.begin(), ciso.begin() + 9), (Bytes{'C', 'I', 'S', 'O', 0x00, 0x80, 0x00, 0x00, 1}));
  Bytes gcz = fixtures::write_gcz(iso, 0x4000);
  EXPECT_EQ(Bytes(gcz.begin(), gcz.begin() + 4), (Bytes{0x01, 0xC0, 0x0B, 0xB1}));
  EXPECT_EQ(Bytes(gcz.begin() + 24, gcz.begin() + 28), (Bytes{0x00, 0x40, 0x00, 0x00}));  // block size, LE
  Bytes wbfs = fixtures::write_wbfs(iso, 15);
  EXPECT_EQ(Bytes(wbfs.begin(), wbfs.begin() + 4), (Bytes{'W', 'B', 'F', 'S'}));
  EXPECT_EQ(wbfs[8], 9);
  EXPECT_EQ(wbfs[9], 15);
  EXPECT_EQ(Bytes(wbfs.begin() + 512, wbfs.begin() + 518), (Bytes{'H', 'X', '4', 'E', '7', '7'}));
  fixtures::ChunkedOptions o;
  o.compression = fixtures::Compression::Zstd;
  o.chunk_size = 0x200000;
  Bytes wia = fixtures::write_chunked(iso, o);
  EXPECT_EQ(Bytes(wia.begin(), wia.begin() + 16),
            (Bytes{'W', 'I', 'A', 0x01, 0x01, 0, 0, 0, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDC}));
  // Second header: disc kind 1, compression 5, level, chunk size 2 MiB, then the disc header.
  EXPECT_EQ(Bytes(wia.begin() + 0x48, wia.begin() + 0x54), (Bytes{0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 5}));
  EXPECT_EQ(Bytes(wia.begin() + 0x54, wia.begin() + 0x58), (Bytes{0x00, 0x20, 0x00, 0x00}));
  EXPECT_EQ(Bytes(wia.begin() + 0x58, wia.begin() + 0x5E), (Bytes{'H', 'X', '4', 'E', '7', '7'}));
  o.packed = true;
  Bytes rvz = fixtures::write_chunked(iso, o);
  EXPECT_EQ(Bytes(rvz.begin(), rvz.begin() + 12), (Bytes{'R', 'V', 'Z', 0x01, 0x01, 0, 0, 0, 0x00, 0x03, 0x00, 0x00}));
}

// A hand-built block-map image with one stored block and one absent block.
TEST(DiscImage, ReadsAHandBuiltBlockMapImage) {
  auto built = fixtures::build_disc(sample_spec());
  Bytes image(0x8000, 0);
  std::memcpy(image.data(), "CISO", 4);
  image[5] = 0x80;  // block size 0x8000, little-endian
  image[8] = 1;     // block 0 stored
  image[9] = 0;     // block 1 absent
  image[10] = 1;    // block 2 stored
  image.insert(image.end(), built.image.begin(), built.image.begin() + 0x8000);
  Bytes third(0x8000, 0xAB);
  image.insert(image.end(), third.begin(), third.end());
  auto state = std::make_shared<fixtures::MemoryStreamState>();
  state->bytes = image;
  di::Disc* disc = nullptr;
  ASSERT_EQ(di::open_disc(fixtures::memory_stream(state), {}, &disc), di::kOk) << di::last_error();
  EXPECT_EQ(di::disc_size(disc), 0x18000u);
  uint8_t b[3];
  di::read_at(di::disc_handle(disc), 0x7FFF, b, 3);
  EXPECT_EQ(b[0], built.image[0x7FFF]);
  EXPECT_EQ(b[1], 0);
  di::read_at(di::disc_handle(disc), 0x10000, b, 1);
  EXPECT_EQ(b[0], 0xAB);
  di::free(disc);
  EXPECT_TRUE(state->closed);
}

TEST(DiscImage, CorruptImagesAreRefusedWithAReason) {
  auto spec = sample_spec();
  Bytes iso = fixtures::build_disc(spec).image;
  uint32_t fst = di::be32(&iso[0x424]);
  auto with = [&](std::function<void(Bytes&)> edit) {
    Bytes b = iso;
    edit(b);
    return b;
  };
  struct Case { const char* name; Bytes image; const char* reason; } cases[] = {
      {"no signature", Bytes(0x1000, 0x11), "no known signature"},
      {"tiny file", Bytes{1, 2}, "too small"},
      {"file table past the end", with([](Bytes& b) { di::put_be32(&b[0x424], 0x7FFFFF00); }), "file table"},
      {"huge file table", with([](Bytes& b) { di::put_be32(&b[0x428], 0xFFFFFFF0); }), "file table"},
      {"huge root count", with([&](Bytes& b) { di::put_be32(&b[fst + 8], 0x00FFFFFF); }), "root counts"},
      {"name past the string table", with([&](Bytes& b) { di::put_be32(&b[fst + 12], 0x00FFFFF0); }), "string table"},
      {"folder end past the table", with([&](Bytes& b) {
         for (uint32_t i = 1;; ++i)
           if (b[fst + i * 12]) { di::put_be32(&b[fst + i * 12 + 8], 0x7FFFFFFF); break; }
       }), "ends at entry"},
      {"file past the end", with([&](Bytes& b) {
         for (uint32_t i = 1;; ++i)
           if (!b[fst + i * 12]) { di::put_be32(&b[fst + i * 12 + 8], 0x7FFFFFFF); break; }
       }), "past the end of the data"},
      {"executable section out of bounds", with([](Bytes& b) {
         uint32_t dol = di::be32(&b[0x420]);
         di::put_be32(&b[dol + 0x90], 0xFFFFFF00);
       }), "section 0"},
      {"executable past the end", with([](Bytes& b) { di::put_be32(&b[0x420], 0xFFFFFFF0); }), "executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o;
    EXPECT_LT(open_image(c.image, o), 0);
    EXPECT_NE(di::last_error().find(c.reason), std::string::npos) << di::last_error();
  }
}

TEST(DiscImage, CorruptContainersAreRefusedOrFailTheirRead) {
  auto spec = sample_spec();
  Bytes iso = fixtures::build_disc(spec).image;
  // A zlib block with damaged bytes: the image opens, the read of that block fails.
  Bytes gcz = fixtures::write_gcz(iso, 0x4000);
  uint32_t blocks = di::le32(&gcz[28]);
  size_t data = 32 + size_t(blocks) * 12;
  uint32_t bad = 1;
  while (di::le64(&gcz[32 + bad * 8]) >> 63) ++bad;  // a block stored compressed
  uint64_t at = di::le64(&gcz[32 + bad * 8]);
  for (int i = 2; i < 40; ++i) gcz[data + at + size_t(i)] ^= 0x5A;
  {
    auto state = std::make_shared<fixtures::MemoryStreamState>();
    state->bytes = gcz;
    di::Disc* disc = nullptr;
    di::OpenOptions opt;
    ASSERT_EQ(di::open_disc(fixtures::memory_stream(state), opt, &disc), di::kOk);
    uint8_t buf[16];
    EXPECT_EQ(di::read_at(di::disc_handle(disc), uint64_t(bad) * 0x4000, buf, 16), -1);
    EXPECT_NE(di::last_error().find("block " + std::to_string(bad)), std::string::npos) << di::last_error();
    EXPECT_EQ(di::read_at(di::disc_handle(disc), bad == 0 ? 0x4000 : 0, buf, 16), 16);  // other blocks still read
    di::free(disc);
  }
  struct Case { const char* name; Bytes image; const char* reason; };
  std::vector<Case> cases;
  Bytes g = fixtures::write_gcz(iso, 0x4000);
  di::put_le32(&g[28], 0x7FFFFFFF);
  cases.push_back({"zlib block count", g, "block count"});
  g = fixtures::write_gcz(iso, 0x4000);
  di::put_le32(&g[24], 3);
  cases.push_back({"zlib block size", g, "block size"});
  g = fixtures::write_gcz(iso, 0x4000);
  di::put_le64(&g[32 + 16], 0x7FFFFFFF);
  cases.push_back({"zlib block position", g, "block 1"});
  Bytes c = fixtures::write_ciso(iso);
  c[8 + 3] = 7;
  cases.push_back({"block map value", c, "map entry 3"});
  c = fixtures::write_ciso(iso);
  c.resize(0x8000 + 0x10);
  cases.push_back({"block map cut", c, "do not fit"});
  Bytes w = fixtures::write_wbfs(iso);
  di::put_be16(&w[512 + 0x100 + 2], 0xFFF0);
  cases.push_back({"sector past the end", w, "past the end"});
  fixtures::ChunkedOptions o;
  o.compression = fixtures::Compression::Zstd;
  Bytes ch = fixtures::write_chunked(iso, o);
  ch[0x48 + 0x20] ^= 1;  // inside the second header: its hash no longer matches
  cases.push_back({"chunked header hash", ch, "fails its hash"});
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Opened op;
    EXPECT_LT(open_image(k.image, op), 0);
    EXPECT_NE(di::last_error().find(k.reason), std::string::npos) << di::last_error();
  }
  // A chunked group whose data are damaged fails the read that needs it, naming the group.
  ch = fixtures::write_chunked(iso, o);
  uint64_t group_table = di::be64(&ch[0x48 + 0xC8]);
  (void)group_table;
  for (size_t i = ch.size() - 64; i < ch.size(); ++i) ch[i] ^= 0xFF;  // the last group's tail
  Opened op;
  int rc = open_image(ch, op);
  if (rc == di::kOk) {
    Bytes whole(di::disc_size(op.disc));
    EXPECT_EQ(di::read_at(di::disc_handle(op.disc), 0, whole.data(), whole.size()), -1);
  }
  EXPECT_NE(di::last_error().find("group"), std::string::npos) << di::last_error();
}

TEST(DiscImage, AStreamFailureAtAChosenOffsetFailsOnlyThatRead) {
  auto spec = sample_spec();
  auto built = fixtures::build_disc(spec);
  auto [offset, size] = built.placement["/Dir/Sub/deep.dat"];
  Opened o;
  ASSERT_EQ(open_image(built.image, o, nullptr, int64_t(offset + 100)), di::kOk);
  auto files = std::map<std::string, int64_t>{};
  struct Ctx { di::Partition* p; int failed = 0; int ok = 0; } ctx{o.part};
  di::walk_file_table(o.part, [](uint32_t i, bool dir, const char*, uint32_t v, void* u) -> uint32_t {
    auto& c = *static_cast<Ctx*>(u);
    if (dir) return i + 1;
    di::Handle* h = nullptr;
    di::open_file(c.p, i, &h);
    Bytes b(v + 1);
    int64_t n = di::read(h, b.data(), v);
    (n < 0 ? c.failed : c.ok)++;
    di::free(h);
    return i + 1;
  }, &ctx);
  EXPECT_EQ(ctx.failed, 1);
  EXPECT_EQ(ctx.ok, 4);
  EXPECT_NE(di::last_error().find("reading the image failed"), std::string::npos);
}

TEST(DiscImage, ConcurrentReadersSeeTheirOwnPositions) {
  auto spec = sample_spec();
  auto built = fixtures::build_disc(spec);
  fixtures::ChunkedOptions o;
  o.packed = true;
  o.junk = &built.junk;
  o.chunk_size = 0x8000;
  Bytes rvz = fixtures::write_chunked(built.image, o);
  auto state = std::make_shared<fixtures::MemoryStreamState>();
  state->bytes = rvz;
  di::OpenOptions opt;
  opt.cache_bytes = 0x10000;  // small, so that threads keep decoding
  di::Disc* disc = nullptr;
  ASSERT_EQ(di::open_disc(fixtures::memory_stream(state), opt, &disc), di::kOk);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Bytes buf(777);
      for (int k = 0; k < 300; ++k) {
        uint64_t off = (uint64_t(k) * 7919 + uint64_t(t) * 104729) % (built.image.size() - buf.size());
        if (di::read_at(di::disc_handle(disc), off, buf.data(), buf.size()) != int64_t(buf.size()) ||
            std::memcmp(buf.data(), &built.image[off], buf.size()) != 0)
          ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
  di::free(disc);
}

}  // namespace

namespace {

// Each thread keeps the group it read last; two images read in turn on one thread, and an image
// opened where a closed one was, must each still read their own bytes.
TEST(DiscImage, SmallSequentialReadsOfTwoChunkedImagesInTurn) {
  auto spec_a = sample_spec();
  auto spec_b = sample_spec();
  for (auto& f : spec_b.files) f.data = pattern(f.data.size(), 0x5A);
  auto built_a = fixtures::build_disc(spec_a);
  auto built_b = fixtures::build_disc(spec_b);
  auto rvz = [](const fixtures::BuiltDisc& b) {
    fixtures::ChunkedOptions o;
    o.compression = fixtures::Compression::Zstd;
    o.packed = true;
    o.chunk_size = 0x20000;
    o.junk = &b.junk;
    return fixtures::write_chunked(b.image, o);
  };
  const Bytes image_a = rvz(built_a), image_b = rvz(built_b);
  ASSERT_NE(built_a.image, built_b.image);
  for (int round = 0; round < 2; ++round) {
    Opened a, b;
    ASSERT_EQ(open_image(image_a, a), di::kOk) << di::last_error();
    ASSERT_EQ(open_image(image_b, b), di::kOk) << di::last_error();
    const size_t size = std::min(built_a.image.size(), built_b.image.size());
    Bytes got_a(size), got_b(size);
    for (size_t at = 0; at < size; at += 4096) {
      const size_t n = std::min<size_t>(4096, size - at);
      ASSERT_EQ(di::read_at(di::disc_handle(a.disc), at, got_a.data() + at, n), int64_t(n));
      ASSERT_EQ(di::read_at(di::disc_handle(b.disc), at, got_b.data() + at, n), int64_t(n));
    }
    EXPECT_TRUE(std::equal(got_a.begin(), got_a.end(), built_a.image.begin()));
    EXPECT_TRUE(std::equal(got_b.begin(), got_b.end(), built_b.image.begin()));
  }
}

}  // namespace
