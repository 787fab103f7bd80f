#pragma once
// A recording fake of the GX calls the engine's graphics make, linked into this test program in
// place of the kit's: each call is kept as its name and its arguments, in order.
#include <cstdint>
#include <string>
#include <vector>

namespace recording_gx {

struct Call {
  std::string name;
  std::vector<double> args;
};

std::vector<Call>& Calls();
void Clear();
// Calls of one name, in order.
std::vector<Call> Named(const std::string& name);
std::size_t Count(const std::string& name);
// Names of every call since the last Clear, in order.
std::vector<std::string> Names();

// What GXReadDrawSyncToken answers (tests play the GPU); each read can run a hook first.
void SetReachedToken(std::uint16_t token);
void SetTokenReadHook(void (*hook)());
// What the kit's begin of frame answers.
void SetFrameGrant(bool granted);

// The EFB copy read-back requests: buffer, sequence word, size.
struct ReadbackRequest {
  void* buffer;
  std::uint32_t* sequence;
  std::uint32_t size;
};
std::vector<ReadbackRequest>& ReadbackRequests();

}  // namespace recording_gx
