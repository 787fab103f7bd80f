#include "card/card_gci_folder.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <fmt/format.h>

#include "card/card_log.hpp"
#include "gfx/file_services.hpp"

namespace fs = std::filesystem;

namespace ruvive::card {
namespace {

bool same_identity(const CardDirEntry& a, const CardDirEntry& b) {
  return std::memcmp(a.game_code, b.game_code, 4) == 0 && std::memcmp(a.maker_code, b.maker_code, 2) == 0 &&
         std::memcmp(a.file_name, b.file_name, 32) == 0;
}

bool read_entry(const fs::path& path, CardDirEntry& entry) {
  SDL_IOStream* io = open_io(path, "rb");
  uint8_t bytes[kDirEntrySize];
  const bool ok = io && read_exact(io, bytes, sizeof bytes);
  ruvive::close_io(io);
  if (ok) entry_from_bytes(bytes, entry);
  return ok;
}

}  // namespace

void CardGciFolder::set_ids(const char* game, const char* maker) {
  set_code(codes_.game, 4, game);
  set_code(codes_.maker, 2, maker);
}

void CardGciFolder::set_game_code(const char* code) { set_code(codes_.game, 4, code); }
const char* CardGciFolder::game_code() const { return codes_.game_or_null(); }
void CardGciFolder::set_maker_code(const char* code) { set_code(codes_.maker, 2, code); }
const char* CardGciFolder::maker_code() const { return codes_.maker_or_null(); }

CardGciRecord* CardGciFolder::live_record(int32_t n) {
  if (state_ != kCardResultReady || n < 0 || size_t(n) >= records_.size() || records_[n].deleted) return nullptr;
  return &records_[n];
}

int CardGciFolder::find_by_name(const char* name) const {
  if (name_too_long(name)) return -1;
  const char* game = codes_.game_or_null();
  const char* maker = codes_.maker_or_null();
  for (size_t i = 0; i < records_.size(); ++i) {
    const CardGciRecord& r = records_[i];
    if (r.deleted) continue;
    if (game && std::memcmp(r.entry.game_code, game, 4) != 0) continue;
    if (maker && std::memcmp(r.entry.maker_code, maker, 2) != 0) continue;
    if (std::strncmp(r.entry.file_name, name, 32) == 0) return int(i);
  }
  return -1;
}

int32_t CardGciFolder::open_by_index(int32_t n, CardFileHandle& handle) {
  if (state_ != kCardResultReady) return state_;
  CardGciRecord* r = live_record(n);
  if (!r) return kCardResultNoFile;
  r->open = true;
  handle = {n, 0};
  return kCardResultReady;
}

int32_t CardGciFolder::open_by_name(const char* name, CardFileHandle& handle) {
  if (state_ != kCardResultReady) return state_;
  const int n = find_by_name(name);
  if (n < 0) return kCardResultNoFile;
  return open_by_index(n, handle);
}

std::optional<std::string> CardGciFolder::make_gci_file_name(const char* save_name) const {
  std::string base = fmt::format("{}-{}-{}", codes_.maker, codes_.game, save_name ? save_name : "");
  for (char& c : base) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("<>:\"/\\|?*", c)) c = '_';
  }
  std::error_code ec;
  for (unsigned n = 0;; ++n) {
    std::string candidate = n == 0 ? base + ".gci" : fmt::format("{}-{}.gci", base, n);
    const bool exists = fs::exists(folder_ / path_from_utf8(candidate), ec);
    if (ec) return std::nullopt;
    if (!exists) return candidate;
  }
}

int32_t CardGciFolder::create_file(const char* name, uint32_t size, CardFileHandle& handle) {
  if (state_ != kCardResultReady) return state_;
  if (name_too_long(name)) return kCardResultNameTooLong;
  if (size == 0 || size % kBlockSize != 0) return kCardResultFatal;
  if (find_by_name(name) >= 0) return kCardResultExists;
  int32_t free_bytes = 0, free_entries = 0;
  free_space(free_bytes, free_entries);
  if (free_entries <= 0) return kCardResultNoEntry;
  if (int64_t(free_bytes) < int64_t(size)) return kCardResultInsufficientSpace;
  std::optional<std::string> file_name = make_gci_file_name(name);
  if (!file_name) return kCardResultIoError;

  CardDirEntry e = new_entry(name, codes_.game_or_null(), codes_.maker_or_null());
  e.modified_time = uint32_t(card_time_now());
  e.block_count = uint16_t(size / kBlockSize);
  e.first_block = kFirstDataBlock;
  e.permissions = 0x04;
  e.icon_address = 0xFFFFFFFF;
  e.comment_address = 0xFFFFFFFF;
  e.icon_speed = 1;

  AtomicFileWriter writer;
  bool ok = writer.open(folder_ / path_from_utf8(*file_name), AtomicFileWriter::kFresh);
  if (ok) {
    uint8_t bytes[kDirEntrySize];
    entry_to_bytes(e, bytes);
    ok = write_exact(writer.stream(), bytes, sizeof bytes);
    CardBlock zeros{};
    for (uint32_t written = 0; ok && written < size; written += kBlockSize)
      ok = write_exact(writer.stream(), zeros.data(), kBlockSize);
    ok = ok && writer.commit();
  }
  if (!ok) {
    kCardLog.warn("Failed to write GCI file '{}': {}", *file_name, SDL_GetError());
    return kCardResultIoError;
  }
  CardGciRecord record{e, uint64_t(size) + kDirEntrySize, *file_name, true, false, false};
  auto tomb = std::find_if(records_.begin(), records_.end(), [](const CardGciRecord& r) { return r.deleted; });
  int32_t number;
  if (tomb != records_.end()) {
    *tomb = std::move(record);
    number = int32_t(tomb - records_.begin());
  } else {
    records_.push_back(std::move(record));
    number = int32_t(records_.size() - 1);
  }
  handle = {number, 0};
  return kCardResultReady;
}

int32_t CardGciFolder::close_file(CardFileHandle& handle) {
  CardGciRecord* r = live_record(handle.file_number);
  if (!r || !r->open) return kCardResultNoFile;
  r->open = false;
  return kCardResultReady;
}

int32_t CardGciFolder::delete_by_index(int32_t n) {
  if (state_ != kCardResultReady) return state_;
  CardGciRecord* r = live_record(n);
  if (!r) return kCardResultNoFile;
  const fs::path deleted = folder_ / "_deleted";
  std::error_code ec;
  fs::create_directories(deleted, ec);
  if (!ec) fs::rename(file_path(*r), deleted / path_from_utf8(r->file_name), ec);
  if (ec) {
    kCardLog.warn("Failed to move GCI file '{}' to _deleted: {}", r->file_name, ec.message());
    return kCardResultIoError;
  }
  r->open = false;
  r->deleted = true;
  r->dirty = false;
  return kCardResultReady;
}

int32_t CardGciFolder::delete_by_name(const char* name) {
  if (state_ != kCardResultReady) return state_;
  const int n = find_by_name(name);
  if (n < 0) return kCardResultNoFile;
  return delete_by_index(n);
}

int32_t CardGciFolder::delete_by_handle(CardFileHandle& handle) { return delete_by_index(handle.file_number); }

int32_t CardGciFolder::rename_file(const char* old_name, const char* new_name) {
  if (state_ != kCardResultReady) return state_;
  if (name_too_long(new_name)) return kCardResultNameTooLong;
  const int n = find_by_name(old_name);
  if (n < 0) return kCardResultNoFile;
  if (find_by_name(new_name) >= 0) return kCardResultExists;
  CardGciRecord& r = records_[n];
  if (std::optional<std::string> file_name = make_gci_file_name(new_name)) {
    std::error_code ec;
    fs::rename(file_path(r), folder_ / path_from_utf8(*file_name), ec);
    if (!ec)
      r.file_name = *file_name;
    else
      kCardLog.warn("Failed to rename GCI file '{}': {}", r.file_name, ec.message());
  }
  set_entry_name(r.entry, new_name);
  r.dirty = true;
  return kCardResultReady;
}

int32_t CardGciFolder::read(CardFileHandle& handle, void* buffer, uint32_t length) {
  CardGciRecord* r = live_record(handle.file_number);
  if (!r || !r->open) return kCardResultNoCard;
  const int64_t data_size = int64_t(r->file_size) - int64_t(kDirEntrySize);
  if (handle.offset < 0 || handle.offset > data_size || int64_t(length) > data_size - handle.offset)
    return kCardResultLimit;
  SDL_IOStream* io = open_io(file_path(*r), "r+b");
  if (!io) return kCardResultNoFile;
  const bool ok = read_exact_at(io, int64_t(handle.offset) + int64_t(kDirEntrySize), buffer, length);
  ruvive::close_io(io);
  return ok ? kCardResultReady : kCardResultIoError;
}

int32_t CardGciFolder::write(CardFileHandle& handle, const void* data, uint32_t length) {
  CardGciRecord* r = live_record(handle.file_number);
  if (!r || !r->open) return kCardResultNoCard;
  const int64_t data_size = int64_t(r->file_size) - int64_t(kDirEntrySize);
  if (handle.offset < 0 || handle.offset > data_size || int64_t(length) > data_size - handle.offset)
    return kCardResultLimit;
  const fs::path path = file_path(*r);
  SDL_IOStream* probe_io = open_io(path, "r+b");
  if (!probe_io) return kCardResultNoFile;
  ruvive::close_io(probe_io);
  AtomicFileWriter writer;
  if (writer.open(path, AtomicFileWriter::kCopy) &&
      write_exact_at(writer.stream(), int64_t(handle.offset) + int64_t(kDirEntrySize), data, length) && writer.commit())
    return kCardResultReady;
  kCardLog.warn("Failed to write GCI file '{}': {}", r->file_name, SDL_GetError());
  return kCardResultIoError;
}

void CardGciFolder::seek(CardFileHandle& handle, int32_t value, int whence) {
  CardGciRecord* r = live_record(handle.file_number);
  if (!r || !r->open) return;
  handle.offset = seek_offset(handle.offset, value, whence, int64_t(r->file_size) - int64_t(kDirEntrySize));
}

int32_t CardGciFolder::get_status(int32_t n, CardStatus& out) {
  CardGciRecord* r = live_record(n);
  if (!r) return kCardResultNoFile;
  out = card_status_from_entry(r->entry);
  return kCardResultReady;
}

int32_t CardGciFolder::get_status_of(const CardFileHandle& handle, CardStatus& out) {
  return get_status(handle.file_number, out);
}

int32_t CardGciFolder::set_status(int32_t n, const CardStatus& status) {
  CardGciRecord* r = live_record(n);
  if (!r) return kCardResultNoFile;
  apply_status_to_entry(status, r->entry);
  r->dirty = true;
  return kCardResultReady;
}

int32_t CardGciFolder::set_status_of(const CardFileHandle& handle, const CardStatus& status) {
  return set_status(handle.file_number, status);
}

void CardGciFolder::serial_number(uint64_t& out) { out = kGciSerialNumber; }

void CardGciFolder::header_checksums(uint16_t& sum, uint16_t& inverse) { sum = inverse = 0; }

void CardGciFolder::free_space(int32_t& free_bytes, int32_t& free_entries) {
  int64_t used = 0;
  int live = 0;
  for (const CardGciRecord& r : records_) {
    if (r.deleted) continue;
    used += int64_t(r.entry.block_count) * kBlockSize;
    ++live;
  }
  const int64_t bytes = kGciDataSpace - used;
  free_bytes = bytes < 1 ? 0 : int32_t(bytes);
  free_entries = kDirEntryCount - live;
}

void CardGciFolder::encoding(uint16_t& out) { out = encoding_; }

int32_t CardGciFolder::format(int, uint16_t, uint16_t encoding) {
  encoding_ = encoding;
  if (folder_.empty() || !ruvive::create_directory(folder_)) return kCardResultIoError;
  state_ = kCardResultReady;
  return kCardResultReady;
}

int32_t CardGciFolder::commit() {
  if (state_ != kCardResultReady) return state_;
  for (CardGciRecord& r : records_) {
    if (r.deleted || !r.dirty) continue;
    const fs::path path = file_path(r);
    SDL_IOStream* probe_io = open_io(path, "r+b");
    const bool opens = probe_io != nullptr;
    ruvive::close_io(probe_io);
    AtomicFileWriter writer;
    uint8_t bytes[kDirEntrySize];
    entry_to_bytes(r.entry, bytes);
    if (opens && writer.open(path, AtomicFileWriter::kCopy) && write_exact_at(writer.stream(), 0, bytes, sizeof bytes) &&
        writer.commit()) {
      r.dirty = false;
      continue;
    }
    kCardLog.warn("Failed to write GCI file '{}': {}", r.file_name, SDL_GetError());
    // Keep memory in step with the file: take its entry back, or give the folder up.
    if (read_entry(path, r.entry))
      r.dirty = false;
    else
      state_ = kCardResultIoError;
    return kCardResultIoError;
  }
  return kCardResultReady;
}

bool CardGciFolder::open(const fs::path& path) {
  records_.clear();
  state_ = kCardResultNoCard;
  folder_ = path;
  const std::string shown = path_to_utf8(path);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    kCardLog.warn("Failed to inspect GCI folder '{}': {}", shown, ec.message());
    return false;
  }
  if (!fs::is_directory(status)) return false;
  // Save files whose replacement a crash cut short leave their temporary files behind.
  remove_leftover_temporaries(path, [](std::string_view name) { return name.ends_with(".gci"); });

  state_ = kCardResultIoError;
  fs::directory_iterator it(path, ec);
  if (ec) {
    kCardLog.warn("Failed to enumerate GCI folder '{}': {}", shown, ec.message());
    return false;
  }
  std::vector<CardGciRecord> found;
  uint64_t used = 0;  // data bytes claimed by the saves found
  for (; it != fs::directory_iterator();) {
    const fs::directory_entry& item = *it;
    const std::string item_shown = path_to_utf8(item.path());
    const bool regular = item.is_regular_file(ec);
    if (ec) {
      kCardLog.warn("Failed to inspect GCI folder entry '{}': {}", item_shown, ec.message());
      return false;
    }
    if (regular && item.path().extension() == ".gci") {
      SDL_IOStream* io = open_io(item.path(), "r+b");
      if (!io) {
        kCardLog.warn("Failed to open GCI file '{}'", item_shown);
        return false;
      }
      uint8_t bytes[kDirEntrySize];
      const bool read_ok = read_exact(io, bytes, sizeof bytes);
      const Sint64 size = SDL_GetIOSize(io);
      ruvive::close_io(io);
      if (!read_ok || size < Sint64(kDirEntrySize)) {
        kCardLog.warn("Failed to read GCI file '{}'", item_shown);
        return false;
      }
      CardGciRecord record;
      entry_from_bytes(bytes, record.entry);
      for (const CardGciRecord& earlier : found) {
        if (same_identity(earlier.entry, record.entry)) {
          kCardLog.warn("Duplicate CARD identity in GCI folder: '{}' and '{}'", item_shown,
                        path_to_utf8(path / path_from_utf8(earlier.file_name)));
          state_ = kCardResultBroken;
          return false;
        }
      }
      if (found.size() >= size_t(kDirEntryCount)) {
        kCardLog.warn("More than {} saves in GCI folder '{}'", kDirEntryCount, shown);
        state_ = kCardResultBroken;
        return false;
      }
      // A save must hold the blocks its entry claims, and all saves must fit the card.
      const uint64_t claimed = uint64_t(record.entry.block_count) * kBlockSize;
      if (claimed > uint64_t(size) - kDirEntrySize) {
        kCardLog.warn("GCI file '{}' claims {} blocks but holds {} bytes of data", item_shown, record.entry.block_count,
                      uint64_t(size) - kDirEntrySize);
        state_ = kCardResultBroken;
        return false;
      }
      used += claimed;
      if (used > uint64_t(kGciDataSpace)) {
        kCardLog.warn("GCI file '{}' claims {} blocks; with the saves before it the folder needs {} blocks, the card holds {}",
                      item_shown, record.entry.block_count, used / kBlockSize, kGciDataSpace / kBlockSize);
        state_ = kCardResultBroken;
        return false;
      }
      record.file_size = uint64_t(size);
      record.file_name = path_to_utf8(item.path().filename());
      found.push_back(std::move(record));
    }
    it.increment(ec);
    if (ec) {
      kCardLog.warn("Failed to continue enumerating GCI folder '{}': {}", shown, ec.message());
      return false;
    }
  }
  records_ = std::move(found);
  state_ = kCardResultReady;
  return true;
}

void CardGciFolder::close() {
  records_.clear();
  folder_.clear();
  state_ = kCardResultNoCard;
}

fs::path CardGciFolder::image_path() const { return {}; }

int32_t CardGciFolder::state() { return state_; }

void CardGciFolder::probe(CardProbeResult& out, const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    out = {kCardResultReady, kFormatSizeMbit, int32_t(kBlockSize)};
  else
    out = {kCardResultNoCard, 0, 0};
}

}  // namespace ruvive::card
