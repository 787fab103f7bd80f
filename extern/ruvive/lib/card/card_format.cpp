#include "card/card_format.hpp"

#include <cstring>
#include <ctime>

namespace ruvive::card {

bool card_size_valid(uint32_t size_mbit) {
  switch (size_mbit) {
    case 4: case 8: case 16: case 32: case 64: case 128: return true;
    default: return false;
  }
}

bool entry_game_code_unset(const CardDirEntry& e) {
  return std::memcmp(e.game_code, "\xFF\xFF\xFF\xFF", 4) == 0;
}

void entry_from_bytes(const uint8_t* b, CardDirEntry& e) {
  std::memcpy(e.game_code, b + 0x00, 4);
  std::memcpy(e.maker_code, b + 0x04, 2);
  e.unused = b[0x06];
  e.banner_flags = b[0x07];
  std::memcpy(e.file_name, b + 0x08, 32);
  e.modified_time = get_be32(b + 0x28);
  e.icon_address = get_be32(b + 0x2C);
  e.icon_formats = get_be16(b + 0x30);
  e.icon_speed = get_be16(b + 0x32);
  e.permissions = b[0x34];
  e.copy_counter = b[0x35];
  e.first_block = get_be16(b + 0x36);
  e.block_count = get_be16(b + 0x38);
  e.reserved = get_be16(b + 0x3A);
  e.comment_address = get_be32(b + 0x3C);
}

void entry_to_bytes(const CardDirEntry& e, uint8_t* b) {
  std::memcpy(b + 0x00, e.game_code, 4);
  std::memcpy(b + 0x04, e.maker_code, 2);
  b[0x06] = e.unused;
  b[0x07] = e.banner_flags;
  std::memcpy(b + 0x08, e.file_name, 32);
  put_be32(b + 0x28, e.modified_time);
  put_be32(b + 0x2C, e.icon_address);
  put_be16(b + 0x30, e.icon_formats);
  put_be16(b + 0x32, e.icon_speed);
  b[0x34] = e.permissions;
  b[0x35] = e.copy_counter;
  put_be16(b + 0x36, e.first_block);
  put_be16(b + 0x38, e.block_count);
  put_be16(b + 0x3A, e.reserved);
  put_be32(b + 0x3C, e.comment_address);
}

void card_checksum(const uint8_t* bytes, size_t words, uint16_t& sum, uint16_t& inverse) {
  uint16_t s = 0, inv = 0;
  for (size_t i = 0; i < words; ++i) {
    uint16_t w = get_be16(bytes + 2 * i);
    s = uint16_t(s + w);
    inv = uint16_t(inv + (w ^ 0xFFFF));
  }
  sum = s == 0xFFFF ? 0 : s;
  inverse = inv == 0xFFFF ? 0 : inv;
}

// ---- directory ----

void dir_to_bytes(const CardDirectory& dir, uint8_t* out) {
  for (int i = 0; i < kDirEntryCount; ++i) entry_to_bytes(dir.entries[i], out + i * kDirEntrySize);
  std::memcpy(out + 0x1FC0, dir.reserved, sizeof dir.reserved);
  put_be16(out + 0x1FFA, dir.update_counter);
  put_be16(out + 0x1FFC, dir.checksum);
  put_be16(out + 0x1FFE, dir.inverse_checksum);
}

void dir_from_bytes(const uint8_t* b, CardDirectory& dir) {
  for (int i = 0; i < kDirEntryCount; ++i) entry_from_bytes(b + i * kDirEntrySize, dir.entries[i]);
  std::memcpy(dir.reserved, b + 0x1FC0, sizeof dir.reserved);
  dir.update_counter = get_be16(b + 0x1FFA);
  dir.checksum = get_be16(b + 0x1FFC);
  dir.inverse_checksum = get_be16(b + 0x1FFE);
}

static void dir_checksums(const CardDirectory& dir, uint16_t& sum, uint16_t& inv) {
  CardBlock bytes;
  dir_to_bytes(dir, bytes.data());
  card_checksum(bytes.data(), 4094, sum, inv);
}

void dir_compute_checksums(CardDirectory& dir) { dir_checksums(dir, dir.checksum, dir.inverse_checksum); }

bool dir_valid(const CardDirectory& dir) {
  uint16_t s, i;
  dir_checksums(dir, s, i);
  return s == dir.checksum && i == dir.inverse_checksum;
}

void dir_init(CardDirectory& dir) {
  CardBlock bytes;
  bytes.fill(0xFF);
  dir_from_bytes(bytes.data(), dir);
  dir.update_counter = 0;
  dir_compute_checksums(dir);
}

// ---- BAT ----

void bat_to_bytes(const CardBat& bat, uint8_t* out) {
  for (int i = 0; i < kBatMapWords; ++i) put_be16(out + 2 * i, bat.words[i]);
}

void bat_from_bytes(const uint8_t* b, CardBat& bat) {
  for (int i = 0; i < kBatMapWords; ++i) bat.words[i] = get_be16(b + 2 * i);
}

static void bat_checksums(const CardBat& bat, uint16_t& sum, uint16_t& inv) {
  uint16_t s = 0, iv = 0;
  for (int i = 2; i < kBatMapWords; ++i) {
    s = uint16_t(s + bat.words[i]);
    iv = uint16_t(iv + (bat.words[i] ^ 0xFFFF));
  }
  sum = s == 0xFFFF ? 0 : s;
  inv = iv == 0xFFFF ? 0 : iv;
}

void bat_compute_checksums(CardBat& bat) { bat_checksums(bat, bat.words[0], bat.words[1]); }

bool bat_valid(const CardBat& bat) {
  uint16_t s, i;
  bat_checksums(bat, s, i);
  return s == bat.words[0] && i == bat.words[1];
}

void bat_init(CardBat& bat, uint16_t block_count) {
  std::memset(bat.words, 0, sizeof bat.words);
  bat.update_counter() = 0;
  bat.free_blocks() = uint16_t(block_count - kFirstDataBlock);
  bat.last_allocated() = 4;
  bat_compute_checksums(bat);
}

// ---- header ----

uint16_t header_size_mbit(const CardBlock& hdr) { return get_be16(hdr.data() + header::kSizeMbit); }
uint16_t header_encoding(const CardBlock& hdr) { return get_be16(hdr.data() + header::kEncoding); }

void header_stored_checksums(const CardBlock& hdr, uint16_t& sum, uint16_t& inverse) {
  sum = get_be16(hdr.data() + header::kChecksum);
  inverse = get_be16(hdr.data() + header::kInverseChecksum);
}

void header_compute_checksums(CardBlock& hdr) {
  uint16_t s, i;
  card_checksum(hdr.data(), 254, s, i);
  put_be16(hdr.data() + header::kChecksum, s);
  put_be16(hdr.data() + header::kInverseChecksum, i);
}

bool header_valid(const CardBlock& hdr) {
  uint16_t s, i, ss, si;
  card_checksum(hdr.data(), 254, s, i);
  header_stored_checksums(hdr, ss, si);
  return s == ss && i == si;
}

namespace {
// The card code's constant system settings: per slot a 12-byte flash identifier, then the bias
// and the language copied into new headers.
struct SystemSettings {
  uint8_t flash_id[2][12];
  uint32_t bias;
  uint32_t language;
};
constexpr SystemSettings kSystemSettings = {
    {{'V', 'E', 'S', 'K', 'A', 'R', '_', 'S', 'L', 'O', 'T', 'A'},
     {'V', 'E', 'S', 'K', 'A', 'R', '_', 'S', 'L', 'O', 'T', 'B'}},
    0xFFFFFF40u,
    0,
};
}  // namespace

void format_header(CardBlock& hdr, int row, uint16_t size_mbit, uint16_t encoding, int64_t now) {
  hdr.fill(0xFF);
  const uint8_t* flash = kSystemSettings.flash_id[row == 1 ? 1 : 0];
  uint64_t x = uint64_t(now);
  put_be64(hdr.data() + header::kFormatTime, x);
  for (int i = 0; i < 12; ++i) {
    uint64_t v = (x * 1103515245ull + 12345ull) >> 16;
    hdr[header::kSerial + i] = uint8_t(flash[i] + (v & 0xFF));
    x = ((uint32_t(uint32_t(v) * 1103515245u + 12345u)) >> 16) & 0x7FFF;
  }
  put_be32(hdr.data() + header::kBias, kSystemSettings.bias);
  put_be32(hdr.data() + header::kLanguage, kSystemSettings.language);
  put_be32(hdr.data() + header::kUnknown1C, 0);
  put_be16(hdr.data() + header::kDeviceId, 0);
  put_be16(hdr.data() + header::kSizeMbit, size_mbit);
  put_be16(hdr.data() + header::kEncoding, encoding);
  header_compute_checksums(hdr);
}

uint64_t header_serial_number(const CardBlock& hdr) {
  return get_be64(hdr.data()) ^ get_be64(hdr.data() + 8) ^ get_be64(hdr.data() + 16) ^ get_be64(hdr.data() + 24);
}

// ---- tables ----

void tables_init(CardTables& t, uint16_t block_count) {
  dir_init(t.dir[0]);
  dir_init(t.dir[1]);
  bat_init(t.bat[0], block_count);
  bat_init(t.bat[1], block_count);
  t.current_dir = 1;
  t.current_bat = 1;
}

bool update_counter_not_older(uint16_t a, uint16_t b) { return int16_t(uint16_t(a - b)) >= 0; }

void tables_select_current(CardTables& t) {
  const bool d0 = dir_valid(t.dir[0]), d1 = dir_valid(t.dir[1]);
  if (!d0 && d1)
    t.dir[0] = t.dir[1];
  else if (!d1 && d0)
    t.dir[1] = t.dir[0];
  const bool b0 = bat_valid(t.bat[0]), b1 = bat_valid(t.bat[1]);
  if (!b0 && b1)
    t.bat[0] = t.bat[1];
  else if (!b1 && b0)
    t.bat[1] = t.bat[0];
  t.current_dir = update_counter_not_older(t.dir[1].update_counter, t.dir[0].update_counter) ? 1 : 0;
  t.current_bat = update_counter_not_older(t.bat[1].update_counter(), t.bat[0].update_counter()) ? 1 : 0;
}

void card_commit_update(CardTables& t, const CardDirectory& dir, const CardBat& bat) {
  const uint8_t other_dir = t.current_dir ^ 1;
  t.dir[other_dir] = dir;
  t.dir[other_dir].update_counter = uint16_t(dir.update_counter + 1);
  dir_compute_checksums(t.dir[other_dir]);
  t.current_dir = other_dir;

  const uint8_t other_bat = t.current_bat ^ 1;
  t.bat[other_bat] = bat;
  t.bat[other_bat].update_counter() = uint16_t(bat.update_counter() + 1);
  bat_compute_checksums(t.bat[other_bat]);
  t.current_bat = other_bat;
}

// ---- look-ups ----

namespace {
bool code_matches(const char* entry_code, const char* code, size_t length) {
  if (!code || std::strlen(code) != length) return true;
  return std::memcmp(entry_code, code, length) == 0;
}
}  // namespace

bool name_too_long(const char* name) { return !name || std::strlen(name) > 32; }

int dir_find_by_name(const CardDirectory& dir, const char* name, const char* game, const char* maker) {
  if (name_too_long(name)) return -1;
  for (int i = 0; i < kDirEntryCount; ++i) {
    const CardDirEntry& e = dir.entries[i];
    if (!entry_in_use(e)) continue;
    if (!code_matches(e.game_code, game, 4) || !code_matches(e.maker_code, maker, 2)) continue;
    if (std::strncmp(e.file_name, name, 32) == 0) return i;
  }
  return -1;
}

int dir_next_listed(const CardDirectory& dir, int start, const char* game, const char* maker) {
  for (int i = start < 0 ? 0 : start; i < kDirEntryCount; ++i) {
    const CardDirEntry& e = dir.entries[i];
    if (entry_in_use(e) && code_matches(e.game_code, game, 4) && code_matches(e.maker_code, maker, 2)) return i;
  }
  return -1;
}

int dir_find_free(const CardDirectory& dir) {
  for (int i = 0; i < kDirEntryCount; ++i)
    if (!entry_in_use(dir.entries[i])) return i;
  return -1;
}

int dir_free_count(const CardDirectory& dir) {
  int n = 0;
  for (const CardDirEntry& e : dir.entries) n += entry_in_use(e) ? 0 : 1;
  return n;
}

void set_entry_name(CardDirEntry& e, const char* name) {
  std::memset(e.file_name, 0, sizeof e.file_name);
  if (name) std::memcpy(e.file_name, name, strnlen(name, sizeof e.file_name));
}

CardDirEntry new_entry(const char* name, const char* game, const char* maker) {
  CardDirEntry e;
  std::memset(&e, 0, sizeof e);
  set_entry_name(e, name);
  if (game && std::strlen(game) == 4) std::memcpy(e.game_code, game, 4);
  if (maker && std::strlen(maker) == 2) std::memcpy(e.maker_code, maker, 2);
  return e;
}

// ---- allocation ----

uint16_t bat_find_free(const CardBat& bat, uint16_t block_count, uint32_t start) {
  if (bat.free_blocks() == 0) return kNoBlock;
  const uint32_t end = block_count < kBatMapWords ? block_count : kBatMapWords;
  for (uint32_t b = start < kFirstDataBlock ? kFirstDataBlock : start; b < end; ++b)
    if (bat.words[b] == 0) return uint16_t(b);
  for (uint32_t b = kFirstDataBlock; b < start && b < end; ++b)
    if (bat.words[b] == 0) return uint16_t(b);
  return kNoBlock;
}

uint16_t bat_allocate(CardBat& bat, uint16_t block_count, uint16_t count) {
  if (count == 0) return kNoBlock;
  const uint16_t first = bat_find_free(bat, block_count, uint32_t(bat.last_allocated()) + 1);
  if (first == kNoBlock) return kNoBlock;
  uint16_t block = first;
  for (uint16_t i = 0; i < count; ++i) {
    bat.words[block] = 0xFFFF;
    if (i + 1 < count) {
      const uint16_t next = bat_find_free(bat, block_count, uint32_t(block) + 1);
      if (next == kNoBlock) return kNoBlock;
      bat.words[block] = next;
      block = next;
    }
  }
  bat.last_allocated() = block;
  bat.free_blocks() = uint16_t(bat.free_blocks() - count);
  return first;
}

uint16_t bat_next(const CardBat& bat, uint16_t block) {
  if (block < kFirstDataBlock || block > 4086) return kNoBlock;
  return bat.words[block];
}

bool bat_free_chain(CardBat& bat, uint16_t block_count, uint16_t first, uint16_t count) {
  auto in_card = [&](uint32_t b) { return b >= kFirstDataBlock && b < block_count && b < kBatMapWords; };
  if (!in_card(first) || count == 0) return false;
  // Walk the chain at most `count` steps: a damaged chain that loops or runs off the card
  // reports failure instead of spinning.
  uint32_t length = 1;
  uint16_t b = first;
  while (bat.words[b] != 0 && bat.words[b] != 0xFFFF) {
    b = bat.words[b];
    if (!in_card(b) || ++length > count) return false;
  }
  if (bat.words[b] == 0 || length != count) return false;
  b = first;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t next = bat.words[b];
    bat.words[b] = 0;
    b = next;
  }
  bat.free_blocks() = uint16_t(bat.free_blocks() + count);
  return true;
}

void dir_delete_entry(CardDirectory& dir, CardBat& bat, uint16_t block_count, int index) {
  CardDirEntry& e = dir.entries[index];
  if (e.first_block != kNoBlock) bat_free_chain(bat, block_count, e.first_block, e.block_count);
  std::memset(&e, 0xFF, sizeof e);
}

// ---- time ----

int64_t card_time_now() {
  const time_t now = std::time(nullptr);
  std::tm utc{};
  std::tm local{};
#if defined(_WIN32)
  gmtime_s(&utc, &now);
  localtime_s(&local, &now);
#else
  gmtime_r(&now, &utc);
  localtime_r(&now, &local);
#endif
  utc.tm_isdst = 0;
  const time_t as_local = std::mktime(&utc);
  int64_t t = int64_t(now) + (int64_t(now) - int64_t(as_local));
  if (local.tm_isdst > 0) t += 3600;
  return t - 946684800;
}

// ---- status ----

CardStatus card_status_from_entry(const CardDirEntry& e) {
  CardStatus s;
  std::memset(&s, 0, sizeof s);
  std::memcpy(s.file_name, e.file_name, 32);
  s.length = uint32_t(e.block_count) * kBlockSize;
  s.time = e.modified_time;
  std::memcpy(s.game_code, e.game_code, 4);
  std::memcpy(s.maker_code, e.maker_code, 2);
  s.banner_flags = e.banner_flags;
  s.icon_address = e.icon_address;
  s.icon_formats = e.icon_formats;
  s.icon_speed = e.icon_speed;
  s.comment_address = e.comment_address;
  if (e.icon_address == 0xFFFFFFFF) {
    s.offset_banner = s.offset_banner_palette = s.offset_icon_palette = 0xFFFFFFFF;
    for (uint32_t& o : s.offset_icon) o = 0xFFFFFFFF;
    s.offset_data = e.comment_address + 64;
    return s;
  }
  const uint32_t a = e.icon_address;
  const uint32_t bf = e.banner_flags & 3;
  s.offset_banner = a;
  s.offset_banner_palette = bf == 2 ? a + 6144 : bf == 1 ? a + 3584 : a;
  auto icon_code = [&](int i) { return (e.icon_formats >> (2 * i)) & 3; };
  auto icon_size = [&](int i) { return icon_code(i) == 1 ? 1024u : icon_code(i) == 2 ? 2048u : 0u; };
  s.offset_icon[0] = bf == 1 ? s.offset_banner_palette + 512 : s.offset_banner_palette;
  for (int i = 1; i < 8; ++i) s.offset_icon[i] = s.offset_icon[i - 1] + icon_size(i - 1);
  const uint32_t end = s.offset_icon[7] + icon_size(7);
  bool indexed = false;
  for (int i = 0; i < 8; ++i) indexed |= icon_code(i) == 1;
  if (indexed) {
    s.offset_icon_palette = end;
    s.offset_data = end + 512;
  } else {
    s.offset_icon_palette = 0xFFFFFFFF;
    s.offset_data = end;
  }
  return s;
}

void apply_status_to_entry(const CardStatus& s, CardDirEntry& e) {
  e.banner_flags = s.banner_flags;
  e.icon_address = s.icon_address;
  e.icon_formats = s.icon_formats;
  e.icon_speed = s.icon_speed;
  e.comment_address = s.comment_address;
}

// ---- codes ----

const char* CardCodes::game_or_null() const { return std::strlen(game) == 4 ? game : nullptr; }
const char* CardCodes::maker_or_null() const { return std::strlen(maker) == 2 ? maker : nullptr; }

bool set_code(char* field, size_t length, const char* text) {
  if (!text || std::strlen(text) != length) return false;
  std::memcpy(field, text, length);
  field[length] = 0;
  return true;
}

}  // namespace ruvive::card
