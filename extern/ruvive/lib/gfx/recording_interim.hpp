// Frame recording in its least form: the services the GX command processor hands its passes,
// staging pushes, copies and read-back requests to. Nothing reaches a GPU; every call is kept in
// one record that tests inspect and steer (pass open, target size, HDR and stereo answers).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ruvive::gx {
struct CopyDescriptor;
}

namespace ruvive::gfx {

struct TextureHandle {
  uint64_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t gxFormat = 0;
  uint32_t mipLevels = 1;
  std::string label;
};
using TextureRef = std::shared_ptr<TextureHandle>;

struct QueuedEfbCopy {
  TextureRef texture;
  int32_t rect[4];
  bool clearColor, clearAlpha, clearDepth;
  float color[4];
  float depth;
  uint32_t format;
  int32_t face;
  bool mipmapped;
  float pbrTone[3][4];
  uint8_t linear;
  bool efbWithoutAlpha;
};

struct ScanPeekRequest {
  uint64_t destinations[3];
  uint64_t result;
  int32_t rect[4];
  uint32_t width, height;
  uint8_t flag0, flag1;
  uint32_t allOnes;
  uint32_t zero[2];
};

struct CopyReadbackRequest {
  uint64_t source, destination;
  uint32_t size, width, height, format;
};

// Staging range: offset in the low 32 bits, length in the high 32; low half 0xFFFFFFFF when full.
constexpr uint64_t kStagingFull = 0xFFFFFFFFu;

struct RecordingDouble {
  // Answers.
  bool passOpen = false;
  uint32_t targetWidth = 640, targetHeight = 480;
  bool targetsHdr = false;
  bool offscreen = false;
  bool hdrActive = false;
  bool hdrSwitchAllowed = true;
  bool stereo = false;
  size_t stagingCapacity = 1 << 20;
  // Pass values.
  uint8_t drawClass = 0;
  float vec3[3] = {};
  uint8_t record[32] = {};
  uint8_t slotBytes[2] = {0xFF, 0xFF};
  // What was handed over.
  std::vector<std::vector<float>> viewports;
  std::vector<std::vector<int32_t>> scissors;
  std::vector<QueuedEfbCopy> copies;
  std::vector<ScanPeekRequest> scanPeeks;
  std::vector<CopyReadbackRequest> readbacks;
  std::vector<std::pair<uint32_t, uint32_t>> offscreenBegins;
  int offscreenEnds = 0;
  int passSplits = 0;
  std::vector<uint8_t> verts, indices, storage;
  int hdrSwitches = 0;
};

RecordingDouble& recording_double();
void reset_recording_double();

// The kit's frame-active flag: the processor records nothing while it is false.
bool worker_accepts_passes();
void set_frame_active(bool active);

bool recording_pass_open();
void current_target_size(uint32_t* width, uint32_t* height);
bool pass_targets_hdr();
bool offscreen_active();
void begin_offscreen(uint32_t width, uint32_t height);
void end_offscreen();
void split_efb_pass();
void record_viewport(float left, float top, float width, float height, float nearZ, float farZ);
void record_scissor(int32_t left, int32_t top, int32_t width, int32_t height);
uint64_t push_verts(const void* data, size_t length, size_t alignment);
uint64_t push_indices(const void* data, size_t length, size_t alignment);
uint64_t push_storage(const void* data, size_t length);
void queue_efb_copy(const TextureRef& texture, const int32_t rect[4], bool clearColor, bool clearAlpha,
                    bool clearDepth, const float color[4], float depth, uint32_t format, int32_t face,
                    bool mipmapped, const ::ruvive::gx::CopyDescriptor& descriptor, bool efbWithoutAlpha);
void attach_scan_peek(const ScanPeekRequest& request);
void attach_copy_readback(const CopyReadbackRequest& request);

uint8_t stereo_draw_class();
void set_stereo_draw_class(uint8_t tag);
void pass_vector3(float out[3]);
void set_pass_vector3(const float v[3]);
void pass_record(uint8_t out[32]);
void set_pass_record(const uint8_t record[32]);
void pass_bytes(uint8_t out[2]);
void set_pass_bytes(const uint8_t bytes[2]);

bool hdr_scene_active();
bool switch_hdr_scene(bool on, bool restart);
bool stereo_active();

}  // namespace ruvive::gfx
