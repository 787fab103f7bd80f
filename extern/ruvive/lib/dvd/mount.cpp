// Mounting a disc image: the reader over an SDL stream, the data partition, the disc's
// identity, the file table and the worker; root-folder selection and the executable image.

#include "dvd/dvd_state.hpp"

#include "card/card_api.hpp"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_properties.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>

namespace ruvive::dvd::impl {

namespace {

// The image file: positional reads on its descriptor where the platform has them, else a seek
// and a read under the reader's lock.
struct ImageStream {
  SDL_IOStream* io = nullptr;
  int fd = -1;
};

int64_t stream_read_at(void* user, int64_t offset, void* buffer, int64_t length) {
  auto* s = static_cast<ImageStream*>(user);
  if (offset < 0 || !s || !s->io || !buffer) return -1;
  int64_t total = 0;
  auto* out = static_cast<uint8_t*>(buffer);
#ifndef _WIN32
  if (s->fd >= 0) {
    while (total < length) {
      ssize_t n = pread(s->fd, out + total, size_t(length - total), off_t(offset + total));
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      total += n;
    }
    return total;
  }
#endif
  if (SDL_SeekIO(s->io, offset, SDL_IO_SEEK_SET) < 0) return -1;
  while (total < length) {
    size_t n = SDL_ReadIO(s->io, out + total, size_t(length - total));
    if (n == 0) break;
    total += int64_t(n);
  }
  return total;
}

int64_t stream_size(void* user) {
  Sint64 n = SDL_GetIOSize(static_cast<ImageStream*>(user)->io);
  return n < 0 ? -1 : n;
}

void stream_close(void* user) {
  auto* s = static_cast<ImageStream*>(user);
  SDL_CloseIO(s->io);
  delete s;
}

discimage::Stream make_stream(SDL_IOStream* io) {
  auto* s = new ImageStream{io, -1};
#ifndef _WIN32
  SDL_PropertiesID props = SDL_GetIOProperties(io);
  if (auto* fp = static_cast<FILE*>(SDL_GetPointerProperty(props, SDL_PROP_IOSTREAM_STDIO_FILE_POINTER, nullptr)))
    s->fd = fileno(fp);
  else
    s->fd = int(SDL_GetNumberProperty(props, SDL_PROP_IOSTREAM_FILE_DESCRIPTOR_NUMBER, -1));
#endif
  return discimage::Stream{s, stream_read_at, stream_size, stream_close, s->fd >= 0};
}

// The partition key from the user folder, when the user put one there: 16 raw bytes, or 32
// hexadecimal digits (white space around them is ignored).
bool load_partition_key(uint8_t key[16]) {
  const char* folder = user_folder();
  if (!folder) return false;
  std::string path = std::string(folder) + "/" + kRuviveDvdPartitionKeyFile;
  size_t size = 0;
  void* data = SDL_LoadFile(path.c_str(), &size);
  if (!data) return false;
  std::string text(static_cast<char*>(data), size);
  SDL_free(data);
  if (size == 16) {
    std::memcpy(key, text.data(), 16);
    return true;
  }
  std::string digits;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() != 32) {
    kLog.log(kLogError, "{} holds neither 16 bytes nor 32 hexadecimal digits; it is ignored", path);
    return false;
  }
  for (int i = 0; i < 16; ++i) {
    unsigned v = 0;
    if (std::sscanf(digits.c_str() + 2 * i, "%2x", &v) != 1) {
      kLog.log(kLogError, "{} holds neither 16 bytes nor 32 hexadecimal digits; it is ignored", path);
      return false;
    }
    key[i] = uint8_t(v);
  }
  return true;
}

struct Opened {
  discimage::Disc* disc = nullptr;
  discimage::Partition* partition = nullptr;
};

// Opens file, disc and data partition (A steps 3 to 6); a message on failure.
bool open_image(const char* path, Opened& out, std::string& error) {
  SDL_IOStream* io = SDL_IOFromFile(path, "rb");
  if (!io) {
    error = std::string("Could not open disc image ") + path + ": " + SDL_GetError();
    return false;
  }
  discimage::Stream stream = make_stream(io);
  discimage::OpenOptions options;
  uint8_t key[16];
  if (load_partition_key(key)) options.partition_key = key;
  if (discimage::open_disc(stream, options, &out.disc) != discimage::kOk) {
    error = std::string("Disc image ") + path + " is not usable: " + discimage::last_error();
    return false;
  }
  int rc = discimage::open_partition(out.disc, 0, &out.partition);
  if (rc != discimage::kOk || !out.partition) {
    if (rc == discimage::kErrKey) {
      error = std::string("Disc image ") + path + " has an encrypted data partition (" + discimage::last_error() +
              "). Put its 16-byte partition key into \"" + kRuviveDvdPartitionKeyFile + "\" in the user folder.";
    } else {
      error = std::string("Disc image ") + path + " has no usable data partition: " + discimage::last_error();
    }
    discimage::free(out.disc);
    out.disc = nullptr;
    return false;
  }
  return true;
}

void release() {
  DiscState& s = state();
  if (s.partition) discimage::free(s.partition);
  s.partition = nullptr;
  delete s.whole_disc;  // frees the disc handle
  s.whole_disc = nullptr;
  s.disc = nullptr;
  std::lock_guard lock(s.table_lock);
  clear_table(s);
  std::memset(s.disc_id, 0, sizeof s.disc_id);
  s.root_folder.clear();
  s.executable_name.clear();
  s.executable_entry = -1;
  s.executable_cache.clear();
  s.mounted = false;
}

}  // namespace

}  // namespace ruvive::dvd::impl

using namespace ruvive::dvd::impl;
using ruvive::dvd::kLog;

bool ruvive_dvd_mount(const char* path) {
  DiscState& s = state();
  if (!path) return false;
  stop_worker();
  release();
  Opened o;
  std::string error;
  if (!open_image(path, o, error)) {
    s.last_mount_error = error;
    kLog.log(ruvive::kLogError, "{}", error);
    return false;
  }
  s.disc = o.disc;
  s.partition = o.partition;
  s.whole_disc = new CommandDataDisc(ruvive::discimage::disc_handle(o.disc), o.disc, true);
  uint8_t header[1024] = {};
  if (ruvive::discimage::read_disc_header(o.disc, header) == 0) {
    std::memcpy(s.disc_id, header, 10);
    // The card emulation names its default cards after the running game's code.
    char game_code[5] = {};
    std::memcpy(game_code, header, 4);
    ruvive_card_set_disc_game_code(game_code);
  }
  if (!rebuild()) {
    s.last_mount_error = std::string("Disc image ") + path + ": the file table could not be built";
    release();
    return false;
  }
  {
    std::lock_guard lock(s.table_lock);
    s.current_index = 0;
    s.current_path = "/";
    s.mounted = true;
  }
  s.last_mount_error.clear();
  start_worker();
  return true;
}

void ruvive_dvd_unmount() {
  stop_worker();
  release();
}

bool ruvive_dvd_set_root(const char* root_folder, const char* executable) {
  DiscState& s = state();
  if (!s.partition) return false;
  std::string old_root, old_exe;
  {
    std::lock_guard lock(s.table_lock);
    old_root = s.root_folder;
    old_exe = s.executable_name;
    s.root_folder = root_folder ? root_folder : "";
    s.executable_name = executable ? executable : "";
    s.executable_entry = -1;
    s.executable_cache.clear();
  }
  bool ok = rebuild();
  if (!ok || (!s.executable_name.empty() && s.executable_entry == -1)) {
    kLog.log(ruvive::kLogError, "Disc has no root directory {} or DOL {}", s.root_folder, s.executable_name);
    {
      std::lock_guard lock(s.table_lock);
      s.root_folder = old_root;
      s.executable_name = old_exe;
    }
    rebuild();
    return false;
  }
  std::lock_guard lock(s.table_lock);
  s.current_index = 0;
  s.current_path = "/";
  return true;
}

const uint8_t* ruvive_dvd_executable_image(int32_t* out_length) {
  DiscState& s = state();
  if (out_length) *out_length = 0;
  if (!s.partition) return nullptr;
  std::lock_guard lock(s.table_lock);
  if (!s.executable_name.empty()) {
    if (s.executable_cache.empty() && s.executable_entry > 0) {
      ruvive::discimage::Handle* h = nullptr;
      if (ruvive::discimage::open_file(s.partition, uint32_t(s.executable_entry), &h) == 0) {
        int64_t size = ruvive::discimage::seek(h, 0, 2);
        if (size >= 1 && ruvive::discimage::seek(h, 0, 0) == 0) {
          s.executable_cache.resize(size_t(size));
          size_t got = 0;
          while (got < s.executable_cache.size()) {
            int64_t n = ruvive::discimage::read(h, s.executable_cache.data() + got, s.executable_cache.size() - got);
            if (n < 1) break;
            got += size_t(n);
          }
          if (got < s.executable_cache.size()) {
            kLog.log(ruvive::kLogError, "Could not read DOL {}", s.executable_name);
            s.executable_cache.clear();
          }
        }
        ruvive::discimage::free(h);
      }
    }
    if (out_length) *out_length = int32_t(s.executable_cache.size());
    return s.executable_cache.empty() ? nullptr : s.executable_cache.data();
  }
  ruvive::discimage::PartitionMeta meta;
  if (ruvive::discimage::partition_meta(s.partition, &meta) != 0) return nullptr;
  if (out_length) *out_length = int32_t(meta.dol_size);
  return meta.dol;
}

const uint8_t* ruvive_dvd_disc_id() { return state().disc_id; }
void ruvive_dvd_set_read_error_hook(void (*hook)()) { g_read_error_hook = hook; }
int32_t DVDDriveState() { return state().mounted ? 0 : 4; }
bool ruvive_dvd_is_mounted() { return state().mounted; }
int32_t ruvive_dvd_no_disc() { return state().mounted ? 0 : 1; }
void DVDInit() {}
const char* ruvive_dvd_last_mount_error() { return state().last_mount_error.c_str(); }

void ruvive_dvd_make_disc_id(uint8_t out[32], const char* game_code, const char* maker_code, uint8_t disc_number,
                             uint8_t version) {
  std::memset(out, 0, 32);
  if (game_code) std::memcpy(out, game_code, strnlen(game_code, 4));
  if (maker_code) std::memcpy(out + 4, maker_code, strnlen(maker_code, 2));
  out[6] = disc_number;
  out[7] = version;
}

bool ruvive_dvd_same_disc(const uint8_t* a, const uint8_t* b) {
  if (!a || !b) return false;
  if (a[0] && b[0] && std::memcmp(a, b, 4) != 0) return false;
  if (!a[4] || !b[4] || std::memcmp(a + 4, b + 4, 2) != 0) return false;
  for (int i : {6, 7})
    if (a[i] != 0xFF && b[i] != 0xFF && a[i] != b[i]) return false;
  return true;
}

struct RuviveDvdInspect {
  Opened opened;
};

RuviveDvdInspect* ruvive_dvd_inspect_open(const char* path, char out_id[6], uint8_t* disc_number, uint8_t* version) {
  if (!path) return nullptr;
  auto* inspect = new RuviveDvdInspect;
  std::string error;
  if (!open_image(path, inspect->opened, error)) {
    kLog.log(ruvive::kLogError, "{}", error);
    delete inspect;
    return nullptr;
  }
  uint8_t header[1024] = {};
  ruvive::discimage::read_disc_header(inspect->opened.disc, header);
  if (out_id) std::memcpy(out_id, header, 6);
  if (disc_number) *disc_number = header[6];
  if (version) *version = header[7];
  return inspect;
}

void ruvive_dvd_inspect_close(RuviveDvdInspect* inspect) {
  if (!inspect) return;
  ruvive::discimage::free(inspect->opened.partition);
  ruvive::discimage::free(inspect->opened.disc);
  delete inspect;
}

void ruvive_dvd_inspect_walk(RuviveDvdInspect* inspect, void (*cb)(uint32_t, const char*, uint32_t, void*), void* user) {
  if (!inspect || !cb) return;
  struct Ctx { void (*cb)(uint32_t, const char*, uint32_t, void*); void* user; } ctx{cb, user};
  ruvive::discimage::walk_file_table(inspect->opened.partition, [](uint32_t i, bool dir, const char* name, uint32_t v, void* u) -> uint32_t {
    auto& c = *static_cast<Ctx*>(u);
    if (!dir) c.cb(i, name, v, c.user);
    return i + 1;
  }, &ctx);
}

CommandDataBase* ruvive_dvd_inspect_open_entry(RuviveDvdInspect* inspect, uint32_t index) {
  if (!inspect) return nullptr;
  ruvive::discimage::Handle* h = nullptr;
  if (ruvive::discimage::open_file(inspect->opened.partition, index, &h) != 0) return nullptr;
  return new CommandDataDisc(h, nullptr, false);
}
