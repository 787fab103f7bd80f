#pragma once

// The raw card image back end: a whole card in one image file (header, two directory copies, two
// BAT copies, data blocks). The system blocks live in memory; changes are recorded in them and
// reach the image at the next commit. Every change to the image goes through a temporary file
// that then replaces it, so the image on disk is always either the old or the new one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "card/card_backend.hpp"

struct SDL_IOStream;

namespace ruvive::card {

class CardRawFile final : public ICard {
 public:
  CardRawFile();
  ~CardRawFile() override;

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

  // In-memory tables, for the raw-image tools and tests.
  const CardTables& tables() const { return *tables_; }
  uint16_t block_count() const { return block_count_; }
  bool dirty() const { return dirty_; }
  // Replaces one directory entry as a recorded change (used by the GCI import).
  void replace_entry(int index, const CardDirEntry& entry);

 private:
  struct ImageFile {
    std::filesystem::path path;
    bool open = false;
    uint64_t size = 0;  // bytes in the file when it was mounted
  };
  enum class ChainOp { kRead, kWrite };

  int32_t load();
  int32_t delete_entry(int index);
  int32_t find_data(const CardFileHandle& handle, uint32_t length, const CardDirEntry*& entry);
  bool write_system_blocks(SDL_IOStream* stream) const;
  void remount_if_dirty();
  void legacy_repair();

  CardBlock header_;
  std::filesystem::path path_;
  ImageFile image_;
  std::unique_ptr<CardTables> tables_;
  uint16_t block_count_ = 2048;
  CardCodes codes_;
  bool dirty_ = false;
  bool loaded_ = false;
};

}  // namespace ruvive::card

extern "C" {
using CARDRawListCallback = void (*)(const char* name, void* user);
// Lists, in directory order, the files of the given game and maker codes in the image.
bool CARDRawListFiles(const char* image_path, const char* game_code, const char* maker_code,
                      CARDRawListCallback callback, void* user);
// The GCI bytes of one file (64-byte entry, then the data): returns the GCI size, writing the
// bytes only when the buffer holds that many; 0 on failure.
uint32_t CARDRawExportFile(const char* image_path, const char* game_code, const char* maker_code,
                           const char* file_name, void* buffer, uint32_t buffer_size);
// Writes a GCI file into the image (created as a 128 Mbit card when missing).
bool CARDRawImportGci(const char* image_path, const void* gci, size_t size, bool overwrite);
bool CARDRawDeleteFile(const char* image_path, const char* game_code, const char* maker_code,
                       const char* file_name);
}
