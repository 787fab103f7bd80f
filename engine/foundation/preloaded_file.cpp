#include "engine/foundation/preloaded_file.hpp"

#include <algorithm>
#include <cstring>
#include <list>
#include <strings.h>

#include "engine/foundation/resource_loader.hpp"

namespace {

// Every open record, in order of first opening; main thread only.
std::list<std::unique_ptr<CPreloadedFile>>& Records() {
  static std::list<std::unique_ptr<CPreloadedFile>> records;
  return records;
}

}  // namespace

CPreloadedFile::CPreloadedFile(const char* name) : name_(name) {
  CDvdFile file(name);
  size_ = file.Length() > 0 ? std::uint32_t(file.Length()) : 0;
  for (std::uint32_t offset = 0; offset < size_; offset += kChunkBytes) {
    const std::uint32_t remaining = size_ - offset;
    const std::uint32_t length = remaining <= kChunkBytes ? (remaining + 31) & ~31u : kChunkBytes;
    std::uint8_t* buffer = AllocResourceBuffer(length);
    chunks_.push_back(buffer);
    requests_.push_back(file.AsyncSeekRead(buffer, length, 0, std::int32_t(offset)));
  }
}

CPreloadedFile::~CPreloadedFile() {
  for (auto& request : requests_)
    if (!request->IsComplete()) request->RequestCancel();
  requests_.clear();
  for (std::uint8_t* chunk : chunks_) FreeResourceBuffer(chunk);
}

CPreloadedFile* CPreloadedFile::Open(const char* name) {
  for (auto& record : Records())
    if (strcasecmp(record->name_.c_str(), name) == 0) {
      ++record->references_;
      return record.get();
    }
  Records().push_back(std::unique_ptr<CPreloadedFile>(new CPreloadedFile(name)));
  return Records().back().get();
}

void CPreloadedFile::AddRef(CPreloadedFile* handle) {
  if (handle) ++handle->references_;
}

void CPreloadedFile::Assign(CPreloadedFile*& target, CPreloadedFile* source) {
  if (target == source) return;
  if (target) Release(target);
  target = source;
  AddRef(source);
}

void CPreloadedFile::Release(CPreloadedFile* handle) {
  if (!handle) return;
  auto& records = Records();
  for (auto it = records.begin(); it != records.end(); ++it)
    if (strcasecmp((*it)->name_.c_str(), handle->name_.c_str()) == 0) {
      if (--(*it)->references_ <= 0) records.erase(it);
      return;
    }
}

bool CPreloadedFile::IsLoaded(CPreloadedFile* handle) {
  if (!handle) return false;
  if (handle->requests_.empty()) return true;
  if (!handle->requests_.back()->IsComplete()) return false;
  // Reads complete in the order issued; a failed one has completed too (with zeros).
  for (auto& request : handle->requests_) request->WaitForCompletion();
  handle->requests_.clear();
  return true;
}

void CPreloadedFile::Read(CPreloadedFile* handle, void* destination, std::uint32_t offset, std::uint32_t length) {
  if (!handle || offset >= handle->size_) return;
  length = std::min(length, handle->size_ - offset);
  auto* out = static_cast<std::uint8_t*>(destination);
  while (length > 0) {
    const std::uint32_t chunk = offset / kChunkBytes, within = offset % kChunkBytes;
    const std::uint32_t n = std::min(length, kChunkBytes - within);
    std::memcpy(out, handle->chunks_[chunk] + within, n);
    out += n;
    offset += n;
    length -= n;
  }
}

std::size_t CPreloadedFile::OpenCount() { return Records().size(); }
