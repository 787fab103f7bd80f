#include "platform/save_transfer/release_conversion.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/compilation_conversion.hpp"

namespace save_transfer {
namespace {

constexpr size_t kWorld2 = 2;
constexpr size_t kLayerArea = 6;

ReleaseConversion UsaToPal() {
  ReleaseConversion c{&UsaLayout(), &PalLayout(), {}, {}, {}, {}, {}, {}, {}, {}};
  c.scans = MonotoneMap(PalLayout().scans, {29, 567, 763}, {});
  c.relays.resize(12);
  c.doors.resize(12);
  c.unmappable.resize(12);
  c.relays[kWorld2] = MonotoneMap(PalLayout().worlds[kWorld2].relays, {65}, {62});
  c.layer_maps.push_back({kWorld2, kLayerArea, {-1, 1, 2, 3, 4, 5, 6, 7, -1}});
  return c;
}

ReleaseConversion PalToUsa() {
  ReleaseConversion c{&PalLayout(), &UsaLayout(), {}, {}, {}, {}, {}, {}, {}, {}};
  c.scans = MonotoneMap(UsaLayout().scans, {}, {29, 567, 763});
  c.relays.resize(12);
  c.doors.resize(12);
  c.unmappable.resize(12);
  c.relays[kWorld2] = MonotoneMap(UsaLayout().worlds[kWorld2].relays, {62}, {65});
  c.layer_maps.push_back({kWorld2, kLayerArea, {-1, 1, 2, 3, 4, 5, 6, 7}});
  return c;
}

const FlagMap& MapOf(const std::vector<FlagMap>& maps, size_t world) {
  static const FlagMap kNone;
  return world < maps.size() ? maps[world] : kNone;
}

bool TranscodeList(BitReader& in, BitWriter& out, size_t source_count, size_t target_count, const FlagMap& map,
                   uint32_t& dropped, std::string_view name, std::string& error) {
  std::vector<uint8_t> source, target;
  in.ReadBitsToBytes(source_count, 1, source);
  if (!MapFlagList(source, map, target_count, target, dropped, name, error)) return false;
  out.WriteByteBits(target, 1);
  return true;
}

bool TranscodeWorldRecord(const ReleaseConversion& c, size_t w, BitReader& in, BitWriter& out,
                          ConversionReport& report, std::string& error) {
  const WorldLayout& src = c.source->worlds[w];
  const WorldLayout& dst = c.target->worlds[w];
  if (src.Areas() != dst.Areas()) {
    error = fmt::format("world {} has a different area count in the two releases", w);
    return false;
  }
  CopyBits(in, out, 64);
  if (!TranscodeList(in, out, src.relays, dst.relays, MapOf(c.relays, w), report.dropped.relays, "relays", error))
    return false;
  CopyBits(in, out, 2u * src.Areas());
  if (!TranscodeList(in, out, src.doors, dst.doors, MapOf(c.doors, w), report.dropped.doors, "doors", error))
    return false;
  if (!TranscodeList(in, out, src.unmappable, dst.unmappable, MapOf(c.unmappable, w), report.dropped.unmappable,
                     "unmappable", error))
    return false;
  CopyBits(in, out, 1);
  const uint32_t total = in.ReadBits(10);
  if (total != LayerTotal(src)) {
    error = fmt::format("world {}: layer total {}, the release has {}", w, total, LayerTotal(src));
    return false;
  }
  out.WriteBits(LayerTotal(dst), 10);
  for (size_t a = 0; a < src.Areas(); ++a) {
    const size_t source_layers = src.layers[a];
    const size_t target_layers = dst.layers[a];
    std::vector<uint8_t> flags(source_layers, 0);
    for (size_t i = 1; i < source_layers; ++i) flags[i] = uint8_t(in.ReadBits(1));
    const AreaLayerMap* map = nullptr;
    for (const AreaLayerMap& m : c.layer_maps)
      if (m.world == w && m.area == a) map = &m;
    if (map && map->layers.size() != target_layers) {
      error = fmt::format("layer map of world {} area {} does not match the target's layer count", w, a);
      return false;
    }
    std::vector<bool> used(source_layers, false);
    for (size_t i = 1; i < target_layers; ++i) {
      const int from = map ? map->layers[i] : (i < source_layers ? int(i) : -1);
      if (from >= 1 && size_t(from) < source_layers) {
        out.WriteBits(flags[size_t(from)], 1);
        used[size_t(from)] = true;
      } else {
        out.WriteBits(uint32_t(dst.default_masks[a] >> i) & 1u, 1);
      }
    }
    for (size_t i = 1; i < source_layers; ++i)
      if (flags[i] && !used[i]) ++report.dropped.layers;
  }
  return true;
}

}  // namespace

FlagMap MonotoneMap(size_t target_count, const std::vector<size_t>& no_source, const std::vector<size_t>& unused) {
  FlagMap map(target_count, -1);
  size_t s = 0;
  for (size_t t = 0; t < target_count; ++t) {
    if (std::find(no_source.begin(), no_source.end(), t) != no_source.end()) continue;
    while (std::find(unused.begin(), unused.end(), s) != unused.end()) ++s;
    map[t] = int16_t(s++);
  }
  return map;
}

const ReleaseConversion* FindReleaseConversion(std::string_view source, std::string_view target) {
  static const ReleaseConversion usa_to_pal = UsaToPal();
  static const ReleaseConversion pal_to_usa = PalToUsa();
  if (source == "HX4E" && target == "HX4P") return &usa_to_pal;
  if (source == "HX4P" && target == "HX4E") return &pal_to_usa;
  return nullptr;
}

namespace {

// A map as runs of consecutive targets taking consecutive sources, and the source ranges no target
// takes (the last one open-ended). Maps are few and fixed, so each is worked out once per thread
// and found again by its address, checked against a copy of its entries.
struct MapRuns {
  struct Run {
    size_t target, source, length;
  };
  FlagMap entries;
  std::vector<Run> runs;
  std::vector<std::pair<size_t, size_t>> gaps;
};

const MapRuns& RunsOf(const FlagMap& map) {
  thread_local std::vector<std::pair<const FlagMap*, MapRuns>> cache;
  for (const auto& [key, runs] : cache) {
    if (key == &map && runs.entries == map) return runs;
  }
  if (cache.size() >= 64) cache.clear();
  MapRuns r;
  r.entries = map;
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] < 0) continue;
    const size_t source = size_t(map[i]);
    if (!r.runs.empty()) {
      MapRuns::Run& last = r.runs.back();
      if (last.target + last.length == i && last.source + last.length == source) {
        ++last.length;
        continue;
      }
    }
    r.runs.push_back({i, source, 1});
  }
  std::vector<std::pair<size_t, size_t>> covered;
  for (const MapRuns::Run& run : r.runs) covered.emplace_back(run.source, run.source + run.length);
  std::sort(covered.begin(), covered.end());
  size_t next = 0;
  for (const auto& [begin, end] : covered) {
    if (begin > next) r.gaps.emplace_back(next, begin);
    next = std::max(next, end);
  }
  r.gaps.emplace_back(next, SIZE_MAX);
  cache.emplace_back(&map, std::move(r));
  return cache.back().second;
}

}  // namespace

bool MapFlagList(const std::vector<uint8_t>& source, const FlagMap& map, size_t target_count,
                 std::vector<uint8_t>& out, uint32_t& dropped, std::string_view name, std::string& error) {
  if (map.empty()) {
    if (source.size() != target_count) {
      error = fmt::format("{}: the lists are the same but have {} and {} entries", name, source.size(), target_count);
      return false;
    }
    out = source;
    return true;
  }
  out.assign(target_count, 0);
  const uint8_t* from = source.data();
  const size_t from_count = source.size();
  if (target_count >= map.size()) {
    // Runs copied whole; the dropped entries are the set ones in the gaps.
    const MapRuns& r = RunsOf(map);
    for (const MapRuns::Run& run : r.runs) {
      if (run.source >= from_count) continue;
      std::memcpy(out.data() + run.target, from + run.source, std::min(run.length, from_count - run.source));
    }
    uint32_t lost = 0;
    for (const auto& [begin, end] : r.gaps) {
      for (size_t i = begin; i < std::min(end, from_count); ++i) lost += uint32_t(from[i] != 0);
    }
    dropped += lost;
    return true;
  }
  // Marks of the source entries some target takes; kept between calls for its storage.
  thread_local std::vector<uint8_t> used;
  used.assign(source.size(), 0);
  // Plain pointers: the byte stores would otherwise make every vector reload its bounds.
  const int16_t* take = map.data();
  uint8_t* to = out.data();
  uint8_t* marks = used.data();
  const size_t mapped = std::min(target_count, map.size());
  for (size_t i = 0; i < mapped; ++i) {
    const int16_t k = take[i];
    if (k < 0 || size_t(k) >= from_count) continue;
    to[i] = from[k];
    marks[k] = 1;
  }
  uint32_t lost = 0;
  for (size_t i = 0; i < from_count; ++i) lost += uint32_t(from[i] != 0 && marks[i] == 0);
  dropped += lost;
  return true;
}

bool TranscodeSlot(const ReleaseConversion& c, const uint8_t* slot, std::vector<uint8_t>& result,
                   ConversionReport& report, std::string& error) {
  const ReleaseLayout& src = *c.source;
  const ReleaseLayout& dst = *c.target;
  BitReader in(slot, kSlotSize * 8);
  BitWriter out;
  if (!CopyMarker(in, out, MarkerValue("GMST"), "GMST", error)) return false;
  CopyBits(in, out, 35);
  const uint32_t world = in.ReadBits(32);
  uint32_t mapped = world;
  for (size_t i = 0; i < src.worlds.size(); ++i)
    if (src.worlds[i].id == world) mapped = dst.worlds[i].id;
  out.WriteBits(mapped, 32);
  CopyBits(in, out, 64);
  for (int p = 0; p < 4; ++p) {
    if (!CopyMarker(in, out, MarkerValue("PLST"), "PLST", error)) return false;
    CopyBits(in, out, 77);
    if (!CopyMarker(in, out, MarkerValue("PRST"), "PRST", error)) return false;
    CopyBits(in, out, 186);
    if (!CopyMarker(in, out, MarkerValue("POWR"), "POWR", error)) return false;
    CopyBits(in, out, 8);
    std::vector<uint8_t> scans;
    in.ReadBitsToBytes(src.scans, 2, scans);
    std::vector<bool> used(scans.size(), false);
    for (size_t i = 0; i < dst.scans; ++i) {
      const int from = c.scans.empty() ? int(i) : (i < c.scans.size() ? c.scans[i] : -1);
      uint32_t value = 0;
      if (from >= 0 && size_t(from) < scans.size()) {
        value = scans[size_t(from)];
        used[size_t(from)] = true;
      }
      out.WriteBits(value, 2);
    }
    for (size_t i = 0; i < scans.size(); ++i)
      if (scans[i] && !used[i]) ++report.dropped.scans;
    CopyBits(in, out, 18);
    if (!CopyMarker(in, out, MarkerValue("SCAN"), "SCAN", error)) return false;
  }
  std::vector<std::pair<uint32_t, uint32_t>> hints(src.hints);
  for (auto& [state, value] : hints) {
    state = in.ReadBits(2);
    value = in.ReadBits(32);
  }
  for (size_t i = 0; i < dst.hints; ++i) {
    const int from = c.hints.empty() ? int(i) : (i < c.hints.size() ? c.hints[i] : -1);
    const bool have = from >= 0 && size_t(from) < hints.size();
    out.WriteBits(have ? hints[size_t(from)].first : 0, 2);
    out.WriteBits(have ? hints[size_t(from)].second : 0, 32);
  }
  if (!CopyMarker(in, out, MarkerValue("PREV"), "PREV", error)) return false;
  CopyBits(in, out, 180);
  in.Align();
  out.Align();
  CopyBits(in, out, src.extra_bits + 32);
  out.Align();
  in.Align();
  const uint32_t count = in.ReadBits(8);
  if (count != src.worlds.size()) {
    error = fmt::format("slot holds {} worlds, the release has {}", count, src.worlds.size());
    return false;
  }
  out.WriteBits(count, 8);
  for (size_t i = 0; i < src.worlds.size(); ++i) {
    const uint32_t id = in.ReadBits(32);
    const uint32_t size = in.ReadBits(16);
    if (id != src.worlds[i].id || in.Overrun()) {
      error = fmt::format("world record {} has ID {}, not the release's", i, id);
      return false;
    }
    if (size != WorldRecordBits(src.worlds[i])) {
      error = fmt::format("world record {} is {} bits, the release's layout is {}", i, size,
                          WorldRecordBits(src.worlds[i]));
      return false;
    }
    const size_t body_byte = in.Position() / 8;
    const size_t body_bytes = (size + 7) / 8;
    // The body is bounded by the slot before anything of it is read.
    if (body_byte + body_bytes > kSlotSize) {
      error = fmt::format("world record {} runs past the slot", i);
      return false;
    }
    out.WriteBits(dst.worlds[i].id, 32);
    out.WriteBits(WorldRecordBits(dst.worlds[i]), 16);
    BitReader body(slot + body_byte, body_bytes * 8);
    const size_t written_from = out.Position();
    if (!TranscodeWorldRecord(c, i, body, out, report, error)) return false;
    if (body.Overrun() || body.Position() != size ||
        out.Position() - written_from != WorldRecordBits(dst.worlds[i])) {
      error = fmt::format("world record {} did not transcode to its layout", i);
      return false;
    }
    out.Align();
    in.Seek((body_byte + body_bytes) * 8);
  }
  if (!CopyMarker(in, out, MarkerValue("GMND"), "GMND", error)) return false;
  if (in.Overrun()) {
    error = "the slot ends before its GMND marker";
    return false;
  }
  out.Align();
  if (out.Bytes().size() > kSlotSize) {
    error = fmt::format("the converted slot is {} bytes, over {}", out.Bytes().size(), kSlotSize);
    return false;
  }
  result = out.Bytes();
  result.resize(kSlotSize, 0);
  return true;
}

bool ConvertSaveDataBetweenReleases(const uint8_t* data, size_t length, std::string_view source,
                                    std::string_view target, std::vector<uint8_t>& result,
                                    ConversionReport& report, std::string& error) {
  const ReleaseConversion* c = FindReleaseConversion(source, target);
  if (!c) {
    error = fmt::format("no conversion from {} to {}", source, target);
    return false;
  }
  if (length < kMinSaveDataSize || std::memcmp(data + 11, "SAVH", 4) != 0) {
    error = "the save data has no SAVH header, or is too short";
    return false;
  }
  const uint32_t signature = LoadBe32(data);
  if (signature != c->source->signature && signature != c->source->older_signature) {
    error = fmt::format("signature {:08x} is not a {} save's ({:08x}, or older builds' {:08x})", signature, source,
                        c->source->signature, c->source->older_signature);
    return false;
  }
  report.source = std::string(source);
  report.target = std::string(target);
  std::vector<uint8_t> out(data, data + length);
  StoreWord32(out.data(), c->target->signature);
  for (size_t k = 0; k < 3; ++k) {
    if (data[8 + k] == 0) continue;
    const size_t at = kFirstSlotOffset + kSlotSize * k;
    if (length < at + kSlotSize) {
      error = fmt::format("slot {} runs past the save data", k + 1);
      return false;
    }
    std::vector<uint8_t> slot;
    std::string slot_error;
    if (!TranscodeSlot(*c, data + at, slot, report, slot_error)) {
      error = fmt::format("slot {}: {}", k + 1, slot_error);
      return false;
    }
    std::copy(slot.begin(), slot.end(), out.begin() + long(at));
    ++report.slots;
  }
  result = std::move(out);
  return true;
}

bool ConvertCardFileBetweenReleases(const std::vector<uint8_t>& file, std::string_view target,
                                    std::vector<uint8_t>& result, ConversionReport& report, std::string& error) {
  const size_t size = file.size();
  if (size < kMinCardSaveFileSize || (size - kDirEntrySize) % kCardBlockSize != 0) {
    error = "not a save file (size is not a directory entry and whole 0x2000 blocks)";
    return false;
  }
  if (((size - kDirEntrySize) / kCardBlockSize - 1) % 2 != 0) {
    error = "not a header block and two copies";
    return false;
  }
  if (file[4] != '0' || file[5] != '1') {
    error = "maker code is not 01";
    return false;
  }
  const std::string source(reinterpret_cast<const char*>(file.data()), 4);
  if (!FindReleaseConversion(source, target)) {
    error = fmt::format("no conversion from {} to {}", source, target);
    return false;
  }
  // The copy that counts is picked by the same rule as the validator's.
  const uint32_t scans = LayoutForCode(source)->scans;
  const SaveCopyCheck copies[2] = {JudgeSaveCopy(file.data(), size, 0, scans),
                                   JudgeSaveCopy(file.data(), size, 1, scans)};
  const int used = PickWinningCopy(copies[0], copies[1]);
  if (used < 0) {
    error = "no readable save copy (both copies have a bad CRC or header)";
    return false;
  }
  const size_t copy_size = CopySize(size);
  const uint8_t* copy = file.data() + CopyOffset(size, used);
  std::vector<uint8_t> data;
  if (!ConvertSaveDataBetweenReleases(copy + kSaveDataOffsetInCopy, kSaveDataSize, source, target, data, report,
                                      error))
    return false;
  std::vector<uint8_t> out = file;
  std::memcpy(out.data(), target.data(), 4);
  std::vector<uint8_t> new_copy(copy, copy + copy_size);
  std::copy(data.begin(), data.end(), new_copy.begin() + kSaveDataOffsetInCopy);
  const bool little = copies[used].crc_little_endian;
  StoreWord32(new_copy.data() + 4, copies[used].generation, little);
  StoreWord32(new_copy.data(), CopyCrc(new_copy.data() + 4, copy_size - 4), little);
  for (int i = 0; i < 2; ++i) std::copy(new_copy.begin(), new_copy.end(), out.begin() + long(CopyOffset(size, i)));
  result = std::move(out);
  return true;
}

void AppendReportCount(std::string& text, uint32_t count, std::string_view name) {
  if (count != 0) text += fmt::format(" {} {},", count, name);
}

std::string FormatConversionReport(const ConversionReport& r) {
  std::string text = fmt::format("{} -> {}, {} slot(s)", r.source, r.target, r.slots);
  const ConversionCounts& d = r.dropped;
  if (d.scans + d.relays + d.doors + d.unmappable + d.layers == 0) return text + ", nothing lost";
  text += "; dropped (set in the source, absent from " + r.target + "):";
  AppendReportCount(text, d.scans, "scan(s)");
  AppendReportCount(text, d.relays, "relay(s)");
  AppendReportCount(text, d.doors, "door(s)");
  AppendReportCount(text, d.unmappable, "unmappable object(s)");
  AppendReportCount(text, d.layers, "layer(s)");
  text.pop_back();
  return text;
}

bool ConvertCardFileToRelease(std::vector<uint8_t>& file, std::string_view source, std::string_view target,
                              std::string& report_text, std::string& error) {
  std::vector<uint8_t> out;
  std::string line;
  if (FindReleaseConversion(source, target)) {
    ConversionReport report;
    if (!ConvertCardFileBetweenReleases(file, target, out, report, error)) return false;
    line = FormatConversionReport(report);
  } else {
    ConversionCounts counts;
    if (!ConvertCardFileViaCompilationLayout(file, target, out, error, &counts)) return false;
    line = fmt::format("{} to {}, {} flags with no counterpart dropped", source, target, counts.Total());
  }
  if (!report_text.empty()) report_text += "; ";
  report_text += line;
  file.swap(out);
  return true;
}

}  // namespace save_transfer
