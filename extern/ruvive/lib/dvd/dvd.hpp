#pragma once

// The emulated DVD interface: the disc's file table with overlay files merged in, file records
// read by one worker thread, the mounted disc's identity and its executable image.

#include <atomic>
#include <cstddef>
#include <cstdint>

// A data source behind an open file record: a disc file, the whole disc or an overlay file.
class CommandDataBase {
public:
  virtual ~CommandDataBase() = default;
  virtual int64_t read(void* buffer, int64_t length) = 0;
  virtual int64_t seek(int64_t offset, int origin) = 0;  // 0 from the start, 2 from the end
};

struct DVDFileRecord;
using DVDCallback = void (*)(int32_t result, DVDFileRecord* record);

// Request states.
enum : int32_t {
  kDVDStateDone = 0,
  kDVDStateBusy = 1,
  kDVDStateQueued = 2,
  kDVDStateFailed = -1,
  kDVDStateNotDone = 9,
  kDVDStateCancelled = 10,
};

struct DVDFileRecord {
  void* link0 = nullptr;
  void* link1 = nullptr;
  uint32_t command = 0;
  std::atomic<int32_t> state{0};
  uint32_t offset = 0;
  uint32_t length = 0;
  void* buffer = nullptr;
  uint32_t reserved0 = 0;
  std::atomic<uint32_t> transferred{0};
  void* reserved1 = nullptr;
  DVDCallback callback = nullptr;
  CommandDataBase* dataSource = nullptr;
  uint32_t reserved2 = 0;
  uint32_t fileLength = 0;
  DVDCallback userCallback = nullptr;
};

struct DVDDirectory {
  int32_t entryNumber = 0;
  uint32_t position = 0;
  uint32_t end = 0;
};

struct DVDDirectoryEntry {
  uint32_t entryNumber = 0;
  uint32_t isDirectory = 0;
  const char* name = nullptr;
};

// File table.
int32_t DVDPathToEntry(const char* path);
bool DVDEntryToPath(int32_t entry, char* buffer, uint32_t size);
bool DVDOpenDirectory(const char* path, DVDDirectory* dir);
bool DVDOpenDirectoryByEntry(int32_t entry, DVDDirectory* dir);
bool DVDNextDirectoryEntry(DVDDirectory* dir, DVDDirectoryEntry* entry);
void DVDRewindDirectory(DVDDirectory* dir);
int32_t DVDCloseDirectory(DVDDirectory* dir);
bool DVDChangeDirectory(const char* path);
bool DVDCurrentDirectory(char* buffer, uint32_t size);
int32_t ruvive_dvd_entry_count();
int64_t ruvive_dvd_entry_disc_offset(int32_t entry);
const void* ruvive_dvd_first_table_entry();

// Files and requests.
bool DVDOpen(const char* path, DVDFileRecord* record);
bool DVDOpenByEntry(int32_t entry, DVDFileRecord* record);
bool DVDCloseFile(DVDFileRecord* record);
int32_t DVDReadAsync(DVDFileRecord* record, void* buffer, int32_t length, int32_t offset, DVDCallback callback);
int32_t DVDReadAsyncQueued(DVDFileRecord* record, void* buffer, int32_t length, int32_t offset, DVDCallback callback);
int32_t DVDReadSync(DVDFileRecord* record, void* buffer, int32_t length, int32_t offset);
int32_t DVDSeekAsync(DVDFileRecord* record, int32_t offset, DVDCallback callback);
int32_t DVDSeekSync(DVDFileRecord* record, int32_t offset);
int32_t DVDRequestState(const DVDFileRecord* record);
uint32_t DVDTransferredSize(const DVDFileRecord* record);
int32_t DVDAbortRead(DVDFileRecord* record, DVDCallback callback);
int32_t DVDAbortReadNoCallback(DVDFileRecord* record);
int32_t DVDAbortAll(DVDCallback callback);
int32_t DVDAbortAllNoCallback();
bool DVDPrepareStreamAsync(DVDFileRecord* record, uint32_t length, uint32_t offset, DVDCallback callback);

// Direct access to disc files by entry number (the disc check and the mods layer).
CommandDataBase* ruvive_dvd_open_entry(int32_t entry);
int64_t ruvive_dvd_read_file(CommandDataBase* source, void* buffer, int64_t length);
int64_t ruvive_dvd_seek_file(CommandDataBase* source, int64_t offset, int origin);
void ruvive_dvd_close_file(CommandDataBase* source);

// Raw reads of the whole disc, on the caller's thread; the callback gets 0 or -1 and no record.
int32_t ruvive_dvd_read_disc(void* buffer, int32_t length, int32_t offset, DVDCallback callback);
int32_t ruvive_dvd_seek_disc(int32_t offset, DVDCallback callback);

// Overlay files.
struct RuviveDvdOverlayCallbacks {
  void* (*open)(uint64_t handle, uint32_t size);
  void (*close)(void* stream);
  int64_t (*read)(void* stream, void* buffer, int64_t length);
  int64_t (*seek)(void* stream, int64_t offset, int origin);
};
struct RuviveDvdOverlayItem {
  const char* path;
  uint64_t handle;
  uint64_t size;
};
void ruvive_dvd_overlay_callbacks(const RuviveDvdOverlayCallbacks* callbacks);
void ruvive_dvd_overlay_files(const RuviveDvdOverlayItem* items, size_t count, int32_t* out_entries);

// Mount, identity and the executable image.
bool ruvive_dvd_mount(const char* path);
void ruvive_dvd_unmount();
bool ruvive_dvd_set_root(const char* root_folder, const char* executable);
const uint8_t* ruvive_dvd_executable_image(int32_t* out_length);
const uint8_t* ruvive_dvd_disc_id();
void ruvive_dvd_set_read_error_hook(void (*hook)());
int32_t DVDDriveState();
bool ruvive_dvd_is_mounted();
int32_t ruvive_dvd_no_disc();
void DVDInit();
// Why the last mount failed, for the port's message; empty after a successful mount.
const char* ruvive_dvd_last_mount_error();
// The file in the user folder that holds the 16-byte key of encrypted partitions.
inline constexpr const char* kRuviveDvdPartitionKeyFile = "disc_partition_key.bin";

// Disc identity records (32 bytes).
void ruvive_dvd_make_disc_id(uint8_t out[32], const char* game_code, const char* maker_code, uint8_t disc_number,
                             uint8_t version);
bool ruvive_dvd_same_disc(const uint8_t* a, const uint8_t* b);

// Inspection of another image without mounting it.
struct RuviveDvdInspect;
RuviveDvdInspect* ruvive_dvd_inspect_open(const char* path, char out_game_maker[6], uint8_t* out_disc_number,
                                          uint8_t* out_version);
void ruvive_dvd_inspect_close(RuviveDvdInspect* inspect);
void ruvive_dvd_inspect_walk(RuviveDvdInspect* inspect,
                             void (*callback)(uint32_t index, const char* name, uint32_t length, void* user), void* user);
CommandDataBase* ruvive_dvd_inspect_open_entry(RuviveDvdInspect* inspect, uint32_t index);
