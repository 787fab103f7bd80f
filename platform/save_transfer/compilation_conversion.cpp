#include "platform/save_transfer/compilation_conversion.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/save_transfer/card_save_file.hpp"

namespace save_transfer {
namespace {

constexpr size_t kWorldCount = 12;

FlagMap Swapped(FlagMap map, size_t a, size_t b) {
  std::swap(map[a], map[b]);
  return map;
}

FlagMap Identity(size_t count) {
  FlagMap map(count);
  for (size_t i = 0; i < count; ++i) map[i] = int16_t(i);
  return map;
}

// The system flags each direction leaves out, per USA world index and its compilation index.
struct SystemFlagGap {
  size_t usa_world;
  size_t compilation_world;
  std::vector<size_t> usa_positions;
};

const std::vector<SystemFlagGap>& SystemFlagGaps() {
  static const std::vector<SystemFlagGap> gaps = {
      {0, 0, {10, 12, 69, 71, 88, 91, 178, 179}},
      {2, 2, {48, 50}},
      {3, 3, {9, 12, 25, 27, 37, 38, 157, 158, 165, 167}},
      {5, 5, {12, 14, 31, 32, 93, 94, 259, 260, 265, 266}},
      {8, 7, {7, 8, 107, 110}},
  };
  return gaps;
}

ReleaseConversion MakeUsaToCompilation() {
  const ReleaseLayout& usa = UsaLayout();
  const ReleaseLayout& comp = CompilationLayout();
  ReleaseConversion c;
  c.source = &usa;
  c.target = &comp;
  c.worlds = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 6, 11};
  c.scans = MonotoneMap(comp.scans, {29, 566, 762}, {356});
  c.hints = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 12, 13};
  for (int16_t h = 15; h <= 42; ++h) c.hints.push_back(h);
  c.relays.resize(kWorldCount);
  c.doors.resize(kWorldCount);
  c.unmappable.resize(kWorldCount);
  c.system_flags.resize(kWorldCount);
  c.relays[0] = MonotoneMap(comp.worlds[0].relays, {38}, {});
  c.relays[2] = Swapped(MonotoneMap(comp.worlds[2].relays, {60, 66, 87}, {62, 86}), 23, 24);
  c.relays[7] = MonotoneMap(comp.worlds[7].relays, {}, {0});
  c.doors[0] = MonotoneMap(comp.worlds[0].doors, {20}, {20});
  c.doors[5] = Swapped(Identity(comp.worlds[5].doors), 150, 151);
  for (const SystemFlagGap& g : SystemFlagGaps())
    c.system_flags[g.compilation_world] = MonotoneMap(comp.worlds[g.compilation_world].system_flags, {}, g.usa_positions);
  c.layer_maps.push_back({2, 6, {-1, 1, 2, 3, 4, 5, 6, 7, -1}});
  return c;
}

ReleaseConversion MakeCompilationToUsa() {
  const ReleaseLayout& usa = UsaLayout();
  const ReleaseLayout& comp = CompilationLayout();
  ReleaseConversion c;
  c.source = &comp;
  c.target = &usa;
  c.worlds = {0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9, 11};
  c.scans = MonotoneMap(usa.scans, {356}, {29, 566, 762});
  c.hints = {0, -1};
  for (int16_t h = 1; h <= 10; ++h) c.hints.push_back(h);
  for (int16_t h : {12, 13, 11}) c.hints.push_back(h);
  for (int16_t h = 14; h <= 41; ++h) c.hints.push_back(h);
  c.hints.push_back(-1);
  c.relays.resize(kWorldCount);
  c.doors.resize(kWorldCount);
  c.unmappable.resize(kWorldCount);
  c.system_flags.resize(kWorldCount);
  c.relays[0] = MonotoneMap(usa.worlds[0].relays, {}, {38});
  c.relays[2] = Swapped(MonotoneMap(usa.worlds[2].relays, {62, 86}, {60, 66, 87}), 23, 24);
  c.relays[8] = MonotoneMap(usa.worlds[8].relays, {0}, {});
  c.doors[0] = MonotoneMap(usa.worlds[0].doors, {20}, {20});
  c.doors[5] = Swapped(Identity(usa.worlds[5].doors), 150, 151);
  for (const SystemFlagGap& g : SystemFlagGaps())
    c.system_flags[g.usa_world] = MonotoneMap(usa.worlds[g.usa_world].system_flags, g.usa_positions, {});
  c.layer_maps.push_back({2, 6, {-1, 1, 2, 3, 4, 5, 6, 7}});
  return c;
}

const FlagMap& MapFor(const std::vector<FlagMap>& maps, size_t world) {
  static const FlagMap kNone;
  return world < maps.size() ? maps[world] : kNone;
}

// A list through its map, counting set source entries that no target takes; without a map the
// list is cut or padded to the target length.
void MapList(const std::vector<uint8_t>& source, const FlagMap& map, size_t target_count, std::vector<uint8_t>& out,
             uint32_t& dropped) {
  if (map.empty()) {
    out = source;
    out.resize(target_count, 0);
    return;
  }
  std::string unused_error;
  MapFlagList(source, map, target_count, out, dropped, "", unused_error);
}

std::vector<size_t> ShareOffsets(const ReleaseLayout& layout) {
  std::vector<size_t> offsets;
  size_t at = 0;
  for (const WorldLayout& w : layout.worlds) {
    offsets.push_back(at);
    at += w.system_flags;
  }
  return offsets;
}

bool SlotStartsWithGmst(const uint8_t* data, size_t k) {
  return std::memcmp(data + kFirstSlotOffset + kSlotSize * k, "GMST", 4) == 0;
}

uint32_t SlotSaveTime(const uint8_t* data, size_t k) { return LoadBe32(data + kFirstSlotOffset + kSlotSize * k + 4); }

// Copies the chosen copy over the other one and stores both copy CRCs in its byte order.
void SpreadChosenCopy(std::vector<uint8_t>& file, const CardFileChoice& choice) {
  const size_t size = file.size();
  const size_t chosen = CopyOffset(size, choice.chosen_copy - 1);
  const size_t other = CopyOffset(size, 2 - choice.chosen_copy);
  uint8_t* copy = file.data() + chosen;
  StoreWord32(copy, CopyCrc(copy + 4, choice.copy_size - 4), choice.crc_little_endian);
  std::memcpy(file.data() + other, copy, choice.copy_size);
}

}  // namespace

const ReleaseConversion& UsaToCompilation() {
  static const ReleaseConversion c = MakeUsaToCompilation();
  return c;
}

const ReleaseConversion& CompilationToUsa() {
  static const ReleaseConversion c = MakeCompilationToUsa();
  return c;
}

bool IsCompilationCode(std::string_view code) { return code == "UJ7E" || code == "UJ7P"; }

bool CanConvertViaCompilationLayout(std::string_view source, std::string_view target) {
  if (source == "HX4E") return IsCompilationCode(target);
  if (IsCompilationCode(source)) return target == "HX4E" || (IsCompilationCode(target) && target != source);
  return false;
}

bool ParseCardFile(const std::vector<uint8_t>& file, CardFileChoice& choice, std::string& error) {
  const size_t size = file.size();
  if (size < kMinCardSaveFileSize) {
    error = "the card file is not a save (too short)";
    return false;
  }
  const std::string code(reinterpret_cast<const char*>(file.data()), 4);
  choice = CardFileChoice{};
  if (code == "HX4E") {
    choice.layout = &UsaLayout();
    choice.export_conversion = &UsaToCompilation();
    choice.import_conversion = &CompilationToUsa();
  } else if (IsCompilationCode(code)) {
    choice.layout = &CompilationLayout();
    if (code == "UJ7P") choice.region_tag = kCompilationPalRegionTag;
  } else if (code == "HX4P") {
    error = "PAL Halden saves (HX4P) are not converted to the Tessary yet";
    return false;
  } else {
    error = "the card file is not an Halden save (" + code + ")";
    return false;
  }
  const size_t blocks = (size - kDirEntrySize) / kCardBlockSize;
  if ((size - kDirEntrySize) % kCardBlockSize != 0 || (blocks - 1) % 2 != 0) {
    error = "the card file is not a header block and two save copies";
    return false;
  }
  choice.copy_size = CopySize(size);
  // The copy that counts is picked by the validator's rule.
  const SaveCopyCheck copies[2] = {JudgeSaveCopy(file.data(), size, 0, choice.layout->scans),
                                   JudgeSaveCopy(file.data(), size, 1, choice.layout->scans)};
  const int winner = PickWinningCopy(copies[0], copies[1]);
  if (winner < 0) {
    error = "the card file has no valid save copy";
    return false;
  }
  choice.chosen_copy = winner + 1;
  choice.crc_little_endian = copies[winner].crc_little_endian;
  return true;
}

void CopySlotRecord(SlotRecord& target, const SlotRecord& source) { target = source; }

bool ConvertSlotRecord(const SlotRecord& src, const ReleaseConversion& c, SlotRecord& dst, ConversionCounts& counts,
                       std::string& error) {
  const ReleaseLayout& from = *c.source;
  const ReleaseLayout& to = *c.target;
  // Every field is set below; the lists keep the storage of a record converted into before.
  dst.layout = &to;
  dst.last_world_header_bit = 0;
  dst.save_time = src.save_time;
  dst.flag1 = src.flag1;
  dst.flag2 = src.flag2;
  dst.flag3 = src.flag3;
  dst.word0 = src.word0;
  dst.word1 = src.word1;
  dst.prev = src.prev;
  dst.after_prev = src.after_prev;
  dst.extra = src.extra;
  dst.system_tail = src.system_tail;
  dst.system_value = src.system_value;

  auto source_world = [&](size_t k) { return c.worlds.empty() ? int(k) : c.worlds[k]; };
  dst.current_world = src.current_world;
  for (size_t k = 0; k < to.worlds.size(); ++k) {
    const int s = source_world(k);
    if (s >= 0 && size_t(s) < from.worlds.size() && from.worlds[size_t(s)].id == src.current_world) {
      dst.current_world = to.worlds[k].id;
      break;
    }
  }

  for (size_t p = 0; p < dst.players.size(); ++p) {
    const PlayerStateRecord& a = src.players[p];
    PlayerStateRecord& b = dst.players[p];
    b.plst = a.plst;
    b.prst = a.prst;
    b.powr = a.powr;
    b.tail = a.tail;
    MapList(a.scans, c.scans, to.scans, b.scans, counts.scans);
  }

  dst.hints.assign(to.hints, {0, 0});
  std::vector<uint8_t> hint_used(src.hints.size(), 0);
  for (size_t j = 0; j < to.hints; ++j) {
    const int h = c.hints.empty() ? int(j) : (j < c.hints.size() ? c.hints[j] : -1);
    if (h < 0 || size_t(h) >= src.hints.size()) continue;
    dst.hints[j] = src.hints[size_t(h)];
    hint_used[size_t(h)] = 1;
  }
  for (size_t h = 0; h < src.hints.size(); ++h)
    if (src.hints[h].first != 0 && !hint_used[h]) ++counts.hints;

  dst.system_flags.assign(to.system_flags, 0);
  std::vector<uint8_t> flag_used(src.system_flags.size(), 0);
  const std::vector<size_t> from_shares = ShareOffsets(from);
  const std::vector<size_t> to_shares = ShareOffsets(to);

  dst.worlds.resize(to.worlds.size());
  for (size_t k = 0; k < to.worlds.size(); ++k) {
    const int s = source_world(k);
    if (s < 0 || size_t(s) >= from.worlds.size() || size_t(s) >= src.worlds.size()) {
      error = fmt::format("world {} has no counterpart in the other release", k);
      return false;
    }
    const WorldLayout& wf = from.worlds[size_t(s)];
    const WorldLayout& wt = to.worlds[k];
    if (wf.Areas() != wt.Areas()) {
      error = fmt::format("world {} has a different area count in the two releases", k);
      return false;
    }
    const WorldStateRecord& a = src.worlds[size_t(s)];
    WorldStateRecord& b = dst.worlds[k];
    b.word0 = a.word0;
    b.word1 = a.word1;
    b.area_bits = a.area_bits;
    b.single_bit = a.single_bit;
    MapList(a.relays, MapFor(c.relays, k), wt.relays, b.relays, counts.relays);
    MapList(a.doors, MapFor(c.doors, k), wt.doors, b.doors, counts.doors);
    MapList(a.unmappable, MapFor(c.unmappable, k), wt.unmappable, b.unmappable, counts.unmappable);

    const FlagMap& system_map = MapFor(c.system_flags, k);
    const uint8_t* from_flags = src.system_flags.data();
    const size_t from_flag_count = src.system_flags.size(), from_share = from_shares[size_t(s)];
    uint8_t* to_flags = dst.system_flags.data() + to_shares[k];
    uint8_t* flag_marks = flag_used.data();
    for (size_t i = 0; i < wt.system_flags; ++i) {
      const long m = system_map.empty() ? long(i) : system_map[i];
      if (m < 0 || size_t(m) >= wf.system_flags) continue;
      const size_t at = from_share + size_t(m);
      if (at >= from_flag_count) continue;
      to_flags[i] = from_flags[at];
      flag_marks[at] = 1;
    }

    b.layers.resize(wt.Areas());
    for (size_t area = 0; area < wt.Areas(); ++area) {
      const AreaLayerMap* map = nullptr;
      for (const AreaLayerMap& m : c.layer_maps)
        if (m.world == k && m.area == area) map = &m;
      const size_t target_layers = wt.layers[area];
      if (map && map->layers.size() != target_layers) {
        error = fmt::format("layer map of world {} area {} does not match the target", k, area);
        return false;
      }
      const std::vector<uint8_t> none;
      const std::vector<uint8_t>& source_flags = area < a.layers.size() ? a.layers[area] : none;
      const size_t source_layers = wf.layers[area];
      uint64_t used = 0;  // an area has at most 64 layers
      b.layers[area].assign(target_layers, 0);
      uint8_t* flags = b.layers[area].data();
      const uint8_t* from_layers = source_flags.data();
      const size_t from_layer_count = std::min(source_layers, source_flags.size());
      for (size_t i = 1; i < target_layers; ++i) {
        const int l = map ? map->layers[i] : int(i);
        if (l >= 1 && size_t(l) < from_layer_count) {
          flags[i] = from_layers[l];
          if (l < 64) used |= uint64_t(1) << l;
        } else {
          flags[i] = uint8_t((wt.default_masks[area] >> i) & 1u);
        }
      }
      for (size_t i = 1; i < from_layer_count; ++i)
        if (from_layers[i] && (i >= 64 || !((used >> i) & 1u))) ++counts.layers;
    }
  }
  for (size_t i = 0; i < src.system_flags.size(); ++i)
    counts.system_flags += uint32_t(src.system_flags[i] != 0 && flag_used[i] == 0);
  return true;
}

bool ExportCardSlotToCompilationFile(const std::vector<uint8_t>& file, size_t slot, uint8_t* part_a,
                                     uint8_t* part_b, std::string& error, ConversionCounts* counts) {
  if (slot >= 3) {
    error = "no such slot";
    return false;
  }
  CardFileChoice choice;
  if (!ParseCardFile(file, choice, error)) return false;
  const uint8_t* data = file.data() + CopyOffset(file.size(), choice.chosen_copy - 1) + kSaveDataOffsetInCopy;
  if (data[8 + slot] == 0) {
    error = fmt::format("the card's save has no slot {}", slot + 1);
    return false;
  }
  SlotRecord record;
  if (!ParseSystemBlock(data + kSystemBlockOffset, *choice.layout, record, error)) return false;
  if (!ParseSlot(data + kFirstSlotOffset + kSlotSize * slot, kSlotSize, *choice.layout, record, error)) return false;
  ConversionCounts local;
  SlotRecord converted;
  if (choice.export_conversion) {
    if (!ConvertSlotRecord(record, *choice.export_conversion, converted, counts ? *counts : local, error))
      return false;
  } else {
    CopySlotRecord(converted, record);
  }
  return WriteCompilationFileData(converted, choice.region_tag, part_a, part_b, error);
}

bool ImportCompilationFileIntoCard(const uint8_t* file_data, std::vector<uint8_t>& card, std::string& error,
                                   ConversionCounts* counts) {
  if (card.empty()) {
    error = "there is no Halden save on the card to put the Tessary file into: save once in the port first";
    return false;
  }
  CardFileChoice choice;
  if (!ParseCardFile(card, choice, error)) return false;
  SlotRecord record;
  if (!ParseCompilationFile(file_data, kCompilationFileSize, record, error)) return false;
  ConversionCounts local;
  SlotRecord converted;
  if (choice.import_conversion) {
    if (!ConvertSlotRecord(record, *choice.import_conversion, converted, counts ? *counts : local, error))
      return false;
  } else {
    CopySlotRecord(converted, record);
  }
  // Nothing of the caller's card changes until every step has passed.
  std::vector<uint8_t> out = card;
  uint8_t* data = out.data() + CopyOffset(out.size(), choice.chosen_copy - 1) + kSaveDataOffsetInCopy;
  if (std::memcmp(data + 11, "SAVH", 4) != 0) {
    error = "the card file has no SAVH header";
    return false;
  }
  int target = -1;
  for (size_t k = 0; k < 3; ++k) {
    if (data[8 + k] == 0 || !SlotStartsWithGmst(data, k)) continue;
    if (target < 0 || SlotSaveTime(data, k) >= SlotSaveTime(data, size_t(target))) target = int(k);
  }
  SlotRecord card_system;
  if (!ParseSystemBlock(data + kSystemBlockOffset, *choice.layout, card_system, error)) return false;
  const size_t shorter = std::min(converted.system_flags.size(), card_system.system_flags.size());
  for (size_t i = 0; i < shorter; ++i) converted.system_flags[i] |= card_system.system_flags[i];
  converted.system_value = card_system.system_value;
  if (target >= 0) {
    SlotRecord old_slot;
    std::string ignored;
    if (ParseSlot(data + kFirstSlotOffset + kSlotSize * size_t(target), kSlotSize, *choice.layout, old_slot, ignored))
      converted.flag2 = old_slot.flag2;
  }
  const size_t slot = target >= 0 ? size_t(target) : 0;
  std::vector<uint8_t> bytes;
  if (!WriteCardSlot(converted, bytes, error)) return false;
  std::memcpy(data + kFirstSlotOffset + kSlotSize * slot, bytes.data(), kSlotSize);
  WriteSystemBlock(converted, data + kSystemBlockOffset);
  data[8 + slot] = 1;
  SpreadChosenCopy(out, choice);
  card = std::move(out);
  return true;
}

bool ConvertCardFileViaCompilationLayout(const std::vector<uint8_t>& file, std::string_view target,
                                         std::vector<uint8_t>& result, std::string& error,
                                         ConversionCounts* counts) {
  const std::string source = file.size() >= 4 ? std::string(reinterpret_cast<const char*>(file.data()), 4) : "";
  if (!CanConvertViaCompilationLayout(source, target)) {
    error = fmt::format("no conversion from {} to {}", source, target);
    return false;
  }
  CardFileChoice choice;
  if (!ParseCardFile(file, choice, error)) return false;
  ConversionCounts local;
  ConversionCounts& sum = counts ? *counts : local;
  sum = ConversionCounts{};
  std::vector<uint8_t> out = file;
  std::memcpy(out.data(), target.data(), 4);
  if (IsCompilationCode(source) && IsCompilationCode(target)) {
    result = std::move(out);
    return true;
  }
  const ReleaseConversion& conversion = source == "HX4E" ? UsaToCompilation() : CompilationToUsa();
  const size_t copy_at = CopyOffset(file.size(), choice.chosen_copy - 1) + kSaveDataOffsetInCopy;
  const uint8_t* in = file.data() + copy_at;
  uint8_t* data = out.data() + copy_at;
  int converted_slots = 0;
  // The system block is read once; every slot's record starts from it. The records and the slot
  // bytes are kept between slots (and calls on this thread) for their storage.
  thread_local SlotRecord system, record, converted;
  thread_local std::vector<uint8_t> bytes;
  std::string system_error;
  const bool system_ok = ParseSystemBlock(in + kSystemBlockOffset, *choice.layout, system, system_error);
  for (size_t k = 0; k < 3; ++k) {
    if (in[8 + k] == 0 || !SlotStartsWithGmst(in, k)) continue;
    std::string slot_error = system_error;
    bool ok = system_ok && ParseSlot(in + kFirstSlotOffset + kSlotSize * k, kSlotSize, *choice.layout, record, slot_error);
    if (ok) {
      record.system_value = system.system_value;
      record.system_flags = system.system_flags;
      record.system_tail = system.system_tail;
    }
    ok = ok && ConvertSlotRecord(record, conversion, converted, sum, slot_error);
    if (!ok || !WriteCardSlot(converted, bytes, slot_error)) {
      error = fmt::format("slot {}: {}", k + 1, slot_error);
      return false;
    }
    std::memcpy(data + kFirstSlotOffset + kSlotSize * k, bytes.data(), kSlotSize);
    if (converted_slots++ == 0) WriteSystemBlock(converted, data + kSystemBlockOffset);
  }
  if (converted_slots == 0) {
    error = "the card file has no saved game";
    return false;
  }
  StoreWord32(data, SignatureForCode(target));
  SpreadChosenCopy(out, choice);
  result = std::move(out);
  return true;
}

}  // namespace save_transfer
