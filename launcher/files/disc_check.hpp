#pragma once
// A quick read-only verdict on a disc image: its file name and its first 32,776 bytes, judged as
// the game program judges a disc (the same extensions, game IDs, disc number and revision).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace SkyharrowLauncher {

enum class DiscStatus : int32_t { Ok = 0, WrongGame = 1, WrongRevision = 2, FormatNotSupported = 3, Unchecked = 4, Unreadable = 5 };

struct DiscCheckResult {
  DiscStatus status = DiscStatus::Unreadable;
  std::string gameId;  // header bytes 0-5 whenever a header was read
  int32_t revision = -1;
};

// The most the check reads from the start of a file.
inline constexpr size_t kDiscCheckReadSize = 0x8008;

DiscCheckResult CheckDiscImage(const std::filesystem::path& path);
bool HasDiscImageExtension(const std::filesystem::path& path);
std::string LowerExtension(const std::filesystem::path& path);
DiscCheckResult LocateDiscHeader(const std::string& ext, const uint8_t* bytes, size_t count);
DiscCheckResult JudgeDiscHeader(const uint8_t* header);

}  // namespace SkyharrowLauncher
