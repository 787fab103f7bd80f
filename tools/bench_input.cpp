// Speed of the input side, each against a baseline doing the same work in the same run:
//  - the binding evaluator on 300 rows over 150 distinct inputs for 4 ports against a naive loop
//    that tests every row's inputs against the snapshot (goal: under 15 us a port);
//  - the controls reader on a 1 MiB controls file against a line scan of the same bytes (goal:
//    under 30 ms);
//  - 120 capped frames of the frame limiter against 2.0 s of wall time (goal 1.00 +- 0.02).
// Each timing is the best of several rounds.
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "platform/input/binding_evaluator.hpp"
#include "platform/input/controls_file.hpp"
#include "platform/input/input_frame.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

BindRowSet MakeRows(std::mt19937& rng) {
  BindRowSet set;
  for (int r = 0; r < 300; ++r) {
    BindRow row;
    row.action = static_cast<std::uint16_t>(1 + rng() % 86);
    row.inputCount = static_cast<std::uint8_t>(1 + (r % 7 == 0) + (r % 19 == 0));
    for (int i = 0; i < row.inputCount; ++i) {
      const unsigned input = rng() % 150;  // 150 distinct inputs: 120 keys, 30 pad buttons
      row.inputs[i] = input < 120 ? BindInput{InputKind::Key, 0, 50, static_cast<std::uint16_t>(4 + input)}
                                  : BindInput{InputKind::PadButton, 0, 50, static_cast<std::uint16_t>(input - 120)};
    }
    row.contexts = r % 5 == 0 ? 0x0001 : kAllContexts;
    set.rows.push_back(row);
  }
  return set;
}

std::string MakeControlsText(std::mt19937& rng) {
  std::string text = "# bench\n";
  int id = 1;
  while (text.size() < (1u << 20) - 400) {
    text += "\n[[custom_action]]\nid = " + std::to_string(id++) + "\nname = \"Lintel jump\"\n";
    text += "\n[[profile]]\nname = \"Brackenfold\"\nmatch = \"type:pad\"\nunbind = [\"pad_a@pad\", \"dpad_up@keyboard\"]\n";
    for (int r = 0; r < 8; ++r) {
      text += "\n[[profile.bind]]\naction = \"pad_b\"\ninputs = [\"key:scancode:" + std::to_string(4 + rng() % 100) +
              "\", \"pad:a@30\"]\ntrigger = \"hold\"\nscale = 0.75\ncontexts = [\"gameplay\", \"map\"]\n";
    }
  }
  return text;
}

}  // namespace

int main() {
  std::mt19937 rng(38);
  const BindRowSet set = MakeRows(rng);
  BindingEvaluator ports[4];
  for (auto& e : ports) SetEvaluatorRows(e, &set);
  constexpr int kFrames = 2000;
  std::vector<InputSnapshot> snaps(64);
  for (auto& s : snaps) {
    for (int k = 0; k < 6; ++k) {
      const unsigned code = 4 + rng() % 120;
      s.keys[code >> 6] |= std::uint64_t{1} << (code & 63);
    }
    s.padButtons = rng() & rng();
  }
  double evalBest = 1e9, naiveBest = 1e9;
  volatile float sink = 0;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    for (int f = 0; f < kFrames; ++f) {
      for (auto& e : ports) sink = sink + UpdateEvaluator(e, snaps[f % 64], 0x0001, f * 16.7, 0).values[1];
    }
    auto t1 = Clock::now();
    for (int f = 0; f < kFrames; ++f) {
      for (int p = 0; p < 4; ++p) {
        float values[kBuiltinActionCount]{};
        for (const BindRow& row : set.rows) {
          bool all = true;
          for (int i = 0; i < row.inputCount; ++i) all = all && IsInputDown(snaps[f % 64], row.inputs[i]);
          if (all) values[row.action] = 1;
        }
        sink = sink + values[1];
      }
    }
    auto t2 = Clock::now();
    evalBest = std::min(evalBest, Seconds(t0, t1));
    naiveBest = std::min(naiveBest, Seconds(t1, t2));
  }
  const double usPerPort = evalBest / (kFrames * 4) * 1e6;
  std::printf("evaluator: %.2f us a port (goal < 15), naive loop %.2f us a port, ratio evaluator/naive %.2f\n",
              usPerPort, naiveBest / (kFrames * 4) * 1e6, evalBest / naiveBest);

  const std::string text = MakeControlsText(rng);
  double parseBest = 1e9, scanBest = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    PortInput::UserBindings b;
    std::string error;
    if (!ParseControlsFile(text, b, error)) {
      std::printf("parse failed: %s\n", error.c_str());
      return 1;
    }
    auto t1 = Clock::now();
    std::size_t lines = 0;
    for (std::size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; ++pos) ++lines;
    sink = sink + static_cast<float>(lines);
    auto t2 = Clock::now();
    parseBest = std::min(parseBest, Seconds(t0, t1));
    scanBest = std::min(scanBest, Seconds(t1, t2));
  }
  std::printf("controls reader: %.2f ms for %zu bytes (goal < 30), line scan %.3f ms, ratio %.1f\n", parseBest * 1e3,
              text.size(), scanBest * 1e3, parseBest / scanBest);

  FrameLimiter limiter;
  const FrameLimiterClock clock{SDL_GetTicksNS, [](std::uint64_t ns) { SDL_DelayNS(ns); },
                                [](std::uint64_t ns) { SDL_DelayPrecise(ns); }};
  limiter.Run(true, clock);
  const auto t0 = Clock::now();
  for (int f = 0; f < 120; ++f) limiter.Run(true, clock);
  const double wall = Seconds(t0, Clock::now());
  std::printf("frame limiter: 120 capped frames in %.4f s, ratio against 2.0 s %.4f (goal 1.00 +- 0.02)\n", wall,
              wall / 2.0);
  return 0;
}
