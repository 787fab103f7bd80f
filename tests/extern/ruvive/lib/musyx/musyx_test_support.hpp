#pragma once
// SDL reads its hints from a copy of the environment taken once, so tests that switch audio
// drivers set SDL hints instead of variables.

#include <SDL3/SDL_hints.h>

#include <string>

class ScopedSdlHint {
 public:
  ScopedSdlHint(const char* name, const char* value) : name_(name) { SDL_SetHint(name, value); }
  ~ScopedSdlHint() { SDL_ResetHint(name_.c_str()); }
  ScopedSdlHint(const ScopedSdlHint&) = delete;
  ScopedSdlHint& operator=(const ScopedSdlHint&) = delete;

 private:
  std::string name_;
};
