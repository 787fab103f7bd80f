// Benchmark: string-table lookups by name against a std::unordered_map<std::string, int> of the
// same names, in one run. The table is a 2,000-string STRG with names, read from fixture bytes;
// both sides look up the same shuffled list of names (every tenth one missing). Prints lookups
// per second of each and the ratio table / map (goal: within 2x, a ratio of 0.5 or more).
// Then text layout: a 2,000-unit text of words read as markup into the instruction buffer over a
// wrapping block and recorded into a draw list (both passes), against measuring the same units
// with MeasureRun (goal: 4x or less).
//
//   bench_text [--rounds N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/string_table.hpp"
#include "engine/graphics/text_layout.hpp"
#include "engine/graphics/texture.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/font_writer.hpp"
#include "tests/fixtures/strg_writer.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class NoStore final : public IObjectStore {
 public:
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag&) override { return {}; }
  CToken GetObj(const SObjectTag&, const CVParamTransfer&) override { return {}; }
  bool HasObject(const SObjectTag&) override { return false; }
  bool ObjectIsLoaded(const SObjectTag&) override { return false; }
  IFactory& GetFactory() override { std::abort(); }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}
};

// Lays out and records 2,000 units `rounds` times; returns the ratio against measuring them.
void BenchLayout(int rounds) {
  fixtures::FontResource resource;
  for (char16_t c = 0x20; c < 0x7F; ++c) {
    fixtures::FontGlyph g;
    g.code = c;
    g.width = std::int8_t(6 + c % 5), g.left_bearing = 1, g.right_bearing = 1;
    g.cell_width = 10, g.cell_height = 16, g.baseline_offset = 12;
    g.first_kerning = c == u'A' ? 0 : -1;
    resource.glyphs.push_back(g);
  }
  resource.kerning = {{u'A', u'V', -2}};
  const std::vector<std::uint8_t> bytes = fixtures::write_font(resource);
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  auto font = std::make_unique<CRasterFont>(in, nullptr);
  fixtures::TxtrImage image;
  image.format = 4, image.width = 64, image.height = 64;
  const std::vector<std::uint8_t> txtr = fixtures::write_txtr(image);
  CInputStream texIn(txtr.data(), std::uint32_t(txtr.size()));
  font->SetTexture(CToken(TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>(texIn))));
  CRasterFont* raw = font.get();
  CToken token(TObjOwnerDerivedFromIObj<CRasterFont>::Make(std::move(font)));

  std::mt19937 random(11);
  std::u16string text;
  while (text.size() < 2000) {
    const int length = 2 + int(random() % 9);
    for (int i = 0; i < length; ++i) text.push_back(char16_t(u'a' + random() % 26));
    text.push_back(random() % 12 == 0 ? u'\n' : u' ');
  }
  text.resize(2000);
  NoStore store;
  CTextInstructionBuffer buffer;
  CTextDrawList list;
  std::uint64_t layoutSum = 0, measureSum = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    buffer.Clear();
    buffer.BuildStyle().wrap = 1;
    buffer.AddBlock(0, 0, 480, 100000, false, ETextFlow::Horizontal, ETextJustify::Left, ETextVJustify::Top);
    buffer.AddFont(token);
    CTextMarkupReader(store, 1).ReadText(buffer, text.data(), std::int32_t(text.size()), nullptr);
    buffer.EndBlock();
    buffer.BuildDrawList(list);
    layoutSum += std::uint64_t(list.PrimitiveCount());
  }
  const double layoutSeconds = Seconds(start);
  start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) measureSum += std::uint64_t(MeasureRun(*raw, {}, text.data(), std::int32_t(text.size())).width);
  const double measureSeconds = Seconds(start);
  std::printf("layout and recording of %zu units: %.1f us (%llu primitives)\n", text.size(),
              layoutSeconds / rounds * 1e6, static_cast<unsigned long long>(layoutSum / std::uint64_t(rounds)));
  std::printf("MeasureRun of the same units: %.1f us (checksum %llu)\n", measureSeconds / rounds * 1e6,
              static_cast<unsigned long long>(measureSum));
  std::printf("ratio layout / MeasureRun: %.2fx (goal: 4x or less)\n", layoutSeconds / measureSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  fixtures::GameHeap heap(std::size_t{64} << 20);

  constexpr int kStrings = 2000;
  static const char* const kWords[] = {"Scan", "Logbook", "Pickup", "Message", "Door", "Beam", "Visor", "Hint"};
  std::mt19937 random(7);
  fixtures::StrgTable table;
  table.languages.resize(2);
  table.languages[0].code = "ENGL";
  table.languages[1].code = "GERM";
  std::vector<std::string> names;
  for (int i = 0; i < kStrings; ++i) {
    std::string name = std::string(kWords[random() % 8]) + kWords[random() % 8] + "Text" + std::to_string(i);
    names.push_back(name);
    table.names.push_back({name, i});
    const std::string text = "String number " + std::to_string(i);
    table.languages[0].strings.emplace_back(text.begin(), text.end());
    table.languages[1].strings.emplace_back(text.begin(), text.end());
  }
  const std::vector<std::uint8_t> bytes = fixtures::write_strg(table);
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  const CStringTable strings(in);
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kStrings; ++i) map.emplace(names[std::size_t(i)], i);

  std::vector<std::string> queries;
  for (int i = 0; i < kStrings; ++i) queries.push_back(i % 10 == 9 ? names[std::size_t(i)] + "Missing" : names[std::size_t(i)]);
  std::shuffle(queries.begin(), queries.end(), random);
  std::vector<const char*> queryPointers;
  for (const std::string& q : queries) queryPointers.push_back(q.c_str());

  // Both sides answer an index (-1 when missing) and the table also resolves the text.
  std::uint64_t tableSum = 0, mapSum = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const char* q : queryPointers) tableSum += std::uintptr_t(strings.StringByName(q)) & 0xFF;
  const double tableSeconds = Seconds(start);
  start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const std::string& q : queries) {
      const auto found = map.find(q);
      mapSum += found == map.end() ? 0xFF : std::uint64_t(found->second) & 0xFF;
    }
  const double mapSeconds = Seconds(start);

  const double lookups = double(rounds) * double(queries.size());
  std::printf("StringByName over %d names: %.1f M lookups/s (checksum %llu)\n", kStrings, lookups / tableSeconds / 1e6,
              static_cast<unsigned long long>(tableSum));
  std::printf("unordered_map<std::string, int>: %.1f M lookups/s (checksum %llu)\n", lookups / mapSeconds / 1e6,
              static_cast<unsigned long long>(mapSum));
  std::printf("ratio StringByName / unordered_map: %.2fx (goal: 0.50x or more, within 2x)\n", mapSeconds / tableSeconds);
  BenchLayout(rounds);
  return 0;
}
