// Benchmark: string-table lookups by name against a std::unordered_map<std::string, int> of the
// same names, in one run. The table is a 2,000-string STRG with names, read from fixture bytes;
// both sides look up the same shuffled list of names (every tenth one missing). Prints lookups
// per second of each and the ratio table / map (goal: within 2x, a ratio of 0.5 or more).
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
#include "engine/graphics/string_table.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/strg_writer.hpp"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  return 0;
}
