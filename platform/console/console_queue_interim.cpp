#include "platform/console/console_queue_interim.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/input/scripted_input.hpp"
#include "platform/input/virtual_pads.hpp"
#include "platform/savestate/savestate_interim.hpp"

namespace {
std::mutex gMutex;
std::vector<std::string> gPending;

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A whole token as a number (decimal, 0x hexadecimal, leading-0 octal, with a sign), saturating
// at the 32-bit range; `fallback` when anything is left over.
std::int32_t ParseCount(const std::string& token, std::int32_t fallback) {
  if (token.empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(token.c_str(), &end, 0);
  if (*end != 0) return fallback;
  if (errno == ERANGE || v > INT32_MAX) return v < 0 ? INT32_MIN : INT32_MAX;
  return v < INT32_MIN ? INT32_MIN : std::int32_t(v);
}

struct PadButtonName {
  const char* name;
  std::uint16_t mask;
};
constexpr PadButtonName kPadButtons[] = {{"start", 0x1000}, {"a", 0x0100},  {"b", 0x0200},    {"x", 0x0400},
                                         {"y", 0x0800},     {"z", 0x0010},  {"l", 0x0040},    {"r", 0x0020},
                                         {"up", 0x0008},    {"down", 0x0004}, {"left", 0x0001}, {"right", 0x0002}};

// `press <a+b+...> [updates]`: holds the first port's buttons. False with the error text.
bool RunPress(const std::vector<std::string>& tokens, std::string& reply, std::string& error) {
  if (tokens.size() < 2) {
    error = "usage: press <a+b+...> [updates]   (0 holds until the next press/stick)";
    return false;
  }
  std::uint16_t mask = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t plus = tokens[1].find('+', from);
    const std::string piece = Lower(tokens[1].substr(from, plus == std::string::npos ? std::string::npos : plus - from));
    bool found = false;
    for (const PadButtonName& b : kPadButtons) {
      if (piece == b.name) {
        mask |= b.mask;
        found = true;
        break;
      }
    }
    if (!found) {
      error = "unknown button '" + piece + "'";
      return false;
    }
    if (plus == std::string::npos) break;
    from = plus + 1;
  }
  const auto updates = static_cast<std::uint32_t>(ParseCount(tokens.size() > 2 ? tokens[2] : "", 8));
  HoldConsoleInput(mask, 0, 0, 0, 0, updates, 0);
  reply = "holding " + tokens[1] + " for " + std::to_string(updates) + " updates\n";
  return true;
}

// `vpad ...`: the rest of the line goes to the virtual pads.
bool RunVpad(const std::vector<std::string>& tokens, std::string& reply, std::string& error) {
  std::string rest;
  for (std::size_t i = 1; i < tokens.size(); ++i) rest += tokens[i] + " ";
  return RunVpadCommand(rest, reply, error);
}
}  // namespace

bool QueueConsoleCommand(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gPending.size() >= 256) return false;
  gPending.emplace_back(text ? text : "", text ? length : 0);
  return true;
}

std::vector<std::string> TakeQueuedConsoleCommands() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<std::string> lines;
  lines.swap(gPending);
  return lines;
}

bool RunConsoleLine(const std::string& line, std::string& reply, std::string& error) {
  std::istringstream words(line);
  std::vector<std::string> tokens;
  for (std::string w; words >> w;) tokens.push_back(w);
  if (tokens.empty()) return true;
  if (tokens[0] == "reloadmods") {
    RequestModsReload();
    return true;
  }
  if (tokens[0] == "press") return RunPress(tokens, reply, error);
  if (tokens[0] == "vpad") return RunVpad(tokens, reply, error);
  error = "not available in this build";
  return false;
}

void RunQueuedConsoleCommands() {
  for (const std::string& line : TakeQueuedConsoleCommands()) {
    std::string reply, error;
    const bool ok = RunConsoleLine(line, reply, error);
    std::istringstream lines(reply);
    for (std::string l; std::getline(lines, l);) std::fprintf(stderr, "console: %s\n", l.c_str());
    if (!ok) std::fprintf(stderr, "console: %s: %s\n", line.c_str(), error.c_str());
  }
}
