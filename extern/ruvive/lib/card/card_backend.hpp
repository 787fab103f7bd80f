#pragma once

// The interface both memory-card back ends implement: the raw card image (one file holding the
// whole card) and the GCI folder (one file per save). The card API and the raw-image tools call
// the back ends only through it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "card/card_format.hpp"

namespace ruvive::card {

struct CardFileHandle {
  int32_t file_number = -1;  // directory entry (raw image) or record (GCI folder); -1: no file
  int32_t offset = 0;        // byte position within the file's data
};

struct CardProbeResult {
  int32_t result = kCardResultNoCard;
  int32_t mem_size = 0;     // Mbit
  int32_t sector_size = 0;  // 8192 when a card was found
};

enum CardSeek : int { kCardSeekSet = 0, kCardSeekCurrent = 1, kCardSeekEnd = 2 };

// Operations in the design's slot order. Lengths are byte counts; results are the codes of
// card_format.hpp.
class ICard {
 public:
  virtual ~ICard() = default;
  virtual void set_ids(const char* game_code, const char* maker_code) = 0;
  virtual int32_t open_by_index(int32_t file_number, CardFileHandle& handle) = 0;
  virtual int32_t open_by_name(const char* name, CardFileHandle& handle) = 0;
  virtual int32_t create_file(const char* name, uint32_t size, CardFileHandle& handle) = 0;
  virtual int32_t close_file(CardFileHandle& handle) = 0;
  virtual int32_t delete_by_index(int32_t file_number) = 0;
  virtual int32_t delete_by_name(const char* name) = 0;
  virtual int32_t delete_by_handle(CardFileHandle& handle) = 0;
  virtual int32_t rename_file(const char* old_name, const char* new_name) = 0;
  virtual int32_t write(CardFileHandle& handle, const void* data, uint32_t length) = 0;
  virtual int32_t read(CardFileHandle& handle, void* buffer, uint32_t length) = 0;
  virtual void seek(CardFileHandle& handle, int32_t value, int whence) = 0;
  virtual int32_t get_status(int32_t file_number, CardStatus& out) = 0;
  virtual int32_t get_status_of(const CardFileHandle& handle, CardStatus& out) = 0;
  virtual int32_t set_status(int32_t file_number, const CardStatus& status) = 0;
  virtual int32_t set_status_of(const CardFileHandle& handle, const CardStatus& status) = 0;
  virtual void set_game_code(const char* code) = 0;
  virtual const char* game_code() const = 0;  // null when not four characters long
  virtual void set_maker_code(const char* code) = 0;
  virtual const char* maker_code() const = 0;  // null when not two characters long
  virtual void serial_number(uint64_t& out) = 0;
  virtual void header_checksums(uint16_t& sum, uint16_t& inverse) = 0;
  virtual void free_space(int32_t& free_bytes, int32_t& free_entries) = 0;
  virtual void encoding(uint16_t& out) = 0;
  virtual int32_t format(int flash_row, uint16_t size_mbit, uint16_t encoding) = 0;
  virtual int32_t commit() = 0;
  virtual bool open(const std::filesystem::path& path) = 0;
  virtual void close() = 0;
  virtual std::filesystem::path image_path() const = 0;
  virtual int32_t state() = 0;
  virtual void probe(CardProbeResult& out, const std::filesystem::path& path) = 0;
};

// Position arithmetic shared by both back ends: the new offset of a seek, kept within s32.
int32_t seek_offset(int32_t current, int32_t value, int whence, int64_t data_length);

// Removes the temporary files that replacing writes leave beside a file of `folder` when the
// program ends before they finish ("<name>.tmp-<number>"), for every name `belongs` accepts.
// Called when a card is mounted, so that ended runs cannot pile them up. Returns how many went.
int remove_leftover_temporaries(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view name)>& belongs);

}  // namespace ruvive::card
