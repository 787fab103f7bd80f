#include "launcher/files/disc_check.hpp"

#include <cstdio>
#include <memory>

#include "platform/disc_kind.hpp"

namespace SkyharrowLauncher {
namespace {

constexpr uint32_t kRvzMagic = 0x015A5652;
constexpr uint32_t kWiaMagic = 0x01414957;
constexpr uint32_t kCisoMagic = 0x4F534943;
constexpr uint32_t kWbfsMagic = 0x53464257;
constexpr uint32_t kGczMagic = 0xB10BC001;

constexpr const char* kImageExtensions[] = {".iso", ".gcm", ".rvz", ".wia", ".gcz", ".ciso", ".wbfs"};

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

DiscCheckResult Status(DiscStatus status) { return {status, {}, -1}; }

}  // namespace

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext;
  try {
    ext = path.extension().string();
  } catch (...) {
    return {};  // a name that does not convert has no usable extension
  }
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool HasDiscImageExtension(const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path);
  for (const char* known : kImageExtensions)
    if (ext == known) return true;
  return false;
}

DiscCheckResult JudgeDiscHeader(const uint8_t* h) {
  DiscCheckResult result;
  result.gameId.assign(reinterpret_cast<const char*>(h), 6);
  result.revision = h[7];
  const char* code = reinterpret_cast<const char*>(h);
  // The game's own rule decides an accepted disc; the same rule at revision 0 tells a wrong
  // revision from a wrong game.
  if (DiscKindOfHeader(code, code + 4, h[6], 0) != 0) {
    result.status = h[7] == 0 ? DiscStatus::Ok : DiscStatus::WrongRevision;
  } else {
    result.status = DiscStatus::WrongGame;
  }
  return result;
}

DiscCheckResult LocateDiscHeader(const std::string& ext, const uint8_t* bytes, size_t count) {
  const uint32_t magic = count >= 4 ? LittleEndian32(bytes) : 0;
  const bool hasMagic = count >= 4;
  if (hasMagic && (magic == kRvzMagic || magic == kWiaMagic)) {
    if (count < 96) return Status(DiscStatus::Unreadable);
    return JudgeDiscHeader(bytes + 0x58);
  }
  if (hasMagic && magic == kCisoMagic) {
    if (count >= kDiscCheckReadSize && bytes[8] != 0) return JudgeDiscHeader(bytes + 0x8000);
    return Status(DiscStatus::Unreadable);
  }
  if (ext == ".gcz" || (hasMagic && magic == kGczMagic)) return Status(DiscStatus::Unchecked);
  const bool wbfsMagic = hasMagic && magic == kWbfsMagic;
  if (wbfsMagic || ext == ".wbfs") {
    if (count >= 13 && wbfsMagic && bytes[8] >= 9 && bytes[8] <= 14 && bytes[12] != 0) {
      const size_t offset = size_t(1) << bytes[8];
      if (count >= offset + 8) return JudgeDiscHeader(bytes + offset);
    }
    return Status(DiscStatus::Unchecked);
  }
  if (count < 8) return Status(DiscStatus::Unreadable);
  return JudgeDiscHeader(bytes);
}

DiscCheckResult CheckDiscImage(const std::filesystem::path& path) {
  if (!HasDiscImageExtension(path)) return Status(DiscStatus::FormatNotSupported);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Status(DiscStatus::Unreadable);
  auto buffer = std::make_unique<uint8_t[]>(kDiscCheckReadSize);  // zero-filled
  const size_t count = std::fread(buffer.get(), 1, kDiscCheckReadSize, f);
  // A folder opens but does not read; neither does a file another program holds locked.
  const bool failed = count == 0 && std::ferror(f);
  std::fclose(f);
  if (failed) return Status(DiscStatus::Unreadable);
  return LocateDiscHeader(LowerExtension(path), buffer.get(), count);
}

}  // namespace SkyharrowLauncher
