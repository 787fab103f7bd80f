#pragma once
// THP movie files as the movie player reads them: the header, the component information, the
// frames' size tables, the decode of one frame into a ring slot, and where a movie sits in a view.
// Pure functions of their input, checked against the file's length and the player's limits.

#include <cstddef>
#include <cstdint>

// Gains by volume index, Q15: entry i = floor(32768 * i^2 / 16129).
extern const std::uint16_t kMovieVolumeCurve[128];

// The 48-byte file header, converted to native order.
struct SMovieHeader {
  std::uint32_t version = 0;
  std::uint32_t maxFrameSize = 0;
  std::uint32_t maxAudioSamples = 0;
  float fps = 0.0f;
  std::uint32_t frameCount = 0;
  std::uint32_t firstFrameSize = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t componentOffset = 0;
  std::uint32_t frameTableOffset = 0;
  std::uint32_t firstFrameOffset = 0;
  std::uint32_t lastFrameOffset = 0;
};

// Component types: 0 video, 1 audio; others are skipped.
struct SMovieComponents {
  std::uint32_t count = 0;
  std::uint8_t types[16] = {};
};

// Largest picture and per-frame audio the player accepts (its ring holds eight of each).
inline constexpr std::uint32_t kMaxMovieWidth = 1024;
inline constexpr std::uint32_t kMaxMovieHeight = 1024;
inline constexpr std::uint32_t kMaxMovieAudioSamples = 0x10000;
// A frame's two leading words and its table of component sizes.
inline constexpr std::uint32_t kMovieFrameLeadBytes = 8;

SMovieHeader ReadMovieHeader(const std::uint8_t* bytes48);
SMovieComponents ReadMovieComponents(const std::uint8_t* bytes20);
// 29.97 and 59.94 become 30 and 60.
float NormalizeMovieRate(float fps);
// Why a movie of these headers cannot be played (null when it can): counts, rate, sizes and
// offsets are checked against the file's length and the player's limits.
const char* CheckMovieHeader(const SMovieHeader& header, const SMovieComponents& components, std::int64_t fileLength);
const char* CheckMovieVideo(std::uint32_t width, std::uint32_t height);

// Whether a frame of `size` bytes at `offset` holds its size table and lies inside the file.
bool MovieFrameFits(std::uint32_t size, std::uint64_t offset, const SMovieComponents& components,
                    std::int64_t fileLength);

// One component of a frame.
struct SMovieComponentData {
  std::uint8_t type = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};
// Splits a frame of `size` bytes into its components; false (and nothing reported) when the size
// table does not fit the frame.
bool SplitMovieFrame(const std::uint8_t* frame, std::uint32_t size, const SMovieComponents& components,
                     SMovieComponentData* out);

// One ring slot: the Y, U and V planes (tiled 8-bit intensity textures) and the frame's audio.
struct SMovieFrame {
  struct SBuffer {
    bool owned = false;
    std::uint8_t* data = nullptr;
  };
  SBuffer y, u, v, audio;
  std::uint32_t audioCount = 0;
  std::uint32_t audioPosition = 0;
};

// Plane sizes of a movie picture.
std::size_t MovieLumaBytes(std::uint32_t width, std::uint32_t height);
std::size_t MovieChromaBytes(std::uint32_t width, std::uint32_t height);
// Decodes every component of a frame into `slot` (planes of the movie's size, audio room for
// `maxAudioSamples`); false when the frame's size table is damaged or a component does not decode.
bool DecodeMovieFrameInto(SMovieFrame& slot, const std::uint8_t* frame, std::uint32_t size,
                          const SMovieComponents& components, std::uint32_t width, std::uint32_t height,
                          std::uint32_t maxAudioSamples);

// How far the view rectangle grows (positive) or shrinks (negative) on each side to show a
// movie of `movieWidth` x `movieHeight` at its aspect; `aspectOption` as the port's option.
void MovieDrawInsets(std::int32_t movieWidth, std::int32_t movieHeight, std::int32_t viewWidth,
                     std::int32_t viewHeight, std::int32_t aspectOption, std::int32_t& dx, std::int32_t& dy);

