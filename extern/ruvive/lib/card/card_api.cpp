#include "card/card_api.hpp"

#include <cstring>
#include <memory>
#include <system_error>

#include "card/card_gci_folder.hpp"
#include "card/card_log.hpp"
#include "card/card_raw_file.hpp"
#include "gfx/file_services.hpp"
#include "kit_config.hpp"

namespace fs = std::filesystem;
using namespace ruvive::card;
using ruvive::path_to_utf8;
using ruvive::path_from_utf8;

namespace {

struct CardApiState {
  std::unique_ptr<ICard> backend[2];  // destroyed at exit, slot 1 first
  fs::path path[2];
  bool initialised = false;
  int32_t kind = CARD_KIND_GCI_FOLDER;
  char disc_game_code[5] = {};
};

CardApiState& api() {
  static CardApiState state;
  return state;
}

bool slot_valid(int32_t slot) { return slot == 0 || slot == 1; }

fs::path base_folder() {
  if (const char* folder = ruvive::user_folder()) return path_from_utf8(folder);
  std::error_code ec;
  return fs::current_path(ec);
}

std::unique_ptr<ICard> make_backend(int32_t kind) {
  if (kind == CARD_KIND_RAW_IMAGE) return std::make_unique<CardRawFile>();
  return std::make_unique<CardGciFolder>();
}

// The check every card operation starts with: -128 for a bad slot, -3 without a card.
int32_t card_check(int32_t slot) {
  if (!slot_valid(slot)) return kCardResultFatal;
  if (!CARDSlotHasCard(slot)) return kCardResultNoCard;
  return kCardResultReady;
}

ICard& card(int32_t slot) { return *api().backend[slot]; }

int32_t notify(int32_t slot, int32_t result, CARDCallback callback) {
  if (callback) callback(slot, result);
  return result;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

// A slot without a mounted card gets a fresh one at its path.
void create_card_if_missing(int32_t slot) {
  CardApiState& s = api();
  if (!s.backend[slot] || s.path[slot].empty() || path_exists(s.path[slot])) return;
  ICard& c = *s.backend[slot];
  c.open(s.path[slot]);
  c.format(0, kFormatSizeMbit, 0);
  c.close();
  c.open(s.path[slot]);
}

int32_t stubbed(int32_t slot, const char* name) {
  if (!slot_valid(slot)) return kCardResultFatal;
  kCardLog.debug("{} is stubbed.", name);
  return kCardResultReady;
}

}  // namespace

namespace ruvive::card {

const char* CARDRegionOf(const char* game_code) {
  if (game_code && std::strlen(game_code) >= 4) {
    if (game_code[3] == 'J') return "JAP";
    if (game_code[3] == 'P') return "EUR";
  }
  return "USA";
}

fs::path CARDDefaultCardPath(const fs::path& base, const char* game_code, int32_t form, int32_t slot) {
  if (base.empty() || !game_code || !*game_code) return {};
  const char* region = CARDRegionOf(game_code);
  const char* letter = slot == 0 ? "A" : "B";
  if (form == CARD_PATH_FORM_GCI_FOLDER) return base / region / (std::string("Card ") + letter);
  return base / fmt::format("MemoryCard{}.{}.raw", letter, region);
}

namespace detail {
int32_t card_kind() { return api().kind; }
int32_t path_form_of_kind() { return api().kind == CARD_KIND_GCI_FOLDER ? CARD_PATH_FORM_GCI_FOLDER : CARD_PATH_FORM_RAW_IMAGE; }
bool card_api_initialised() { return api().initialised; }
const char* disc_game_code() { return api().disc_game_code; }
void set_slot_path(int32_t slot, const fs::path& path) {
  if (slot_valid(slot)) api().path[slot] = path;
}
fs::path slot_path(int32_t slot) { return slot_valid(slot) ? api().path[slot] : fs::path(); }
void reset_card_api() {
  CardApiState& s = api();
  s.backend[1].reset();
  s.backend[0].reset();
  s.path[0].clear();
  s.path[1].clear();
  s.initialised = false;
  s.kind = CARD_KIND_GCI_FOLDER;
  std::memset(s.disc_game_code, 0, sizeof s.disc_game_code);
}
}  // namespace detail

}  // namespace ruvive::card

extern "C" {

void ruvive_card_set_disc_game_code(const char* game_code) {
  char* code = api().disc_game_code;
  std::memset(code, 0, 5);
  if (game_code) std::strncpy(code, game_code, 4);
}

void CARDSetCardKind(int32_t kind) {
  if (kind == CARD_KIND_RAW_IMAGE || kind == CARD_KIND_GCI_FOLDER) api().kind = kind;
}

void CARDSetBasePath(const char* folder, int32_t slot) {
  if (api().initialised) kCardLog.fatal("CARDSetBasePath() called after CARDInit()!");
  std::string text = folder ? folder : "";
  fs::path base = path_from_utf8(text);
  if (!text.empty() && text.back() != '/' && text.back() != '\\') {
    std::error_code ec;
    const fs::file_status status = fs::status(base, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      // Cannot tell: keep the text as the folder.
      kCardLog.warn("Failed to inspect card base path '{}': {}", text, ec.message());
    } else if (!fs::is_directory(status)) {
      base = base.parent_path();
      kCardLog.warn("Path supplied a filename, discarding. New Path: {}", path_to_utf8(base));
    }
  }
  const int32_t form = detail::path_form_of_kind();
  const char* game = api().disc_game_code;
  for (int32_t s = 0; s < 2; ++s) {
    if (slot == s || slot > 1) api().path[s] = CARDDefaultCardPath(base, game, form, s);
  }
}

void CARDInit(const char* game_code, const char* maker_code) {
  CardApiState& s = api();
  if (s.initialised) return;
  s.initialised = true;
  kCardLog.info("CARD API Initialized BUILT <{} {}>", __DATE__, __TIME__);
  for (int32_t slot = 0; slot < 2; ++slot) {
    s.backend[slot] = make_backend(s.kind);
    s.backend[slot]->set_ids(game_code, maker_code);
  }
  bool loaded = false;
  const fs::path base = base_folder();
  for (int32_t slot = 0; slot < 2; ++slot) {
    if (s.path[slot].empty())
      s.path[slot] = CARDDefaultCardPath(base, game_code, detail::path_form_of_kind(), slot);
    if (s.path[slot].empty()) continue;
    const std::string shown = path_to_utf8(s.path[slot]);
    std::error_code ec;
    const bool exists = fs::exists(s.path[slot], ec);
    if (ec) {
      kCardLog.warn("Failed to inspect OB Card path '{}': {}", shown, ec.message());
    } else if (exists) {
      if (s.backend[slot]->open(s.path[slot])) {
        kCardLog.info("Loaded OB Card Image: {}", shown);
        loaded = true;
      } else {
        kCardLog.warn("Failed to load OB Card Image: {}", shown);
      }
    }
  }
  if (!loaded) create_card_if_missing(0);
}

bool CARDMoveBaseFolder(const char* folder) {
  CardApiState& s = api();
  if (!folder || !*folder || !s.initialised) return false;
  const fs::path base = path_from_utf8(folder);
  bool loaded = false;
  for (int32_t slot = 0; slot < 2; ++slot) {
    if (!s.backend[slot]) continue;
    s.backend[slot]->close();
    s.path[slot] = CARDDefaultCardPath(base, s.disc_game_code, detail::path_form_of_kind(), slot);
    if (path_exists(s.path[slot]) && s.backend[slot]->open(s.path[slot])) loaded = true;
  }
  if (!loaded) create_card_if_missing(0);
  kCardLog.info("Card base moved to: {}", folder);
  return CARDSlotHasCard(0);
}

bool CARDRemount(int32_t slot) {
  CardApiState& s = api();
  if (!s.initialised || !slot_valid(slot) || !s.backend[slot] || s.path[slot].empty()) return false;
  s.backend[slot]->close();
  return s.backend[slot]->open(s.path[slot]);
}

void CARDSetSlotIds(int32_t slot, const char* game_code, const char* maker_code) {
  if (!slot_valid(slot) || !api().backend[slot]) return;
  api().backend[slot]->set_game_code(game_code);
  api().backend[slot]->set_maker_code(maker_code);
}

int32_t CARDIsPresent(int32_t slot) {
  if (!api().initialised || !slot_valid(slot) || api().path[slot].empty()) return 0;
  return detail::path_form_of_kind();
}

size_t CARDCopyPathUtf8(const char* path, char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  if (!path || !*path) return 0;
  const size_t needed = std::strlen(path) + 1;
  if (buffer && size >= needed) std::memcpy(buffer, path, needed);
  return needed;
}

size_t CARDImagePathOf(const char* game_code, int32_t form, int32_t slot, char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  if (!slot_valid(slot) || (form != CARD_PATH_FORM_GCI_FOLDER && form != CARD_PATH_FORM_RAW_IMAGE)) return 0;
  const fs::path path = form == CARDIsPresent(slot) ? api().path[slot]
                                                     : CARDDefaultCardPath(base_folder(), game_code, form, slot);
  return CARDCopyPathUtf8(path_to_utf8(path).c_str(), buffer, size);
}

bool CARDSlotHasCard(int32_t slot) {
  const CardApiState& s = api();
  return s.initialised && slot_valid(slot) && s.backend[slot] && path_exists(s.path[slot]);
}

bool CARDProbe(int32_t slot) {
  const CardApiState& s = api();
  if (!s.initialised || !slot_valid(slot) || !s.backend[slot]) return false;
  CardProbeResult r;
  s.backend[slot]->probe(r, s.path[slot]);
  return r.result != kCardResultNoCard;
}

int32_t CARDGeometry(int32_t slot, int32_t* mem_size, int32_t* sector_size) {
  if (!slot_valid(slot)) return kCardResultFatal;
  if (!api().initialised || !api().backend[slot]) return kCardResultNoCard;
  CardProbeResult r;
  card(slot).probe(r, api().path[slot]);
  if (mem_size) *mem_size = r.mem_size;
  if (sector_size) *sector_size = r.sector_size;
  return r.result;
}

int32_t CARDAttachSync(int32_t slot) { return card_check(slot); }

int32_t CARDAttach(int32_t slot, void*, CARDCallback, CARDCallback callback) {
  if (!slot_valid(slot)) return kCardResultFatal;
  return notify(slot, CARDAttachSync(slot), callback);
}

int32_t CARDDetach(int32_t slot) {
  if (int32_t r = card_check(slot)) return r;
  return card(slot).commit();
}

int32_t CARDVerify(int32_t slot) {
  if (int32_t r = card_check(slot)) return r;
  return card(slot).state();
}

int32_t CARDVerifyFull(int32_t slot) { return CARDVerify(slot); }
int32_t CARDLastResult(int32_t slot) { return CARDVerify(slot); }

int32_t CARDVerifyAsync(int32_t slot, CARDCallback callback) {
  if (int32_t r = card_check(slot)) return r;
  if (callback) callback(slot, card(slot).state());
  return card(slot).state();
}

int32_t CARDVerifyFullAsync(int32_t slot, int32_t, CARDCallback callback) { return CARDVerifyAsync(slot, callback); }

int32_t CARDFormat(int32_t slot) {
  if (int32_t r = card_check(slot)) return r;
  return card(slot).format(slot, kFormatSizeMbit, 0);
}

int32_t CARDFormatAsync(int32_t slot, CARDCallback callback) {
  if (!slot_valid(slot)) return kCardResultFatal;
  return notify(slot, CARDFormat(slot), callback);
}

int32_t CARDFreeSpace(int32_t slot, int32_t* free_bytes, int32_t* free_entries) {
  if (int32_t r = card_check(slot)) return r;
  int32_t bytes = 0, entries = 0;
  card(slot).free_space(bytes, entries);
  if (free_bytes) *free_bytes = bytes;
  if (free_entries) *free_entries = entries;
  return kCardResultReady;
}

int32_t CARDEncoding(int32_t slot, uint16_t* encoding) {
  if (int32_t r = card_check(slot)) return r;
  uint16_t e = 0;
  card(slot).encoding(e);
  if (encoding) *encoding = e;
  return kCardResultReady;
}

int32_t CARDSectorSize(int32_t slot, uint32_t* size) {
  if (int32_t r = card_check(slot)) return r;
  if (size) *size = kBlockSize;
  return kCardResultReady;
}

int32_t CARDSerialNumber(int32_t slot, uint64_t* serial) {
  if (int32_t r = card_check(slot)) return r;
  uint64_t s = 0;
  card(slot).serial_number(s);
  if (serial) *serial = s;
  return kCardResultReady;
}

int32_t CARDNewFileSync(int32_t slot, const char* name, int32_t size, CardFileInfo* info) {
  if (int32_t r = card_check(slot)) return r;
  if (!name || !info || size <= 0) return kCardResultFatal;
  CardFileHandle handle;
  const int32_t r = card(slot).create_file(name, uint32_t(size), handle);
  if (r != kCardResultReady) {
    kCardLog.error("Failed to create file: {}", name);
    return r;
  }
  *info = {slot, handle.file_number, handle.offset};
  return card(slot).commit();
}

int32_t CARDNewFile(int32_t slot, const char* name, int32_t size, CardFileInfo* info, CARDCallback callback) {
  if (!slot_valid(slot)) return kCardResultFatal;
  return notify(slot, CARDNewFileSync(slot, name, size, info), callback);
}

int32_t CARDOpenFile(int32_t slot, const char* name, CardFileInfo* info) {
  if (int32_t r = card_check(slot)) return r;
  if (!name || !info) return kCardResultFatal;
  CardFileHandle handle;
  const int32_t r = card(slot).open_by_name(name, handle);
  if (r == kCardResultNoFile) {
    kCardLog.debug("No file to open: {}", name);
    return r;
  }
  if (r != kCardResultReady) {
    kCardLog.error("Failed to open file: {}", name);
    return r;
  }
  *info = {slot, handle.file_number, handle.offset};
  return r;
}

int32_t CARDOpenByNumber(int32_t slot, int32_t file_number, CardFileInfo* info) {
  if (int32_t r = card_check(slot)) return r;
  if (!info) return kCardResultFatal;
  CardFileHandle handle;
  const int32_t r = card(slot).open_by_index(file_number, handle);
  if (r != kCardResultReady) {
    kCardLog.error("Failed to open file at idx: {}", file_number);
    return r;
  }
  *info = {slot, handle.file_number, handle.offset};
  return r;
}

int32_t CARDCloseFile(CardFileInfo* info) {
  if (!info) return kCardResultFatal;
  if (int32_t r = card_check(info->slot)) return r;
  CardFileHandle handle{info->file_number, info->offset};
  const int32_t r = card(info->slot).close_file(handle);
  if (r != kCardResultReady) kCardLog.error("Failed to close file at idx: {}", info->file_number);
  return r;
}

int32_t CARDReadFile(CardFileInfo* info, void* buffer, int32_t length, int32_t offset) {
  if (length < 0 || offset < 0 || !buffer || !info || !slot_valid(info->slot)) return kCardResultFatal;
  if (!CARDSlotHasCard(info->slot)) return kCardResultNoCard;
  ICard& c = card(info->slot);
  CardFileHandle handle{info->file_number, info->offset};
  c.seek(handle, offset, kCardSeekSet);
  const int32_t r = c.read(handle, buffer, uint32_t(length));
  if (r != kCardResultReady) kCardLog.error("Failed to read {} bytes from card", length);
  return r;
}

int32_t CARDReadFileAsync(CardFileInfo* info, void* buffer, int32_t length, int32_t offset, CARDCallback callback) {
  if (!info) return kCardResultFatal;
  const int32_t r = CARDReadFile(info, buffer, length, offset);
  if (!slot_valid(info->slot)) return r;
  return notify(info->slot, r, callback);
}

int32_t CARDWriteFileSync(CardFileInfo* info, const void* data, int32_t length, int32_t offset) {
  if (length < 0 || offset < 0 || !data || !info || !slot_valid(info->slot)) return kCardResultFatal;
  if (!CARDSlotHasCard(info->slot)) return kCardResultNoCard;
  ICard& c = card(info->slot);
  CardFileHandle handle{info->file_number, info->offset};
  c.seek(handle, offset, kCardSeekSet);
  const int32_t r = c.write(handle, data, uint32_t(length));
  if (r != kCardResultReady) {
    kCardLog.error("Failed to write {} bytes to card", length);
    return r;
  }
  return c.commit();
}

int32_t CARDWriteFile(CardFileInfo* info, const void* data, int32_t length, int32_t offset, CARDCallback callback) {
  if (!info) return kCardResultFatal;
  const int32_t r = CARDWriteFileSync(info, data, length, offset);
  if (!slot_valid(info->slot)) return r;
  return notify(info->slot, r, callback);
}

int32_t CARDDeleteFile(int32_t slot, const char* name) {
  if (int32_t r = card_check(slot)) return r;
  const int32_t r = card(slot).delete_by_name(name);
  if (r != kCardResultReady) {
    kCardLog.error("Failed to delete file: {}", name ? name : "");
    return r;
  }
  return card(slot).commit();
}

int32_t CARDDeleteFileAsync(int32_t slot, const char* name, CARDCallback callback) {
  if (!slot_valid(slot)) return kCardResultFatal;
  return notify(slot, CARDDeleteFile(slot, name), callback);
}

int32_t CARDDeleteByNumberSync(int32_t slot, int32_t file_number) {
  if (int32_t r = card_check(slot)) return r;
  const int32_t r = card(slot).delete_by_index(file_number);
  if (r != kCardResultReady) {
    kCardLog.error("Failed to delete file at idx: {}", file_number);
    return r;
  }
  return card(slot).commit();
}

int32_t CARDDeleteByNumber(int32_t slot, int32_t file_number, CARDCallback callback) {
  if (!slot_valid(slot)) return kCardResultFatal;
  return notify(slot, CARDDeleteByNumberSync(slot, file_number), callback);
}

int32_t CARDRenameFile(int32_t slot, const char* old_name, const char* new_name) {
  if (int32_t r = card_check(slot)) return r;
  const int32_t r = card(slot).rename_file(old_name, new_name);
  if (r != kCardResultReady) return r;
  return card(slot).commit();
}

int32_t CARDRenameFileAsync(int32_t slot, const char* old_name, const char* new_name, CARDCallback callback) {
  if (!slot_valid(slot)) return kCardResultFatal;
  return notify(slot, CARDRenameFile(slot, old_name, new_name), callback);
}

int32_t CARDGetStatus(int32_t slot, int32_t file_number, CardStatus* status) {
  if (int32_t r = card_check(slot)) return r;
  if (!status) return kCardResultFatal;
  CardStatus s;
  const int32_t r = card(slot).get_status(file_number, s);
  if (r != kCardResultReady) {
    kCardLog.error("Failed to get status of file at idx: {}", file_number);
    return r;
  }
  *status = s;
  return kCardResultReady;
}

int32_t CARDSetStatusSync(int32_t slot, int32_t file_number, const CardStatus* status) {
  if (int32_t r = card_check(slot)) return r;
  if (!status) return kCardResultFatal;
  const CardStatus copy = *status;
  const int32_t r = card(slot).set_status(file_number, copy);
  if (r != kCardResultReady) {
    kCardLog.error("Failed to set status of file at idx: {}", file_number);
    return r;
  }
  return card(slot).commit();
}

int32_t CARDSetStatus(int32_t slot, int32_t file_number, const CardStatus* status, CARDCallback callback) {
  if (!slot_valid(slot)) return kCardResultFatal;
  return notify(slot, CARDSetStatusSync(slot, file_number, status), callback);
}

int32_t CARDGetAttributes(int32_t slot, int32_t, uint8_t*) { return stubbed(slot, "CARDGetAttributes"); }
int32_t CARDGetMemSize(int32_t slot, uint16_t*) { return stubbed(slot, "CARDGetMemSize"); }
int32_t __CARDGetStatusEx(int32_t slot, int32_t, void*) { return stubbed(slot, "__CARDGetStatusEx"); }
int32_t CARDSetAttributes(int32_t slot, int32_t, uint8_t) { return stubbed(slot, "CARDSetAttributes"); }
int32_t CARDSetAttributesAsync(int32_t slot, int32_t, uint8_t, CARDCallback) {
  return stubbed(slot, "CARDSetAttributesAsync");
}
int32_t __CARDSetStatusEx(int32_t slot, int32_t, const void*) { return stubbed(slot, "__CARDSetStatusEx"); }

int32_t CARDGetXferredBytes(int32_t slot) {
  if (int32_t r = card_check(slot)) return r;
  return stubbed(slot, "CARDGetXferredBytes");
}

int32_t CARDNoCardForSlot(int32_t slot) { return slot_valid(slot) ? kCardResultNoCard : kCardResultFatal; }
int32_t CARDNoCard(void) { return kCardResultNoCard; }

}  // extern "C"
