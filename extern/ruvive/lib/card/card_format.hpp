#pragma once

// Memory-card block formats: the header block, the directory and the block-allocation table
// (BAT), their checksums and update counters, block allocation, directory look-ups, the card
// time base and the status record derived from a directory entry.
//
// On disk every multi-byte field is big-endian. In memory the directory and the BAT are native
// structures; the header is kept as its on-disk bytes with accessors.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ruvive::card {

constexpr uint32_t kBlockSize = 8192;
constexpr int kDirEntryCount = 127;
constexpr uint16_t kFirstDataBlock = 5;
constexpr uint16_t kBatMapWords = 4096;
constexpr uint16_t kNoBlock = 0xFFFF;
constexpr uint16_t kFormatSizeMbit = 128;

// Result codes shared by the back ends and the card API.
enum : int32_t {
  kCardResultReady = 0,
  kCardResultNoCard = -3,
  kCardResultNoFile = -4,
  kCardResultIoError = -5,
  kCardResultBroken = -6,
  kCardResultExists = -7,
  kCardResultNoEntry = -8,
  kCardResultInsufficientSpace = -9,
  kCardResultLimit = -11,
  kCardResultNameTooLong = -12,
  kCardResultFatal = -128,
};

// Raw image offsets of the system blocks.
constexpr uint32_t kHeaderOffset = 0x0000;
constexpr uint32_t kDirOffset[2] = {0x2000, 0x4000};
constexpr uint32_t kBatOffset[2] = {0x6000, 0x8000};

// True for the card sizes a header may carry: 4, 8, 16, 32, 64 and 128 Mbit.
bool card_size_valid(uint32_t size_mbit);

struct CardDirEntry {
  char game_code[4];
  char maker_code[2];
  uint8_t unused;
  uint8_t banner_flags;
  char file_name[32];
  uint32_t modified_time;
  uint32_t icon_address;
  uint16_t icon_formats;
  uint16_t icon_speed;
  uint8_t permissions;
  uint8_t copy_counter;
  uint16_t first_block;
  uint16_t block_count;
  uint16_t reserved;
  uint32_t comment_address;
};
constexpr size_t kDirEntrySize = 64;

void entry_from_bytes(const uint8_t* bytes, CardDirEntry& out);
void entry_to_bytes(const CardDirEntry& entry, uint8_t* out);
// Free entries have 0xFF as the first byte of the game code.
inline bool entry_in_use(const CardDirEntry& e) { return uint8_t(e.game_code[0]) != 0xFF; }
// The stricter test used by reading, writing and status changes: all four game-code bytes 0xFF.
bool entry_game_code_unset(const CardDirEntry& e);

struct CardDirectory {
  CardDirEntry entries[kDirEntryCount];
  uint8_t reserved[58];
  uint16_t update_counter;
  uint16_t checksum;
  uint16_t inverse_checksum;
};

struct CardBat {
  // Word 0 checksum, 1 inverse checksum, 2 update counter, 3 free blocks, 4 last allocated
  // block; word b (b >= 5) is the map entry of block b.
  uint16_t words[kBatMapWords];

  uint16_t& checksum() { return words[0]; }
  uint16_t& inverse_checksum() { return words[1]; }
  uint16_t& update_counter() { return words[2]; }
  uint16_t& free_blocks() { return words[3]; }
  uint16_t& last_allocated() { return words[4]; }
  uint16_t update_counter() const { return words[2]; }
  uint16_t free_blocks() const { return words[3]; }
  uint16_t map(uint32_t block) const { return block < kBatMapWords ? words[block] : 0xFFFF; }
};

using CardBlock = std::array<uint8_t, kBlockSize>;

// Checksum over `words` big-endian 16-bit words. A result of 0xFFFF is stored as 0.
void card_checksum(const uint8_t* bytes, size_t words, uint16_t& sum, uint16_t& inverse);

void dir_to_bytes(const CardDirectory& dir, uint8_t* out);
void dir_from_bytes(const uint8_t* bytes, CardDirectory& out);
void dir_compute_checksums(CardDirectory& dir);
bool dir_valid(const CardDirectory& dir);
void dir_init(CardDirectory& dir);

void bat_to_bytes(const CardBat& bat, uint8_t* out);
void bat_from_bytes(const uint8_t* bytes, CardBat& out);
void bat_compute_checksums(CardBat& bat);
bool bat_valid(const CardBat& bat);
void bat_init(CardBat& bat, uint16_t block_count);

// Header block (on-disk bytes).
namespace header {
constexpr size_t kSerial = 0x000;
constexpr size_t kFormatTime = 0x00C;
constexpr size_t kBias = 0x014;
constexpr size_t kLanguage = 0x018;
constexpr size_t kUnknown1C = 0x01C;
constexpr size_t kDeviceId = 0x020;
constexpr size_t kSizeMbit = 0x022;
constexpr size_t kEncoding = 0x024;
constexpr size_t kUpdateCounter = 0x1FA;
constexpr size_t kChecksum = 0x1FC;
constexpr size_t kInverseChecksum = 0x1FE;
}  // namespace header

uint16_t header_size_mbit(const CardBlock& hdr);
uint16_t header_encoding(const CardBlock& hdr);
void header_stored_checksums(const CardBlock& hdr, uint16_t& sum, uint16_t& inverse);
void header_compute_checksums(CardBlock& hdr);
bool header_valid(const CardBlock& hdr);
// Builds the header of a freshly formatted card for flash-identifier row 0 or 1.
void format_header(CardBlock& hdr, int row, uint16_t size_mbit, uint16_t encoding, int64_t now);
uint64_t header_serial_number(const CardBlock& hdr);

// The two copies of the directory and of the BAT, with the current copy of each.
struct CardTables {
  CardDirectory dir[2];
  CardBat bat[2];
  uint8_t current_dir = 1;
  uint8_t current_bat = 1;

  CardDirectory& cur_dir() { return dir[current_dir]; }
  CardBat& cur_bat() { return bat[current_bat]; }
  const CardDirectory& cur_dir() const { return dir[current_dir]; }
  const CardBat& cur_bat() const { return bat[current_bat]; }
};

// Fresh tables for a card of `block_count` blocks, copy 1 current.
void tables_init(CardTables& t, uint16_t block_count);
// After loading: a damaged copy is replaced by its intact twin, then the copy with the newer
// update counter becomes current (copy 1 on a tie).
void tables_select_current(CardTables& t);
// True when `a` is the same or a later update than `b`. The counters wrap, so "later" is judged
// on the 16-bit distance rather than on the plain values.
bool update_counter_not_older(uint16_t a, uint16_t b);
// Records a change: the private copies go into the other slots with their counters raised.
void card_commit_update(CardTables& t, const CardDirectory& dir, const CardBat& bat);

// Directory look-ups. A code is only compared when it has its full length (4 and 2 characters);
// pass null or a shorter text to match every code.
int dir_find_by_name(const CardDirectory& dir, const char* name, const char* game, const char* maker);
int dir_next_listed(const CardDirectory& dir, int start, const char* game, const char* maker);
int dir_find_free(const CardDirectory& dir);
int dir_free_count(const CardDirectory& dir);
// A new entry: zeros, the name (at most 32 characters) and the codes of full length.
CardDirEntry new_entry(const char* name, const char* game, const char* maker);
// Copies at most 32 characters of `name` into a zero-filled name field.
void set_entry_name(CardDirEntry& e, const char* name);
bool name_too_long(const char* name);

// Block allocation. `block_count` is the card's number of blocks.
uint16_t bat_find_free(const CardBat& bat, uint16_t block_count, uint32_t start);
uint16_t bat_allocate(CardBat& bat, uint16_t block_count, uint16_t count);
uint16_t bat_next(const CardBat& bat, uint16_t block);
bool bat_free_chain(CardBat& bat, uint16_t block_count, uint16_t first, uint16_t count);
// Frees the entry's chain (when it has one) and clears the entry.
void dir_delete_entry(CardDirectory& dir, CardBat& bat, uint16_t block_count, int index);

// Local wall-clock seconds since 2000-01-01 00:00.
int64_t card_time_now();

struct CardStatus {
  char file_name[32];
  uint32_t length;
  uint32_t time;
  char game_code[4];
  char maker_code[2];
  uint8_t banner_flags;
  uint32_t icon_address;
  uint16_t icon_formats;
  uint16_t icon_speed;
  uint32_t comment_address;
  uint32_t offset_banner;
  uint32_t offset_banner_palette;
  uint32_t offset_icon[8];
  uint32_t offset_icon_palette;
  uint32_t offset_data;
};

CardStatus card_status_from_entry(const CardDirEntry& e);
// The fields of a caller's status record that a status change takes over.
void apply_status_to_entry(const CardStatus& s, CardDirEntry& e);

// Game and maker codes as the back ends keep them: up to 4 and 2 characters plus a terminator.
struct CardCodes {
  char game[5] = {};
  char maker[3] = {};
  const char* game_or_null() const;
  const char* maker_or_null() const;
};
// Stores `text` when it has exactly `length` characters; returns whether it did.
bool set_code(char* field, size_t length, const char* text);

// Big-endian helpers.
inline uint16_t get_be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t get_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint64_t get_be64(const uint8_t* p) { return uint64_t(get_be32(p)) << 32 | get_be32(p + 4); }
inline void put_be16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void put_be32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
inline void put_be64(uint8_t* p, uint64_t v) { put_be32(p, uint32_t(v >> 32)); put_be32(p + 4, uint32_t(v)); }

}  // namespace ruvive::card
