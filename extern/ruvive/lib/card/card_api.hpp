#pragma once

// The emulated memory-card interface: two slots (0 = A, 1 = B), each served by a raw-image or a
// GCI-folder back end. Asynchronous variants do their work at once and call their callback before
// they return. Set-up calls (card kind, base folder, emulator detection) must come before
// CARDInit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "card/card_format.hpp"

extern "C" {

using CardStatus = ruvive::card::CardStatus;

struct CardFileInfo {
  int32_t slot;
  int32_t file_number;
  int32_t offset;
};

using CARDCallback = void (*)(int32_t slot, int32_t result);

// Card kinds and path forms.
enum : int32_t { CARD_KIND_RAW_IMAGE = 0, CARD_KIND_GCI_FOLDER = 1 };
enum : int32_t { CARD_PATH_FORM_GCI_FOLDER = 1, CARD_PATH_FORM_RAW_IMAGE = 2 };

// Set-up.
void CARDSetCardKind(int32_t kind);
void CARDSetBasePath(const char* folder, int32_t slot);
void CARDDetectCorvana(int32_t slot);
void CARDInit(const char* game_code, const char* maker_code);
bool CARDMoveBaseFolder(const char* folder);
bool CARDRemount(int32_t slot);
void CARDSetSlotIds(int32_t slot, const char* game_code, const char* maker_code);

// Queries.
int32_t CARDIsPresent(int32_t slot);
size_t CARDImagePathOf(const char* game_code, int32_t form, int32_t slot, char* buffer, size_t size);
size_t CARDCopyPathUtf8(const char* path, char* buffer, size_t size);
bool CARDSlotHasCard(int32_t slot);
bool CARDProbe(int32_t slot);
int32_t CARDGeometry(int32_t slot, int32_t* mem_size, int32_t* sector_size);

// Mounting and checks.
int32_t CARDAttachSync(int32_t slot);
int32_t CARDAttach(int32_t slot, void* work_area, CARDCallback detach_callback, CARDCallback callback);
int32_t CARDDetach(int32_t slot);
int32_t CARDVerify(int32_t slot);
int32_t CARDVerifyFull(int32_t slot);
int32_t CARDLastResult(int32_t slot);
int32_t CARDVerifyAsync(int32_t slot, CARDCallback callback);
int32_t CARDVerifyFullAsync(int32_t slot, int32_t ignored, CARDCallback callback);
int32_t CARDFormat(int32_t slot);
int32_t CARDFormatAsync(int32_t slot, CARDCallback callback);
int32_t CARDFreeSpace(int32_t slot, int32_t* free_bytes, int32_t* free_entries);
int32_t CARDEncoding(int32_t slot, uint16_t* encoding);
int32_t CARDSectorSize(int32_t slot, uint32_t* size);
int32_t CARDSerialNumber(int32_t slot, uint64_t* serial);

// Files.
int32_t CARDNewFileSync(int32_t slot, const char* name, int32_t size, CardFileInfo* info);
int32_t CARDNewFile(int32_t slot, const char* name, int32_t size, CardFileInfo* info, CARDCallback callback);
int32_t CARDOpenFile(int32_t slot, const char* name, CardFileInfo* info);
int32_t CARDOpenByNumber(int32_t slot, int32_t file_number, CardFileInfo* info);
int32_t CARDCloseFile(CardFileInfo* info);
int32_t CARDReadFile(CardFileInfo* info, void* buffer, int32_t length, int32_t offset);
int32_t CARDReadFileAsync(CardFileInfo* info, void* buffer, int32_t length, int32_t offset, CARDCallback callback);
int32_t CARDWriteFileSync(CardFileInfo* info, const void* data, int32_t length, int32_t offset);
int32_t CARDWriteFile(CardFileInfo* info, const void* data, int32_t length, int32_t offset, CARDCallback callback);
int32_t CARDDeleteFile(int32_t slot, const char* name);
int32_t CARDDeleteFileAsync(int32_t slot, const char* name, CARDCallback callback);
int32_t CARDDeleteByNumberSync(int32_t slot, int32_t file_number);
int32_t CARDDeleteByNumber(int32_t slot, int32_t file_number, CARDCallback callback);
int32_t CARDRenameFile(int32_t slot, const char* old_name, const char* new_name);
int32_t CARDRenameFileAsync(int32_t slot, const char* old_name, const char* new_name, CARDCallback callback);
int32_t CARDGetStatus(int32_t slot, int32_t file_number, CardStatus* status);
int32_t CARDSetStatusSync(int32_t slot, int32_t file_number, const CardStatus* status);
int32_t CARDSetStatus(int32_t slot, int32_t file_number, const CardStatus* status, CARDCallback callback);

// Entries without work on a PC.
int32_t CARDGetAttributes(int32_t slot, int32_t file_number, uint8_t* attributes);
int32_t CARDGetMemSize(int32_t slot, uint16_t* size);
int32_t __CARDGetStatusEx(int32_t slot, int32_t file_number, void* entry);
int32_t CARDSetAttributes(int32_t slot, int32_t file_number, uint8_t attributes);
int32_t CARDSetAttributesAsync(int32_t slot, int32_t file_number, uint8_t attributes, CARDCallback callback);
int32_t __CARDSetStatusEx(int32_t slot, int32_t file_number, const void* entry);
int32_t CARDGetXferredBytes(int32_t slot);
int32_t CARDNoCardForSlot(int32_t slot);
int32_t CARDNoCard(void);

// The DVD emulation publishes the mounted disc's four-character game code here; the card paths
// of the set-up calls are made with it.
void ruvive_card_set_disc_game_code(const char* game_code);

}  // extern "C"

namespace ruvive::card {

// "JAP", "EUR" or "USA" from the fourth character of a game code.
const char* CARDRegionOf(const char* game_code);
// The default card of a slot under a base folder: "<base>/<region>/Card A" (GCI folder) or
// "<base>/MemoryCardA.<region>.raw" (raw image). Empty without base or game code.
std::filesystem::path CARDDefaultCardPath(const std::filesystem::path& base, const char* game_code, int32_t form,
                                          int32_t slot);
// The emulator's card for a slot and region; empty when not found.
std::string FindCorvanaCardPath(int32_t slot, const char* region, bool gci_folder);

// Internal state shared by the set-up calls.
namespace detail {
int32_t card_kind();
int32_t path_form_of_kind();
bool card_api_initialised();
const char* disc_game_code();
void set_slot_path(int32_t slot, const std::filesystem::path& path);
std::filesystem::path slot_path(int32_t slot);
// Drops both back ends, paths, the kind and the disc code, as at process start (tests only).
void reset_card_api();
}  // namespace detail

}  // namespace ruvive::card
