// Writes a small disc image from a folder tree, for tests and for trying the game program
// without the user's own disc.
//
//   make_fixture_disc <folder> <manifest> <output image>
//
// Every file under <folder> becomes a disc file at the same path (empty folders stay as
// folders); the manifest is skipped when it lies inside the folder. The manifest is plain text,
// one "key value" per line, "#" starts a comment; every key is optional:
//
//   game_id HX4E77           six characters: game code and maker code
//   disc_number 0
//   revision 0
//   title fixture disc
//   executable sys/main.dol  a file of the folder used as the executable image instead of a tiny one
//   last_file_at_end 1       0 leaves junk after the last file
//   partitioned UJ7E77       wrap the tree as the data partition of a partitioned disc with this id
//   partition_key <32 hex>   the key that encrypts the partition (default: the tests' made-up key)
//   format iso               iso, nkit, ciso, gcz, wbfs, wia or rvz
//   compression zstd         for wia and rvz: none, purge (wia only), bzip2, lzma, lzma2, zstd
//   chunk_size 131072        for wia and rvz: a multiple of 32768
//   pak Worlds/A.pak <resource>...   a resource pak at that disc path (replacing a folder file
//                            there); each resource is TYPE:id[:z][@name]=<source>, ":z" storing it
//                            compressed and "@name" naming it in the pak's name table. Sources:
//                            fill:<size> (patterned bytes), strings:<a>|<b> (a string list),
//                            strg:[<name>/]<text>|... (an English string table, names optional),
//                            tags:<TYPE>:<id>,... (a dependency group), file:<path in the folder>.

#include "tests/fixtures/fixture_disc.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <folder> <manifest> <output image>\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(argv[2], ec)) {
    std::fprintf(stderr, "make_fixture_disc: no manifest at %s\n", argv[2]);
    return 1;
  }
  fixtures::Bytes manifest = fixtures::read_file(argv[2]);
  std::string error;
  fixtures::Bytes image = fixtures::build_fixture_disc(argv[1], std::string(manifest.begin(), manifest.end()), &error, argv[2]);
  if (image.empty()) {
    std::fprintf(stderr, "make_fixture_disc: %s\n", error.c_str());
    return 1;
  }
  if (!fixtures::write_file(argv[3], image)) {
    std::fprintf(stderr, "make_fixture_disc: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("make_fixture_disc: wrote %s (%zu bytes)\n", argv[3], image.size());
  return 0;
}
