#pragma once

// The GCI folder back end: every save is one GCI file (its 64-byte directory entry, big-endian,
// followed by the save's data) in one folder. Deleted saves move to the "_deleted" subfolder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "card/card_backend.hpp"
#include "gfx/file_services.hpp"

namespace ruvive::card {

struct CardGciRecord {
  CardDirEntry entry;
  uint64_t file_size = 0;  // bytes, the 64-byte entry included
  std::string file_name;   // UTF-8 name within the folder
  bool open = false;
  bool deleted = false;  // a tombstone; its number is reused by the next new file
  bool dirty = false;    // the entry must be written into the file at the next commit
};

// Capacity reported to the game: 2043 blocks of data space.
constexpr int64_t kGciDataSpace = 0xFF6000;
constexpr uint64_t kGciSerialNumber = 0x4743494600000001ull;

class CardGciFolder final : public ICard {
 public:
  CardGciFolder() = default;
  ~CardGciFolder() override = default;

  void set_ids(const char* game_code, const char* maker_code) override;
  int32_t open_by_index(int32_t file_number, CardFileHandle& handle) override;
  int32_t open_by_name(const char* name, CardFileHandle& handle) override;
  int32_t create_file(const char* name, uint32_t size, CardFileHandle& handle) override;
  int32_t close_file(CardFileHandle& handle) override;
  int32_t delete_by_index(int32_t file_number) override;
  int32_t delete_by_name(const char* name) override;
  int32_t delete_by_handle(CardFileHandle& handle) override;
  int32_t rename_file(const char* old_name, const char* new_name) override;
  int32_t write(CardFileHandle& handle, const void* data, uint32_t length) override;
  int32_t read(CardFileHandle& handle, void* buffer, uint32_t length) override;
  void seek(CardFileHandle& handle, int32_t value, int whence) override;
  int32_t get_status(int32_t file_number, CardStatus& out) override;
  int32_t get_status_of(const CardFileHandle& handle, CardStatus& out) override;
  int32_t set_status(int32_t file_number, const CardStatus& status) override;
  int32_t set_status_of(const CardFileHandle& handle, const CardStatus& status) override;
  void set_game_code(const char* code) override;
  const char* game_code() const override;
  void set_maker_code(const char* code) override;
  const char* maker_code() const override;
  void serial_number(uint64_t& out) override;
  void header_checksums(uint16_t& sum, uint16_t& inverse) override;
  void free_space(int32_t& free_bytes, int32_t& free_entries) override;
  void encoding(uint16_t& out) override;
  int32_t format(int flash_row, uint16_t size_mbit, uint16_t encoding) override;
  int32_t commit() override;
  bool open(const std::filesystem::path& path) override;
  void close() override;
  std::filesystem::path image_path() const override;
  int32_t state() override;
  void probe(CardProbeResult& out, const std::filesystem::path& path) override;

  const std::vector<CardGciRecord>& records() const { return records_; }
  // The file name a save of that name gets in the folder: "<maker>-<game>-<name>.gci" with
  // characters that files cannot carry replaced, numbered when the name is taken. Empty on an
  // inspection failure.
  std::optional<std::string> make_gci_file_name(const char* save_name) const;

 private:
  CardGciRecord* live_record(int32_t n);
  int find_by_name(const char* name) const;
  std::filesystem::path file_path(const CardGciRecord& r) const { return folder_ / ruvive::path_from_utf8(r.file_name); }

  std::vector<CardGciRecord> records_;
  std::filesystem::path folder_;
  int32_t state_ = kCardResultNoCard;
  uint16_t encoding_ = 0;
  CardCodes codes_;
};

}  // namespace ruvive::card
