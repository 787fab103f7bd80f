#include "platform/save_transfer/slot_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/save_bits.hpp"

namespace save_transfer {
namespace {

constexpr size_t kSystemBlockBits = kSystemBlockSize * 8;
constexpr size_t kCompilationHeaderBits = 160;
constexpr size_t kPartBPadding = 64;

// Where a slot is read from: the card layout, or the compilation's file variant (no second flag,
// the system flags after the extra bits, no closing marker).
struct SlotForm {
  bool file_variant = false;
  size_t bit_limit = 0;         // bodies reaching past it take their layers from the defaults
  size_t last_header_limit = 0; // the last world's header must start at or before it
};

constexpr const char* kHeadOverrun = "the slot ends inside its player states";

// A marker of the slot's head; one read past the end names the overrun, not the zeros it read.
bool HeadMarker(BitReader& in, uint32_t marker, std::string_view name, std::string& error) {
  if (ExpectMarker(in, marker, name, error)) return true;
  if (in.Overrun()) error = kHeadOverrun;
  return false;
}

bool ReadHead(BitReader& in, const ReleaseLayout& layout, bool file_variant, SlotRecord& r, std::string& error) {
  r.layout = &layout;
  if (!HeadMarker(in, MarkerValue("GMST"), "GMST", error)) return false;
  r.save_time = in.ReadBits(32);
  r.flag1 = uint8_t(in.ReadBits(1));
  if (!file_variant) r.flag2 = uint8_t(in.ReadBits(1));
  r.flag3 = uint8_t(in.ReadBits(1));
  r.current_world = in.ReadBits(32);
  r.word0 = in.ReadBits(32);
  r.word1 = in.ReadBits(32);
  for (PlayerStateRecord& p : r.players) {
    if (!HeadMarker(in, MarkerValue("PLST"), "PLST", error)) return false;
    in.ReadBitsToBytes(77, 1, p.plst);
    if (!HeadMarker(in, MarkerValue("PRST"), "PRST", error)) return false;
    in.ReadBitsToBytes(186, 1, p.prst);
    if (!HeadMarker(in, MarkerValue("POWR"), "POWR", error)) return false;
    in.ReadBitsToBytes(8, 1, p.powr);
    in.ReadBitsToBytes(layout.scans, 2, p.scans);
    in.ReadBitsToBytes(18, 1, p.tail);
    if (!HeadMarker(in, MarkerValue("SCAN"), "SCAN", error)) return false;
  }
  r.hints.resize(layout.hints);
  for (auto& [state, value] : r.hints) {
    state = uint8_t(in.ReadBits(2));
    value = in.ReadBits(32);
  }
  if (!HeadMarker(in, MarkerValue("PREV"), "PREV", error)) return false;
  in.ReadBitsToBytes(180, 1, r.prev);
  in.Align();
  r.after_prev = in.ReadBits(32);
  in.ReadBitsToBytes(layout.extra_bits, 1, r.extra);
  if (file_variant) in.ReadBitsToBytes(layout.system_flags, 1, r.system_flags);
  in.Align();
  if (in.Overrun()) {
    error = kHeadOverrun;
    return false;
  }
  return true;
}

bool ReadWorldBody(BitReader& in, const WorldLayout& w, bool past_limit, WorldStateRecord& s, std::string& error) {
  s.word0 = in.ReadBits(32);
  s.word1 = in.ReadBits(32);
  in.ReadBitsToBytes(w.relays, 1, s.relays);
  in.ReadBitsToBytes(w.Areas(), 2, s.area_bits);
  in.ReadBitsToBytes(w.doors, 1, s.doors);
  in.ReadBitsToBytes(w.unmappable, 1, s.unmappable);
  s.single_bit = uint8_t(in.ReadBits(1));
  const uint32_t total = in.ReadBits(10);
  if (!past_limit && total != LayerTotal(w)) {
    error = fmt::format("layer total {}, the release has {}", total, LayerTotal(w));
    return false;
  }
  // A record read again keeps its lists' storage.
  s.layers.resize(w.Areas());
  for (size_t a = 0; a < w.Areas(); ++a) {
    std::vector<uint8_t>& flags = s.layers[a];
    flags.resize(w.layers[a]);
    if (flags.empty()) continue;
    flags[0] = 0;
    if (!past_limit) {
      in.ReadBitsToBytes(flags.size() - 1, 1, flags.data() + 1);
      continue;
    }
    for (size_t i = 1; i < flags.size(); ++i) flags[i] = uint8_t((w.default_masks[a] >> i) & 1u);
  }
  return true;
}

// The world count and records; `data` and `length` bound every body before it is read.
bool ReadWorlds(BitReader& in, const uint8_t* data, size_t length, const SlotForm& form, SlotRecord& r,
                std::string& error) {
  const ReleaseLayout& layout = *r.layout;
  const uint32_t count = in.ReadBits(8);
  if (count != layout.worlds.size()) {
    error = fmt::format("slot holds {} worlds, the release has {}", count, layout.worlds.size());
    return false;
  }
  r.worlds.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const WorldLayout& w = layout.worlds[i];
    r.last_world_header_bit = in.Position();
    if (form.last_header_limit && i + 1 == count && in.Position() > form.last_header_limit) {
      error = "the Tessary slot ends before its last world";
      return false;
    }
    const uint32_t id = in.ReadBits(32);
    const uint32_t size = in.ReadBits(16);
    if (id != w.id || in.Overrun()) {
      error = fmt::format("world record {} has ID {}, not the release's", i, id);
      return false;
    }
    if (size != WorldRecordBits(w)) {
      error = fmt::format("world record {} is {} bits, the release's layout is {}", i, size, WorldRecordBits(w));
      return false;
    }
    const size_t body_bit = in.Position();
    const size_t body_bytes = (size + 7) / 8;
    if (body_bit / 8 + body_bytes > length) {
      error = fmt::format("world record {} runs past the slot", i);
      return false;
    }
    BitReader body(data + body_bit / 8, body_bytes * 8);
    const bool past_limit = form.bit_limit && body_bit + size > form.bit_limit;
    std::string body_error;
    if (!ReadWorldBody(body, w, past_limit, r.worlds[i], body_error)) {
      error = fmt::format("world record {}: {}", i, body_error);
      return false;
    }
    in.Seek(body_bit + body_bytes * 8);
  }
  return true;
}

void WriteHead(BitWriter& out, const SlotRecord& r, bool file_variant) {
  out.WriteBits(MarkerValue("GMST"), 32);
  out.WriteBits(r.save_time, 32);
  out.WriteBits(r.flag1, 1);
  if (!file_variant) out.WriteBits(r.flag2, 1);
  out.WriteBits(r.flag3, 1);
  out.WriteBits(r.current_world, 32);
  out.WriteBits(r.word0, 32);
  out.WriteBits(r.word1, 32);
  for (const PlayerStateRecord& p : r.players) {
    out.WriteBits(MarkerValue("PLST"), 32);
    out.WriteByteBits(p.plst, 1);
    out.WriteBits(MarkerValue("PRST"), 32);
    out.WriteByteBits(p.prst, 1);
    out.WriteBits(MarkerValue("POWR"), 32);
    out.WriteByteBits(p.powr, 1);
    out.WriteByteBits(p.scans, 2);
    out.WriteByteBits(p.tail, 1);
    out.WriteBits(MarkerValue("SCAN"), 32);
  }
  for (const auto& [state, value] : r.hints) {
    out.WriteBits(state, 2);
    out.WriteBits(value, 32);
  }
  out.WriteBits(MarkerValue("PREV"), 32);
  out.WriteByteBits(r.prev, 1);
  out.Align();
  out.WriteBits(r.after_prev, 32);
  out.WriteByteBits(r.extra, 1);
  if (file_variant) out.WriteByteBits(r.system_flags, 1);
  out.Align();
}

bool WriteWorlds(BitWriter& out, const SlotRecord& r, std::string& error) {
  const ReleaseLayout& layout = *r.layout;
  out.WriteBits(uint32_t(layout.worlds.size()), 8);
  for (size_t i = 0; i < layout.worlds.size(); ++i) {
    const WorldLayout& w = layout.worlds[i];
    const uint32_t size = WorldRecordBits(w);
    out.WriteBits(w.id, 32);
    out.WriteBits(size, 16);
    const size_t start = out.Position();
    if (i < r.worlds.size()) {
      const WorldStateRecord& s = r.worlds[i];
      out.WriteBits(s.word0, 32);
      out.WriteBits(s.word1, 32);
      out.WriteByteBits(s.relays, 1);
      out.WriteByteBits(s.area_bits, 2);
      out.WriteByteBits(s.doors, 1);
      out.WriteByteBits(s.unmappable, 1);
      out.WriteBits(s.single_bit, 1);
      out.WriteBits(LayerTotal(w), 10);
      for (size_t a = 0; a < w.Areas(); ++a) {
        if (w.layers[a] <= 1) continue;
        if (a < s.layers.size() && s.layers[a].size() >= w.layers[a]) {
          out.WriteByteBits(s.layers[a].data() + 1, w.layers[a] - 1u, 1);
          continue;
        }
        for (size_t l = 1; l < w.layers[a]; ++l)
          out.WriteBits(a < s.layers.size() && l < s.layers[a].size() ? s.layers[a][l] : 0u, 1);
      }
    }
    if (out.Position() - start != size) {
      error = fmt::format("world record {} did not come out at its layout's size", i);
      return false;
    }
    out.Align();
  }
  return true;
}

}  // namespace

bool ParseSystemBlock(const uint8_t* block, const ReleaseLayout& layout, SlotRecord& r, std::string& error) {
  BitReader in(block, kSystemBlockBits);
  if (!ExpectMarker(in, MarkerValue("SYST"), "SYST", error)) return false;
  r.system_value = uint8_t(in.ReadBits(2));
  in.ReadBitsToBytes(layout.system_flags, 1, r.system_flags);
  r.system_tail = in.ReadBits(layout.system_tail_bits);
  const uint32_t end = in.ReadBits(32);
  if (in.Overrun() || end != MarkerValue("SYND")) {
    error = "the system block ends early";
    return false;
  }
  return true;
}

bool ParseSlot(const uint8_t* slot, size_t length, const ReleaseLayout& layout, SlotRecord& r, std::string& error) {
  BitReader in(slot, length * 8);
  if (!ReadHead(in, layout, false, r, error)) return false;
  if (!ReadWorlds(in, slot, length, SlotForm{}, r, error)) return false;
  const uint32_t end = in.ReadBits(32);
  if (in.Overrun()) {
    error = "the slot ends before its GMND marker";
    return false;
  }
  if (end != MarkerValue("GMND")) {
    error = fmt::format("GMND marker is {:08x}, not {:08x}", end, MarkerValue("GMND"));
    return false;
  }
  return true;
}

bool ParseCompilationFile(const uint8_t* file, size_t length, SlotRecord& r, std::string& error) {
  if (length < kCompilationFileSize) {
    error = fmt::format("the Tessary file data is {} bytes, not {}", length, kCompilationFileSize);
    return false;
  }
  const ReleaseLayout& layout = CompilationLayout();
  BitReader a(file, kCompilationPartBits);
  a.Seek(kCompilationHeaderBits);
  if (!ExpectMarker(a, MarkerValue("SYST"), "part A's SYST", error)) return false;
  r.system_tail = a.ReadBits(layout.system_tail_bits);
  if (!ExpectMarker(a, MarkerValue("SYND"), "part A's SYND", error)) return false;
  r.system_value = 0;

  std::vector<uint8_t> part_b(kCompilationPartSize + kPartBPadding, 0);
  std::memcpy(part_b.data(), file + kCompilationPartSize, kCompilationPartSize);
  BitReader in(part_b.data(), part_b.size() * 8);
  in.Seek(kCompilationHeaderBits);
  if (!ReadHead(in, layout, true, r, error)) return false;
  const SlotForm form{true, kCompilationPartBits, kCompilationLastHeaderBit};
  return ReadWorlds(in, part_b.data(), part_b.size(), form, r, error);
}

bool WriteCardSlot(const SlotRecord& r, std::vector<uint8_t>& result, std::string& error) {
  BitWriter out;
  out.Reserve(kSlotSize);
  WriteHead(out, r, false);
  if (!WriteWorlds(out, r, error)) return false;
  out.WriteBits(MarkerValue("GMND"), 32);
  out.Align();
  if (out.Bytes().size() > kSlotSize) {
    error = fmt::format("the converted slot is {} bytes, over {}", out.Bytes().size(), kSlotSize);
    return false;
  }
  result = std::move(out.Bytes());
  result.resize(kSlotSize, 0);
  return true;
}

void WriteSystemBlock(const SlotRecord& r, uint8_t* destination) {
  BitWriter out;
  out.WriteBits(MarkerValue("SYST"), 32);
  out.WriteBits(r.system_value, 2);
  out.WriteByteBits(r.system_flags, 1);
  out.WriteBits(r.system_tail, r.layout ? int(r.layout->system_tail_bits) : 29);
  out.WriteBits(MarkerValue("SYND"), 32);
  out.Align();
  std::memset(destination, 0, kSystemBlockSize);
  std::memcpy(destination, out.Bytes().data(), std::min(out.Bytes().size(), kSystemBlockSize));
}

bool WriteCompilationFileData(const SlotRecord& r, uint32_t region_tag, uint8_t* part_a, uint8_t* part_b,
                              std::string& error) {
  BitWriter a;
  a.WriteBits(region_tag, 32);
  for (int i = 0; i < 4; ++i) a.WriteBits(0, 32);
  a.WriteBits(MarkerValue("SYST"), 32);
  a.WriteBits(r.system_tail, r.layout ? int(r.layout->system_tail_bits) : 29);
  a.WriteBits(MarkerValue("SYND"), 32);
  a.Align();

  BitWriter b;
  b.Reserve(kCompilationPartSize + 8);
  for (int i = 0; i < 5; ++i) b.WriteBits(0, 32);
  WriteHead(b, r, true);
  if (!WriteWorlds(b, r, error)) return false;
  b.Align();
  std::vector<uint8_t>& bytes = b.Bytes();
  // The compilation keeps 2,000 bytes: the tail of the last world's layer flags is cut off.
  if (bytes.size() > kCompilationPartSize && bytes.size() <= kCompilationPartSize + 8)
    bytes.resize(kCompilationPartSize);
  if (a.Bytes().size() > kCompilationPartSize || bytes.size() > kCompilationPartSize) {
    error = fmt::format("the converted slot is {} bytes, over the Tessary's {}", bytes.size(), kCompilationPartSize);
    return false;
  }
  std::memset(part_a, 0, kCompilationPartSize);
  std::memset(part_b, 0, kCompilationPartSize);
  std::memcpy(part_a, a.Bytes().data(), a.Bytes().size());
  std::memcpy(part_b, bytes.data(), bytes.size());
  return true;
}

}  // namespace save_transfer
