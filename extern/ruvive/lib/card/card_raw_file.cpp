#include "card/card_raw_file.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>

#include "card/card_log.hpp"
#include "gfx/file_services.hpp"

namespace fs = std::filesystem;

namespace ruvive::card {
namespace {

void print_null_file() { std::fputs("Attempted to access null file\n", stderr); }

bool valid_index(int32_t n) { return n >= 0 && n < kDirEntryCount; }

}  // namespace

CardRawFile::CardRawFile() : tables_(std::make_unique<CardTables>()) {
  header_.fill(0xFF);
  tables_init(*tables_, 2048);
}

CardRawFile::~CardRawFile() { close(); }

void CardRawFile::set_ids(const char* game, const char* maker) {
  header_.fill(0xFF);
  set_code(codes_.game, 4, game);
  set_code(codes_.maker, 2, maker);
}

int32_t CardRawFile::load() {
  if (loaded_) return kCardResultReady;
  if (!image_.open) return kCardResultNoCard;
  const uint16_t size = header_size_mbit(header_);
  // Only the card sizes the format knows; anything else would give a block count that wraps or
  // runs past the allocation table.
  if (!card_size_valid(size)) return kCardResultBroken;
  // The file must be the card its header states (a legacy image four blocks short is repaired
  // at mount); a larger file would be copied whole by every save.
  const uint64_t expected = uint64_t(size) * 16 * kBlockSize;
  if (image_.size != expected && image_.size != expected - 0x8000) {
    kCardLog.error("Raw card image {} holds {} bytes, but its header states {} Mbit ({} bytes)", path_to_utf8(image_.path),
                   image_.size, size, expected);
    return kCardResultBroken;
  }
  tables_select_current(*tables_);
  block_count_ = uint16_t(size * 16);
  loaded_ = true;
  return kCardResultReady;
}

int32_t CardRawFile::open_by_index(int32_t n, CardFileHandle& handle) {
  if (int32_t r = load()) return r;
  handle = {-1, 0};
  if (!valid_index(n) || !entry_in_use(tables_->cur_dir().entries[n])) return kCardResultNoFile;
  handle = {n, 0};
  return kCardResultReady;
}

int32_t CardRawFile::open_by_name(const char* name, CardFileHandle& handle) {
  if (int32_t r = load()) return r;
  handle = {-1, 0};
  const int n = dir_find_by_name(tables_->cur_dir(), name, codes_.game_or_null(), codes_.maker_or_null());
  if (n < 0) return kCardResultNoFile;
  handle = {n, 0};
  return kCardResultReady;
}

int32_t CardRawFile::create_file(const char* name, uint32_t size, CardFileHandle& handle) {
  if (int32_t r = load()) return r;
  handle = {-1, 0};
  if (size == 0 || size % kBlockSize != 0) return kCardResultFatal;
  if (name_too_long(name)) return kCardResultNameTooLong;
  if (dir_find_by_name(tables_->cur_dir(), name, codes_.game_or_null(), codes_.maker_or_null()) >= 0)
    return kCardResultExists;
  const uint32_t blocks = size / kBlockSize;
  if (tables_->cur_bat().free_blocks() < blocks) return kCardResultInsufficientSpace;
  if (dir_free_count(tables_->cur_dir()) == 0) return kCardResultNoEntry;

  auto dir = std::make_unique<CardDirectory>(tables_->cur_dir());
  auto bat = std::make_unique<CardBat>(tables_->cur_bat());
  const int index = dir_find_free(*dir);
  if (index < 0) return kCardResultFatal;
  const uint16_t first = bat_allocate(*bat, block_count_, uint16_t(blocks));
  if (first == kNoBlock) return kCardResultFatal;
  CardDirEntry& e = dir->entries[index];
  e = new_entry(name, codes_.game_or_null(), codes_.maker_or_null());
  e.modified_time = uint32_t(card_time_now());
  e.first_block = first;
  e.block_count = uint16_t(blocks);
  card_commit_update(*tables_, *dir, *bat);
  dirty_ = true;
  // The new entry reaches the image now, so that a disk that refuses it fails this call rather
  // than the first write, whose failure would then drop the entry. A failed commit mounts the
  // image again: the card is as it was.
  if (int32_t r = commit()) return r;
  handle.file_number = index;
  return kCardResultReady;
}

void CardRawFile::replace_entry(int index, const CardDirEntry& entry) {
  if (load() != kCardResultReady || !valid_index(index)) return;
  auto dir = std::make_unique<CardDirectory>(tables_->cur_dir());
  dir->entries[index] = entry;
  card_commit_update(*tables_, *dir, tables_->cur_bat());
  dirty_ = true;
}

int32_t CardRawFile::close_file(CardFileHandle& handle) {
  handle.offset = 0;
  return kCardResultReady;
}

int32_t CardRawFile::delete_entry(int index) {
  auto dir = std::make_unique<CardDirectory>(tables_->cur_dir());
  auto bat = std::make_unique<CardBat>(tables_->cur_bat());
  dir_delete_entry(*dir, *bat, block_count_, index);
  card_commit_update(*tables_, *dir, *bat);
  dirty_ = true;
  return kCardResultReady;
}

int32_t CardRawFile::delete_by_index(int32_t n) {
  if (int32_t r = load()) return r;
  if (!valid_index(n)) return kCardResultNoFile;
  return delete_entry(n);
}

int32_t CardRawFile::delete_by_name(const char* name) {
  if (int32_t r = load()) return r;
  const int n = dir_find_by_name(tables_->cur_dir(), name, codes_.game_or_null(), codes_.maker_or_null());
  if (n < 0) return kCardResultNoFile;
  return delete_entry(n);
}

int32_t CardRawFile::delete_by_handle(CardFileHandle& handle) {
  if (handle.file_number == -1) {
    print_null_file();
    return kCardResultNoFile;
  }
  return delete_by_index(handle.file_number);
}

int32_t CardRawFile::rename_file(const char* old_name, const char* new_name) {
  if (int32_t r = load()) return r;
  if (name_too_long(new_name)) return kCardResultNameTooLong;
  const char* game = codes_.game_or_null();
  const char* maker = codes_.maker_or_null();
  const int n = dir_find_by_name(tables_->cur_dir(), old_name, game, maker);
  if (n < 0) return kCardResultNoFile;
  if (dir_find_by_name(tables_->cur_dir(), new_name, game, maker) >= 0) return kCardResultExists;
  auto dir = std::make_unique<CardDirectory>(tables_->cur_dir());
  set_entry_name(dir->entries[n], new_name);
  card_commit_update(*tables_, *dir, tables_->cur_bat());
  dirty_ = true;
  return kCardResultReady;
}

int32_t CardRawFile::find_data(const CardFileHandle& handle, uint32_t length, const CardDirEntry*& entry) {
  if (handle.file_number == -1) {
    print_null_file();
    return kCardResultNoFile;
  }
  if (!valid_index(handle.file_number)) return kCardResultNoFile;
  entry = &tables_->cur_dir().entries[handle.file_number];
  if (entry_game_code_unset(*entry)) return kCardResultNoFile;
  const int64_t file_length = int64_t(entry->block_count) * kBlockSize;
  if (handle.offset < 0 || handle.offset > file_length || int64_t(length) > file_length - handle.offset)
    return kCardResultLimit;
  return kCardResultReady;
}

int32_t CardRawFile::read(CardFileHandle& handle, void* buffer, uint32_t length) {
  if (int32_t r = load()) return r;
  const CardDirEntry* e = nullptr;
  if (int32_t r = find_data(handle, length, e)) return r;
  const CardBat& bat = tables_->cur_bat();
  uint16_t block = e->first_block;
  for (int32_t i = 0; i < handle.offset / int32_t(kBlockSize); ++i) block = bat_next(bat, block);
  if (length == 0) return kCardResultReady;

  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t pos = uint32_t(handle.offset) % kBlockSize;
  uint32_t remaining = length;
  while (remaining > 0) {
    if (block == kNoBlock) return kCardResultNoFile;
    if (block < kFirstDataBlock || block >= block_count_) return kCardResultBroken;
    const uint32_t n = std::min(kBlockSize - pos, remaining);
    SDL_IOStream* io = open_io(image_.path, "rb");
    const bool ok = io && read_exact_at(io, int64_t(block) * kBlockSize + pos, out, n);
    ruvive::close_io(io);
    if (!ok) return kCardResultFatal;
    out += n;
    remaining -= n;
    pos = 0;
    if (remaining > 0) block = bat_next(bat, block);
  }
  handle.offset += int32_t(length);
  return kCardResultReady;
}

void CardRawFile::remount_if_dirty() {
  if (dirty_) open(path_);
}

int32_t CardRawFile::write(CardFileHandle& handle, const void* data, uint32_t length) {
  if (int32_t r = load()) return r;
  const CardDirEntry* e = nullptr;
  if (int32_t r = find_data(handle, length, e)) return r;
  AtomicFileWriter writer;
  if (!writer.open(image_.path, AtomicFileWriter::kCopy)) {
    kCardLog.error("Failed to open {} for writing: {}", path_to_utf8(image_.path), SDL_GetError());
    remount_if_dirty();
    return kCardResultIoError;
  }
  const CardBat& bat = tables_->cur_bat();
  uint16_t block = e->first_block;
  for (int32_t i = 0; i < handle.offset / int32_t(kBlockSize); ++i) block = bat_next(bat, block);

  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint32_t pos = uint32_t(handle.offset) % kBlockSize;
  uint32_t remaining = length;
  while (remaining > 0) {
    if (block < kFirstDataBlock || block >= block_count_) {
      writer.abort();
      remount_if_dirty();
      return kCardResultBroken;
    }
    const uint32_t n = std::min(kBlockSize - pos, remaining);
    if (!write_exact_at(writer.stream(), int64_t(block) * kBlockSize + pos, in, n)) {
      writer.abort();
      remount_if_dirty();
      return kCardResultIoError;
    }
    in += n;
    remaining -= n;
    pos = 0;
    if (remaining > 0) block = bat_next(bat, block);
  }
  if ((dirty_ && !write_system_blocks(writer.stream())) || !writer.commit()) {
    writer.abort();
    kCardLog.error("Failed to write card image {}: {}", path_to_utf8(image_.path), SDL_GetError());
    remount_if_dirty();
    return kCardResultIoError;
  }
  dirty_ = false;
  handle.offset += int32_t(length);
  return kCardResultReady;
}

void CardRawFile::seek(CardFileHandle& handle, int32_t value, int whence) {
  if (handle.file_number == -1) {
    print_null_file();
    return;
  }
  if (!valid_index(handle.file_number)) return;
  int64_t length = 0;
  if (whence == kCardSeekEnd) {
    if (load() != kCardResultReady) return;
    length = int64_t(tables_->cur_dir().entries[handle.file_number].block_count) * kBlockSize;
  }
  handle.offset = seek_offset(handle.offset, value, whence, length);
}

int32_t CardRawFile::get_status(int32_t n, CardStatus& out) {
  if (int32_t r = load()) return r;
  if (!valid_index(n) || !entry_in_use(tables_->cur_dir().entries[n])) return kCardResultNoFile;
  out = card_status_from_entry(tables_->cur_dir().entries[n]);
  return kCardResultReady;
}

int32_t CardRawFile::get_status_of(const CardFileHandle& handle, CardStatus& out) {
  if (handle.file_number == -1) {
    print_null_file();
    return kCardResultNoFile;
  }
  return get_status(handle.file_number, out);
}

int32_t CardRawFile::set_status(int32_t n, const CardStatus& status) {
  if (int32_t r = load()) return r;
  if (!valid_index(n) || entry_game_code_unset(tables_->cur_dir().entries[n])) return kCardResultNoFile;
  auto dir = std::make_unique<CardDirectory>(tables_->cur_dir());
  apply_status_to_entry(status, dir->entries[n]);
  card_commit_update(*tables_, *dir, tables_->cur_bat());
  dirty_ = true;
  return kCardResultReady;
}

int32_t CardRawFile::set_status_of(const CardFileHandle& handle, const CardStatus& status) {
  if (handle.file_number == -1) {
    print_null_file();
    return kCardResultNoFile;
  }
  return set_status(handle.file_number, status);
}

void CardRawFile::set_game_code(const char* code) {
  if (!code)
    codes_.game[0] = 0;
  else
    set_code(codes_.game, 4, code);
}

const char* CardRawFile::game_code() const { return codes_.game_or_null(); }

void CardRawFile::set_maker_code(const char* code) {
  if (!code)
    codes_.maker[0] = 0;
  else
    set_code(codes_.maker, 2, code);
}

const char* CardRawFile::maker_code() const { return codes_.maker_or_null(); }

void CardRawFile::serial_number(uint64_t& out) { out = header_serial_number(header_); }

void CardRawFile::header_checksums(uint16_t& sum, uint16_t& inverse) { header_stored_checksums(header_, sum, inverse); }

void CardRawFile::free_space(int32_t& free_bytes, int32_t& free_entries) {
  free_bytes = 0;
  free_entries = 0;
  if (load() != kCardResultReady) return;
  free_bytes = int32_t(tables_->cur_bat().free_blocks()) * int32_t(kBlockSize);
  free_entries = dir_free_count(tables_->cur_dir());
}

void CardRawFile::encoding(uint16_t& out) { out = header_encoding(header_); }

bool CardRawFile::write_system_blocks(SDL_IOStream* stream) const {
  CardBlock bytes;
  if (!write_exact_at(stream, kHeaderOffset, header_.data(), kBlockSize)) return false;
  auto dir = std::make_unique<CardDirectory>();
  auto bat = std::make_unique<CardBat>();
  const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};  // dir 0, BAT 0, dir 1, BAT 1
  for (const auto& [is_bat, copy] : order) {
    if (is_bat) {
      *bat = tables_->bat[copy];
      bat_compute_checksums(*bat);
      bat_to_bytes(*bat, bytes.data());
      if (!write_exact_at(stream, kBatOffset[copy], bytes.data(), kBlockSize)) return false;
    } else {
      *dir = tables_->dir[copy];
      dir_compute_checksums(*dir);
      dir_to_bytes(*dir, bytes.data());
      if (!write_exact_at(stream, kDirOffset[copy], bytes.data(), kBlockSize)) return false;
    }
  }
  return true;
}

int32_t CardRawFile::commit() {
  if (!dirty_) return kCardResultReady;
  AtomicFileWriter writer;
  if (writer.open(image_.path, AtomicFileWriter::kCopy) && write_system_blocks(writer.stream()) && writer.commit()) {
    dirty_ = false;
    return kCardResultReady;
  }
  kCardLog.error("Failed to commit card image {}: {}", path_to_utf8(image_.path), SDL_GetError());
  writer.abort();
  open(path_);
  return kCardResultIoError;
}

int32_t CardRawFile::format(int flash_row, uint16_t size_mbit, uint16_t encoding) {
  if (!card_size_valid(size_mbit)) return kCardResultFatal;
  format_header(header_, flash_row, size_mbit, encoding, card_time_now());
  block_count_ = uint16_t(size_mbit * 16);
  tables_init(*tables_, block_count_);
  dirty_ = false;

  AtomicFileWriter writer;
  bool ok = writer.open(path_, AtomicFileWriter::kFresh) && write_system_blocks(writer.stream());
  if (ok) {
    CardBlock blank;
    blank.fill(0xFF);
    for (uint32_t b = kFirstDataBlock; ok && b < block_count_; ++b)
      ok = write_exact_at(writer.stream(), int64_t(b) * kBlockSize, blank.data(), kBlockSize);
  }
  ok = ok && writer.commit();
  if (!ok) {
    kCardLog.error("Failed to format card image {}: {}", path_to_utf8(path_), SDL_GetError());
    writer.abort();
    open(path_);
    return kCardResultIoError;
  }
  image_.path = path_;
  image_.size = uint64_t(block_count_) * kBlockSize;
  SDL_IOStream* io = open_io(path_, "r+b");
  image_.open = io != nullptr;
  ruvive::close_io(io);
  loaded_ = true;
  return image_.open ? kCardResultReady : kCardResultIoError;
}

bool CardRawFile::open(const fs::path& path) {
  dirty_ = false;
  loaded_ = false;
  path_ = path;
  image_ = {path, false};
  // Writes that a crash cut short leave their temporary image copies behind; none is in use now.
  const std::string image_name = path_to_utf8(path.filename());
  remove_leftover_temporaries(path.has_parent_path() ? path.parent_path() : fs::path("."),
                              [&](std::string_view name) { return name == image_name; });
  SDL_IOStream* io = open_io(path, "r+b");
  if (!io) return false;
  image_.open = true;
  const Sint64 file_size = SDL_GetIOSize(io);
  image_.size = file_size < 0 ? 0 : uint64_t(file_size);
  CardBlock bytes;
  bool ok = read_exact_at(io, kHeaderOffset, header_.data(), kBlockSize);
  for (int c = 0; ok && c < 2; ++c) {
    ok = read_exact_at(io, kDirOffset[c], bytes.data(), kBlockSize);
    if (ok) dir_from_bytes(bytes.data(), tables_->dir[c]);
  }
  for (int c = 0; ok && c < 2; ++c) {
    ok = read_exact_at(io, kBatOffset[c], bytes.data(), kBlockSize);
    if (ok) bat_from_bytes(bytes.data(), tables_->bat[c]);
  }
  ruvive::close_io(io);
  if (!ok) {
    image_.open = false;
    return false;
  }
  legacy_repair();
  return true;
}

void CardRawFile::legacy_repair() {
  const uint16_t size = header_size_mbit(header_);
  if (!card_size_valid(size)) return;
  const uint64_t count = uint64_t(size) * 16;
  const uint64_t expected = count * kBlockSize - 0x8000;
  std::error_code ec;
  const uintmax_t actual = fs::file_size(image_.path, ec);
  if (ec || actual != expected) return;
  const std::string shown = path_to_utf8(image_.path);
  if (load() != kCardResultReady || state() != kCardResultReady) {
    kCardLog.warn("Not repairing legacy raw card image with invalid metadata: {}", shown);
    return;
  }
  for (uint32_t b = uint32_t(count - 4); b < count; ++b) {
    if (tables_->cur_bat().map(b) != 0) {
      kCardLog.warn("Not repairing legacy raw card image because missing block {} is allocated: {}", b, shown);
      return;
    }
  }
  std::vector<uint8_t> fill(0x8000, 0xFF);
  AtomicFileWriter writer;
  if (writer.open(image_.path, AtomicFileWriter::kCopy) && write_exact_at(writer.stream(), int64_t(expected), fill.data(), fill.size()) &&
      writer.commit()) {
    image_.size = expected + fill.size();
    kCardLog.info("Repaired legacy raw card image: {}", shown);
  } else {
    kCardLog.error("Failed to repair legacy raw card image: {}", shown);
  }
}

void CardRawFile::close() {
  loaded_ = false;
  if (image_.open) {
    commit();
    image_ = {};
  }
}

fs::path CardRawFile::image_path() const { return path_; }

int32_t CardRawFile::state() {
  if (!image_.open) return kCardResultNoCard;
  if (int32_t r = load()) return r;
  if (!header_valid(header_)) return kCardResultBroken;
  const CardTables& t = *tables_;
  if ((dir_valid(t.dir[0]) || dir_valid(t.dir[1])) && (bat_valid(t.bat[0]) || bat_valid(t.bat[1])))
    return kCardResultReady;
  return kCardResultBroken;
}

void CardRawFile::probe(CardProbeResult& out, const fs::path& path) {
  out = {kCardResultNoCard, 0, 0};
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return;  // an existing path whose size cannot be read answers as no card
  out = {kCardResultReady, int32_t(size / 131072), int32_t(kBlockSize)};
}

}  // namespace ruvive::card

// ---- tools on an image given by path ----

using namespace ruvive::card;

namespace {

// Mounts an image for one tool call under the given codes; true when its state is 0.
bool mount_for_tool(CardRawFile& card, const char* path, const char* game, const char* maker) {
  if (!path || !game || !maker || std::strlen(game) != 4 || std::strlen(maker) != 2) return false;
  card.set_ids(game, maker);
  return card.open(ruvive::path_from_utf8(path)) && card.state() == kCardResultReady;
}

}  // namespace

extern "C" bool CARDRawListFiles(const char* image_path, const char* game_code, const char* maker_code,
                                 CARDRawListCallback callback, void* user) {
  if (!callback) return false;
  auto card = std::make_unique<CardRawFile>();
  if (!mount_for_tool(*card, image_path, game_code, maker_code)) return false;
  const CardDirectory& dir = card->tables().cur_dir();
  for (int i = dir_next_listed(dir, 0, game_code, maker_code); i >= 0; i = dir_next_listed(dir, i + 1, game_code, maker_code)) {
    char name[33] = {};
    std::memcpy(name, dir.entries[i].file_name, 32);
    callback(name, user);
  }
  return true;
}

extern "C" uint32_t CARDRawExportFile(const char* image_path, const char* game_code, const char* maker_code,
                                      const char* file_name, void* buffer, uint32_t buffer_size) {
  auto card = std::make_unique<CardRawFile>();
  if (!mount_for_tool(*card, image_path, game_code, maker_code)) return 0;
  CardFileHandle handle;
  if (card->open_by_name(file_name, handle) != kCardResultReady) return 0;
  const uint16_t card_blocks = card->block_count();
  const CardDirEntry entry = card->tables().cur_dir().entries[handle.file_number];
  if (card_blocks <= 5 || entry.block_count == 0 || entry.block_count > card_blocks - 5) return 0;
  const uint32_t needed = kDirEntrySize + uint32_t(entry.block_count) * kBlockSize;
  if (!buffer || buffer_size < needed) return needed;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  entry_to_bytes(entry, out);
  card->seek(handle, 0, kCardSeekSet);
  if (card->read(handle, out + kDirEntrySize, needed - kDirEntrySize) != kCardResultReady) return 0;
  return needed;
}

extern "C" bool CARDRawImportGci(const char* image_path, const void* gci, size_t size, bool overwrite) {
  if (!image_path) return false;
  const std::filesystem::path path = ruvive::path_from_utf8(image_path);
  auto card = std::make_unique<CardRawFile>();
  if (!card->open(path)) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) return false;
    if (card->format(0, kFormatSizeMbit, 0) != kCardResultReady) return false;
    card->close();
    if (!card->open(path)) return false;
  }
  if (card->state() != kCardResultReady) return false;

  const uint8_t* bytes = static_cast<const uint8_t*>(gci);
  if (!bytes || size <= kDirEntrySize || (size - kDirEntrySize) % kBlockSize != 0) return false;
  const uint64_t data_size = size - kDirEntrySize;
  CardDirEntry entry;
  entry_from_bytes(bytes, entry);
  if (entry.block_count != data_size / kBlockSize) return false;
  if (std::memchr(entry.game_code, 0, 4) || std::memchr(entry.maker_code, 0, 2) || entry.file_name[0] == 0) return false;

  char game[5] = {}, maker[3] = {}, name[33] = {};
  std::memcpy(game, entry.game_code, 4);
  std::memcpy(maker, entry.maker_code, 2);
  std::memcpy(name, entry.file_name, 32);
  card->set_game_code(game);
  card->set_maker_code(maker);

  CardFileHandle handle;
  const int32_t found = card->open_by_name(name, handle);
  if (found == kCardResultReady) {
    if (!overwrite) return false;
    const CardDirEntry& old = card->tables().cur_dir().entries[handle.file_number];
    if (uint64_t(card->tables().cur_bat().free_blocks()) + old.block_count < entry.block_count) return false;
    card->delete_by_handle(handle);
  } else if (found != kCardResultNoFile) {
    return false;
  }
  if (card->create_file(name, uint32_t(data_size), handle) != kCardResultReady) {
    card->open(path);
    return false;
  }
  // The imported entry replaces the new one, keeping the chain that was just allocated.
  CardDirEntry imported = entry;
  imported.first_block = card->tables().cur_dir().entries[handle.file_number].first_block;
  imported.block_count = uint16_t(data_size / kBlockSize);
  card->replace_entry(handle.file_number, imported);
  if (card->write(handle, bytes + kDirEntrySize, uint32_t(data_size)) != kCardResultReady) return false;
  return card->commit() == kCardResultReady;
}

extern "C" bool CARDRawDeleteFile(const char* image_path, const char* game_code, const char* maker_code,
                                  const char* file_name) {
  auto card = std::make_unique<CardRawFile>();
  if (!mount_for_tool(*card, image_path, game_code, maker_code)) return false;
  return card->delete_by_name(file_name) == kCardResultReady && card->commit() == kCardResultReady;
}
