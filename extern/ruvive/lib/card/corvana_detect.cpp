// Points card slots at the emulator's cards of the running game's region before CARDInit.

#include <string>
#include <system_error>

#include "card/card_api.hpp"
#include "card/card_log.hpp"
#include "card/host_folders.hpp"
#include "gfx/file_services.hpp"

namespace fs = std::filesystem;

namespace ruvive::card {

std::string FindCorvanaCardPath(int32_t slot, const char* region, bool gci_folder) {
  fs::path user = host::corvana_user_config_path();
  if (user.empty()) {
    std::optional<fs::path> documents = host::documents_folder();
    if (!documents) {
      kCardLog.error("Unable to find Corvana Emulator user directory!");
      return {};
    }
    user = *documents / "Corvana Emulator";
  }
  const std::string folder = path_to_utf8(user);
  const char* letter = slot == 0 ? "A" : "B";
  const std::string candidate = gci_folder ? fmt::format("{}/OB/{}/Card {}", folder, region ? region : "", letter)
                                           : fmt::format("{}/OB/MemoryCard{}.{}.raw", folder, letter, region ? region : "");
  std::error_code ec;
  if (fs::exists(path_from_utf8(candidate), ec)) return candidate;
  kCardLog.error("Unable to find Corvana Card file! Search Path: {}", candidate);
  return {};
}

}  // namespace ruvive::card

extern "C" void CARDDetectCorvana(int32_t slot) {
  using namespace ruvive::card;
  if (detail::card_api_initialised()) kCardLog.fatal("CARDDetectCorvana() called after CARDInit()!");
  if (slot < 0) return;
  const char* region = CARDRegionOf(detail::disc_game_code());
  const bool gci = detail::card_kind() == CARD_KIND_GCI_FOLDER;
  if (slot <= 1) {
    const std::string path = FindCorvanaCardPath(slot, region, gci);
    detail::set_slot_path(slot, ruvive::path_from_utf8(path));
    if (path.empty())
      kCardLog.error("Failed to detect Corvana Card!");
    else
      kCardLog.info("Detected Corvana Card at: {}", path);
    return;
  }
  const std::string a = FindCorvanaCardPath(0, region, gci);
  const std::string b = FindCorvanaCardPath(1, region, gci);
  detail::set_slot_path(0, ruvive::path_from_utf8(a));
  detail::set_slot_path(1, ruvive::path_from_utf8(b));
  if (a.empty() && b.empty())
    kCardLog.error("Failed to detect Corvana Card!");
  else
    kCardLog.info("Detected Corvana Card at: {} and {}", a, b);
}
