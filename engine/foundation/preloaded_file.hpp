#pragma once
// Whole disc files outside the paks (movies, music streams), read into memory in 16 KiB chunks
// as soon as they are first opened and shared by name, counted.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/dvd_requests.hpp"

class CPreloadedFile {
 public:
  static constexpr std::uint32_t kChunkBytes = 0x4000;

  static CPreloadedFile* Open(const char* name);
  static void AddRef(CPreloadedFile* handle);
  static void Assign(CPreloadedFile*& target, CPreloadedFile* source);
  static void Release(CPreloadedFile* handle);
  static bool IsLoaded(CPreloadedFile* handle);
  // Copies length bytes from the file offset, within the size (a read past it is cut there).
  static void Read(CPreloadedFile* handle, void* destination, std::uint32_t offset, std::uint32_t length);
  static std::size_t OpenCount();

  ~CPreloadedFile();
  const std::string& Name() const { return name_; }
  std::uint32_t Size() const { return size_; }
  std::int32_t References() const { return references_; }
  std::size_t ChunkCount() const { return chunks_.size(); }

 private:
  explicit CPreloadedFile(const char* name);

  std::string name_;
  std::uint32_t size_ = 0;
  std::int32_t references_ = 1;
  std::vector<std::uint8_t*> chunks_;
  std::vector<std::unique_ptr<CDvdRequest>> requests_;
};
