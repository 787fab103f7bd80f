// Writes the fuzzers' starting inputs from the shared fixture writers:
//   make_fuzz_seeds <repository>/tests/fuzz/seeds
// disc_image/: one small image in every container and compression kind; thp/: video components
// of a few sizes and qualities, and audio components in both layouts; card_image/: the smallest
// raw card with two saves and a save file of the GCI folder (each behind the fuzz target's
// control byte where it has one); gx_display_list/: game display lists of register loads and
// draws, padded as stored; save_slot/: a card slot of each release layout and the compilation's
// file data (behind the layout byte); compilation_save/: a "save.bin" with a used entry; movie/:
// small THP files with and without audio.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/card_image.hpp"
#include "tests/fixtures/compilation_save_writer.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/gci_builder.hpp"
#include "tests/fixtures/gx_stream.hpp"
#include "tests/fixtures/save_data_writer.hpp"
#include "tests/fixtures/thp_adpcm.hpp"
#include "tests/fixtures/thp_jpeg.hpp"
#include "tests/fixtures/thp_writer.hpp"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

bool put(const fs::path& path, const Bytes& bytes) {
  if (fixtures::write_file(path.string(), bytes)) return true;
  std::fprintf(stderr, "make_fuzz_seeds: could not write %s\n", path.string().c_str());
  return false;
}

Bytes with_control(uint8_t control, const std::vector<uint8_t>& component) {
  Bytes out(component.size() + 1);
  out[0] = control;
  std::copy(component.begin(), component.end(), out.begin() + 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <seed folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  fs::create_directories(root / "disc_image");
  fs::create_directories(root / "thp");
  fs::create_directories(root / "card_image");
  fs::create_directories(root / "gx_display_list");
  fs::create_directories(root / "save_slot");
  fs::create_directories(root / "compilation_save");
  bool ok = true;

  // A disc of two small files: the smallest image that still has a file table to walk.
  fixtures::DiscLayout layout;
  layout.files = {{"/a.bin", fixtures::sample_pattern(3000, 1)}, {"/sub/b.bin", fixtures::sample_pattern(40, 2)}};
  layout.fill_junk = false;
  const fixtures::BuiltDisc disc = fixtures::build_disc(layout);
  ok &= put(root / "disc_image" / "plain.iso", disc.image);
  ok &= put(root / "disc_image" / "block_map.bin", fixtures::write_ciso(disc.image));
  ok &= put(root / "disc_image" / "zlib_blocks.bin", fixtures::write_gcz(disc.image));
  ok &= put(root / "disc_image" / "partition_table.bin", fixtures::write_wbfs(disc.image));
  using C = fixtures::Compression;
  const std::pair<C, const char*> kinds[] = {{C::None, "none"},   {C::Purge, "purge"}, {C::Bzip2, "bzip2"},
                                             {C::Lzma, "lzma"},   {C::Lzma2, "lzma2"}, {C::Zstd, "zstd"}};
  for (bool packed : {false, true}) {
    for (const auto& [kind, name] : kinds) {
      if (packed && kind == C::Purge) continue;  // the packed variant has no purge kind
      fixtures::ChunkedOptions options;
      options.packed = packed;
      options.compression = kind;
      options.chunk_size = 0x8000;
      ok &= put(root / "disc_image" / (std::string(packed ? "packed_" : "chunked_") + name + ".bin"),
                fixtures::write_chunked(disc.image, options));
    }
  }

  // Video: control byte with bit 0 clear and the size limit 64 x 64 (n = 3).
  const std::pair<uint32_t, uint32_t> sizes[] = {{16, 16}, {24, 8}, {33, 17}};
  for (const auto& [w, h] : sizes) {
    for (int quality : {50, 95}) {
      const auto picture = fixtures::thp_test_picture(w, h, w + h);
      ok &= put(root / "thp" / ("video_" + std::to_string(w) + "x" + std::to_string(h) + "_q" +
                                std::to_string(quality) + ".bin"),
                with_control(3 << 2, fixtures::encode_thp_video(picture, quality, quality == 50 ? 2 : 0)));
    }
  }
  // Audio: two channels, interleaved (control 1) and planar (control 3).
  std::vector<int16_t> pcm(56);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((int(i) * 997) % 20000 - 10000);
  const fixtures::ThpAudioChannel left = fixtures::adpcm_encode(pcm, fixtures::adpcm_default_coefs());
  const std::vector<uint8_t> audio = fixtures::build_thp_audio(uint32_t(pcm.size()), left, &left);
  ok &= put(root / "thp" / "audio_interleaved.bin", with_control(1, audio));
  ok &= put(root / "thp" / "audio_planar.bin", with_control(3, audio));

  // Cards: the raw image with a file created and written after the reads (control 1).
  fixtures::CardImageBuilder card(4);
  fixtures::CardImageFile one;
  one.name = "first save";
  one.data = fixtures::gci_pattern(8192, 3);
  card.add_file(one);
  fixtures::CardImageFile two = one;
  two.name = "second save";
  two.data = fixtures::gci_pattern(2 * 8192, 4);
  card.add_file(two);
  const std::vector<uint8_t> image = card.build();
  ok &= put(root / "card_image" / "raw_card.bin", with_control(1, image));
  fixtures::GciFile save;
  save.blocks = 2;
  save.data = fixtures::gci_pattern(2 * 8192, 5);
  ok &= put(root / "card_image" / "gci_save.bin", with_control(0, fixtures::build_gci(save)));

  // Display lists: a triangle of float positions under a loaded matrix, and a quad of byte
  // positions with a colour, both after the vertex format set-up a model's list starts with.
  std::vector<uint8_t> triangle;
  for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
    fixtures::GxStream one;
    one.f32(v);
    triangle.insert(triangle.end(), one.b.begin(), one.b.end());
  }
  fixtures::GxStream floats;
  floats.cp(0x50, 1u << 9).cp(0x70, 1 | 4 << 1)  // direct XYZ positions, f32
      .xff(0x0000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5})
      .bp(0x22, 0x000306)
      .draw(0x90, 0, 3, triangle)
      .pad32();
  ok &= put(root / "gx_display_list" / "float_triangle.bin", floats);
  fixtures::GxStream bytes;
  bytes.cp(0x50, 1u << 9 | 1u << 13).cp(0x70, 1 | 5u << 14)  // direct XYZ u8 positions, RGBA8 colour
      .bp(0x40, 0x000017)
      .load_indexed(0x20, 0, 0, 12)
      .draw(0x80, 0, 4, std::vector<uint8_t>(4 * 7, 0x10))
      .pad32();
  ok &= put(root / "gx_display_list" / "byte_quad.bin", bytes);

  // Save slots: the layout byte (0 USA, 1 PAL, 2 compilation), then a card slot of that layout;
  // and the compilation's file data, whose part B holds the slot in its file variant.
  const std::pair<const fixtures::SaveLayoutCounts*, const char*> layouts[] = {
      {&fixtures::usa_counts(), "usa"}, {&fixtures::pal_counts(), "pal"}, {&fixtures::compilation_counts(), "compilation"}};
  for (uint8_t k = 0; k < 3; ++k) {
    const fixtures::SaveSlot slot = fixtures::make_save_slot(*layouts[k].first, k + 1u);
    ok &= put(root / "save_slot" / (std::string(layouts[k].second) + "_card_slot.bin"),
              with_control(k, fixtures::write_save_slot(slot)));
  }
  fixtures::SaveSlot file_slot = fixtures::make_save_slot(fixtures::compilation_counts(), 11);
  file_slot.flags[1] = 0;  // the file variant carries no second flag
  const std::vector<uint8_t> file_data = fixtures::write_compilation_file_data(
      file_slot, 0xFE44ECC0, 0x0123456, std::vector<uint8_t>(fixtures::compilation_counts().system_flags, 1));
  ok &= put(root / "save_slot" / "compilation_file_data.bin", with_control(2, file_data));

  // "save.bin": entry 1 used and selected, holding the file data above.
  fixtures::CompilationSaveDesc save_bin;
  save_bin.selected = 1;
  fixtures::CompilationEntryDesc& entry = save_bin.entries[1];
  entry.exists = entry.used = entry.valid_header = true;
  entry.kind = 4;
  entry.item_percentage = 40;
  entry.play_time = 3600;
  entry.energy_tanks = 3;
  entry.world_id = 0x42B935E4;
  entry.data = file_data;
  ok &= put(root / "compilation_save" / "one_entry.bin", fixtures::build_compilation_save(save_bin));

  // Movies: small THP files with and without audio.
  fs::create_directories(root / "movie");
  ok &= put(root / "movie" / "video_16x16_3.thp", fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, 3)));
  ok &= put(root / "movie" / "audio_24x16_2.thp",
            fixtures::build_thp_movie(fixtures::thp_test_movie(24, 16, 2, 29.97f, 200)));
  return ok ? 0 : 1;
}
