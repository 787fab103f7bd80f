#include "engine/foundation/controller.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/os_stubs.hpp"
#include "pad/si_probe_interim.hpp"

namespace {

constexpr std::uint16_t kButtonMasks[kButtonCount] = {
    PAD_BUTTON_A,  PAD_BUTTON_B,     PAD_BUTTON_X,    PAD_BUTTON_Y,    PAD_BUTTON_START, PAD_TRIGGER_Z,
    PAD_BUTTON_UP, PAD_BUTTON_RIGHT, PAD_BUTTON_DOWN, PAD_BUTTON_LEFT, PAD_TRIGGER_L,    PAD_TRIGGER_R,
};
constexpr float kAxisRanges[4] = {72.0f, 72.0f, 59.0f, 59.0f};
constexpr float kTriggerScale = 0.006666667f;
constexpr std::int32_t kProbeInterval = 60;
constexpr std::uint32_t kProbeErrorBits = 0xC8;
constexpr std::uint32_t kRumbleStop = 2;
constexpr float kFlickThreshold = 0.7f;

// Set once the first controller has been constructed (the PAD is then set up). Main thread.
bool g_padStarted = false;
// One latch per port and axis: a deflection past the threshold reports one flick until the stick
// comes back inside it. Main thread; kept across ticks and controller objects.
std::uint8_t g_flickLatches[4][4] = {};

float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

// Every raw stick and trigger byte's normalised value, computed once: the per-tick work is then
// a lookup instead of a division.
struct SNormalisedTables {
  float mainStick[256];
  float cStick[256];
  float trigger[256];
  SNormalisedTables() {
    for (int raw = -128; raw < 128; ++raw) {
      mainStick[raw + 128] = Clamp1(float(raw) / kAxisRanges[kAxisMainX]);
      cStick[raw + 128] = Clamp1(float(raw) / kAxisRanges[kAxisCX]);
    }
    for (int raw = 0; raw < 256; ++raw) trigger[raw] = std::min(float(raw) * kTriggerScale, 1.0f);
  }
};
const SNormalisedTables g_tables;

#if !defined(__SSE2__)
void UpdateAxis(SControllerAxis& axis, float value) {
  axis.delta = Clamp1(value - axis.value);
  axis.value = value;
}
#endif

void UpdateTrigger(SControllerAxis& trigger, std::uint8_t raw) {
  const float value = g_tables.trigger[raw];
  trigger.delta = std::min(value - trigger.value, 1.0f);
  trigger.value = value;
}

std::uint32_t KindOfProbe(std::uint32_t type, std::uint32_t kind) {
  switch (type) {
    case SI_GC_CONTROLLER: return kControllerStandard;
    case SI_GBA: return kControllerHandheldLink;
    case SI_GC_WIRELESS: return kControllerWireless;
    default: return kind;
  }
}


// Frame bit (byte 0 in bits 0-7 up to byte 3 in bits 24-31) of each button's held and pressed flag.
constexpr int kHeldFrameBit[kButtonCount] = {4, 5, 6, 7, 15, 8, 11, 12, 13, 14, 9, 10};
constexpr int kPressedFrameBit[kButtonCount] = {16, 17, 18, 19, 27, 20, 23, 24, 25, 26, 21, 22};

// Per pair of buttons, the frame bits set by each six-bit pattern of their non-zero
// {held, pressed, released} bytes.
struct SFrameBitTables {
  std::uint32_t pair[kButtonCount / 2][64];
  constexpr SFrameBitTables() : pair{} {
    for (int p = 0; p < kButtonCount / 2; ++p)
      for (int pattern = 0; pattern < 64; ++pattern) {
        std::uint32_t out = 0;
        for (int i = 0; i < 2; ++i) {
          const int b = 2 * p + i;
          if (pattern >> (3 * i) & 1) out |= 1u << kHeldFrameBit[b];
          if (pattern >> (3 * i + 1) & 1) out |= 1u << kPressedFrameBit[b];
        }
        pair[p][pattern] = out;
      }
  }
};
constexpr SFrameBitTables kFrameBits;

// Pad bits to "now held" bits in button order, from each byte of the pad's button word.
struct SHeldBitTables {
  std::uint16_t low[256];
  std::uint16_t high[256];
  constexpr SHeldBitTables() : low{}, high{} {
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < kButtonCount; ++b) {
        if (v & kButtonMasks[b]) low[v] |= std::uint16_t(1u << b);
        if ((v << 8) & kButtonMasks[b]) high[v] |= std::uint16_t(1u << b);
      }
  }
};
constexpr SHeldBitTables kHeldBits;

// The new {held, pressed, released} bytes of two buttons, by two "now" bits (index bits 0-1) and
// the six-bit non-zero pattern of their previous bytes (index bits 2-7).
struct SButtonPairTables {
  std::uint8_t bytes[256][8];
  constexpr SButtonPairTables() : bytes{} {
    for (int index = 0; index < 256; ++index)
      for (int i = 0; i < 2; ++i) {
        const std::uint8_t now = std::uint8_t(index >> i & 1);
        const std::uint8_t was = std::uint8_t(index >> (2 + 3 * i) & 1);
        bytes[index][3 * i] = now;
        bytes[index][3 * i + 1] = std::uint8_t(now & !was);
        bytes[index][3 * i + 2] = std::uint8_t(was & !now);
      }
  }
};
constexpr SButtonPairTables kButtonPairs;

static_assert(sizeof(SControllerButton) == 3 && sizeof(SControllerPortState::buttons) == 3 * kButtonCount);

// One bit per byte of a port's 36 button bytes (held, pressed, released for each button in
// order): set where the byte is non-zero.
[[gnu::always_inline]] inline std::uint64_t NonZeroButtonBytes(const SControllerButton (&buttons)[kButtonCount]) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buttons);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const std::uint64_t a = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), zero)));
  const std::uint64_t b = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)), zero)));
  // Bytes 32 to 35 in one 32-bit load, as UpdateButtons stores them.
  std::int32_t last;
  std::memcpy(&last, bytes + 32, 4);
  const std::uint64_t c = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_cvtsi32_si128(last), zero))) & 0xFu;
  const std::uint64_t zeros = a | b << 16 | c << 32;
  return ~zeros & ((std::uint64_t{1} << 36) - 1);
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 3 * kButtonCount; ++i) mask |= std::uint64_t(bytes[i] != 0) << i;
  return mask;
#endif
}


// Flicks: past the threshold, one edge until the latch is cleared by an unclamped magnitude
// below it; exactly at the threshold neither edge nor latch changes. Scales and clamps the four
// axes into `out` and returns the four flick bits. The latches hold 0 or 1.
std::uint8_t ScaleAxesAndFlicks(const float (&values)[4], const float (&ranges)[4], float (&out)[4],
                                std::uint8_t (&latch)[4]) {
  std::uint32_t latched = 0;
  for (int k = 0; k < 4; ++k) latched |= std::uint32_t(latch[k] != 0) << k;
#if defined(__SSE2__)
  // All four axes at once; max(lo, v) then min(hi, v) keep a NaN as the clamp does.
  // Built from the elements rather than loaded: the arrays were just written element by element,
  // and a wide load over narrow stores stalls.
  const __m128 unclamped = _mm_div_ps(_mm_setr_ps(values[0], values[1], values[2], values[3]),
                                      _mm_setr_ps(ranges[0], ranges[1], ranges[2], ranges[3]));
  const __m128 clamped = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), unclamped));
  _mm_storeu_ps(out, clamped);
  const __m128 threshold = _mm_set1_ps(kFlickThreshold);
  const std::uint32_t over = std::uint32_t(_mm_movemask_ps(
      _mm_or_ps(_mm_cmpgt_ps(clamped, threshold), _mm_cmplt_ps(clamped, _mm_set1_ps(-kFlickThreshold)))));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), unclamped);
  const std::uint32_t under = std::uint32_t(_mm_movemask_ps(_mm_cmplt_ps(magnitude, threshold)));
#else
  std::uint32_t over = 0, under = 0;
  for (int k = 0; k < 4; ++k) {
    const float unclamped = values[k] / ranges[k];
    out[k] = Clamp1(unclamped);
    over |= std::uint32_t(out[k] > kFlickThreshold || out[k] < -kFlickThreshold) << k;
    under |= std::uint32_t(std::fabs(unclamped) < kFlickThreshold) << k;
  }
#endif
  const std::uint32_t next = over | (latched & ~under);
  for (int k = 0; k < 4; ++k) latch[k] = std::uint8_t(next >> k & 1);
  return std::uint8_t(over & ~latched);
}

}  // namespace

namespace controller_detail {

void UpdateButtonsPlain(SControllerButton (&out)[kButtonCount], std::uint16_t buttons) {
  for (int b = 0; b < kButtonCount; ++b) {
    const bool now = (buttons & kButtonMasks[b]) != 0;
    SControllerButton& button = out[b];
    button.pressed = now && !button.held;
    button.released = button.held && !now;
    button.held = now;
  }
}

void UpdateButtons(SControllerButton (&out)[kButtonCount], std::uint16_t buttons) {
  const std::uint32_t now = std::uint32_t(kHeldBits.low[buttons & 0xFF] | kHeldBits.high[buttons >> 8]);
  const std::uint64_t was = NonZeroButtonBytes(out);
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  // The six pairs' bytes gathered into words and stored as 16 + 16 + 4 bytes, the pieces the
  // frame's button read loads back (a load spanning narrower stores would stall).
  std::uint64_t pair[kButtonCount / 2];
#pragma GCC unroll 6
  for (int p = 0; p < kButtonCount / 2; ++p) {
    const std::uint32_t index = (now >> (2 * p) & 3u) | std::uint32_t(was >> (6 * p) & 63u) << 2;
    std::memcpy(&pair[p], kButtonPairs.bytes[index], 8);  // bytes 6 and 7 are zero
  }
  const std::uint64_t words[5] = {pair[0] | pair[1] << 48, pair[1] >> 16 | pair[2] << 32, pair[2] >> 32 | pair[3] << 16,
                                  pair[4] | pair[5] << 48, pair[5] >> 16};
  static_assert(std::endian::native == std::endian::little);
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_set_epi64x(std::int64_t(words[1]), std::int64_t(words[0])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16), _mm_set_epi64x(std::int64_t(words[3]), std::int64_t(words[2])));
#else
  std::memcpy(bytes, words, 32);
#endif
  const std::uint32_t tail = std::uint32_t(words[4]);
  std::memcpy(bytes + 32, &tail, 4);
}

std::uint32_t FrameButtonBitsPlain(const SControllerPortState& state) {
  std::uint32_t bits = 0;
  for (int b = 0; b < kButtonCount; ++b) {
    if (state.buttons[b].held) bits |= 1u << kHeldFrameBit[b];
    if (state.buttons[b].pressed) bits |= 1u << kPressedFrameBit[b];
  }
  return bits;
}

std::uint32_t FrameButtonBits(const SControllerPortState& state) {
  const std::uint64_t nonZero = NonZeroButtonBytes(state.buttons);
  std::uint32_t bits = 0;
#pragma GCC unroll 6
  for (int p = 0; p < kButtonCount / 2; ++p) bits |= kFrameBits.pair[p][nonZero >> (6 * p) & 63u];
  return bits;
}

}  // namespace controller_detail

IController::~IController() = default;

CCorvanaController::CCorvanaController() : mUnused(0xF0000000u) {
  if (!g_padStarted) {
    g_padStarted = true;
    PADConfigure(5);
    PADInit();
  }
}

void CCorvanaController::Init() {
  for (int port = 0; port < 4; ++port) {
    mStatus[port] = PadStatusRecord{};
    mPorts[port].connected = 0;
    mRumble[port] = kRumbleStop;
    mProbeCountdown[port] = 0;
    mKinds[port] = kControllerUnknown;
  }
  PADSetRumbleAll(mRumble[0], mRumble[1], mRumble[2], mRumble[3]);
  Update();
}

void CCorvanaController::Update() {
  PadStatusRecord fresh[4];
  PADRead(fresh);
  PADClampValues(fresh);
  ApplyStatuses(fresh);
}

void CCorvanaController::ApplyStatuses(const PadStatusRecord (&fresh)[4]) {
  // Steps 1 and 2 look at one port each, so they run together.
  for (int port = 0; port < 4; ++port) {
    const std::int8_t err = fresh[port].err;
    if (err != PAD_ERR_NONE)
      mStatus[port].err = err;
    else
      mStatus[port] = fresh[port];
    SControllerPortState& state = mPorts[port];
    state.disconnectedThisTick = 0;
    if (err == PAD_ERR_NONE) {
      state.connected = 1;
    } else if (err == PAD_ERR_NO_CONTROLLER) {
      mResetMask |= 0x80000000u >> port;
      if (state.connected) state.disconnectedThisTick = 1;
      state.connected = 0;
    }
  }
  for (int port = 0; port < 4; ++port) {
    if (mProbeCountdown[port] > 0) {
      --mProbeCountdown[port];
      continue;
    }
    const std::uint32_t type = SIProbeType(port);
    if (type & kProbeErrorBits) {
      mKinds[port] = kControllerUnknown;
    } else {
      mProbeCountdown[port] = kProbeInterval;
      mKinds[port] = KindOfProbe(type, mKinds[port]);
    }
  }
  if (mResetMask != 0 && PADResetPorts(mResetMask)) mResetMask = 0;
  for (int port = 0; port < 4; ++port) ProcessPort(port);
}

void CCorvanaController::ProcessPort(int port) {
  SControllerPortState& state = mPorts[port];
  if (state.connected) {
    const PadStatusRecord& s = mStatus[port];
#if defined(__SSE2__)
    // The four axes at once: deltas clamped as UpdateAxis does, stored back as {delta, value} pairs.
    static_assert(sizeof(SControllerAxis) == 8 && sizeof(state.axes) == 32);
    const __m128 now = _mm_setr_ps(g_tables.mainStick[s.stick_x + 128], g_tables.mainStick[s.stick_y + 128],
                                   g_tables.cStick[s.substick_x + 128], g_tables.cStick[s.substick_y + 128]);
    const __m128 was = _mm_setr_ps(state.axes[0].value, state.axes[1].value, state.axes[2].value, state.axes[3].value);
    const __m128 delta = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), _mm_sub_ps(now, was)));
    auto* axes = reinterpret_cast<float*>(state.axes);
    _mm_storeu_ps(axes, _mm_unpacklo_ps(delta, now));
    _mm_storeu_ps(axes + 4, _mm_unpackhi_ps(delta, now));
#else
    UpdateAxis(state.axes[kAxisMainX], g_tables.mainStick[s.stick_x + 128]);
    UpdateAxis(state.axes[kAxisMainY], g_tables.mainStick[s.stick_y + 128]);
    UpdateAxis(state.axes[kAxisCX], g_tables.cStick[s.substick_x + 128]);
    UpdateAxis(state.axes[kAxisCY], g_tables.cStick[s.substick_y + 128]);
#endif
    UpdateTrigger(state.triggers[0], s.trigger_l);
    UpdateTrigger(state.triggers[1], s.trigger_r);
    controller_detail::UpdateButtons(state.buttons, s.buttons);
  } else if (state.disconnectedThisTick) {
    for (SControllerAxis& axis : state.axes) axis = SControllerAxis{};
    for (SControllerButton& button : state.buttons) {
      button.released = button.held;
      button.held = 0;
      button.pressed = 0;
    }
    for (SControllerAxis& trigger : state.triggers) {
      trigger.delta = -trigger.value;
      trigger.value = 0.0f;
    }
  }
}

void CCorvanaController::SetRumble(int port, std::uint32_t command) {
  mRumble[port] = command;
  PADSetRumbleAll(mRumble[0], mRumble[1], mRumble[2], mRumble[3]);
}

IController* MakeCorvanaController() {
  auto* controller = new CCorvanaController();
  controller->Init();
  return controller;
}

SPadFrameInput::SPadFrameInput(int port_, float dt_, const SControllerPortState& state, float mainRange, float cRange)
    : dt(dt_), port(std::uint32_t(port_)) {
  const std::uint32_t buttonBits = controller_detail::FrameButtonBits(state);
  for (int t = 0; t < 2; ++t) {
    triggerValue[t] = state.triggers[t].value;
    triggerDelta[t] = state.triggers[t].delta;
  }
  const float values[4] = {state.axes[0].value, state.axes[1].value, state.axes[2].value, state.axes[3].value};
  const float ranges[4] = {mainRange, mainRange, cRange, cRange};
  const std::uint8_t flicks = ScaleAxesAndFlicks(values, ranges, axes, g_flickLatches[port_ & 3]);
  bits[0] = std::uint8_t(buttonBits | flicks);
  bits[1] = std::uint8_t(buttonBits >> 8);
  bits[2] = std::uint8_t(buttonBits >> 16);
  bits[3] = std::uint8_t(buttonBits >> 24);
}

SPadFrameInput SPadFrameInput::Rescaled(float mainRange, float cRange) const {
  SPadFrameInput copy = *this;
  const float ranges[4] = {mainRange, mainRange, cRange, cRange};
  for (int k = 0; k < 4; ++k) copy.axes[k] = Clamp1(axes[k] / ranges[k]);
  return copy;
}

void ResetStickFlickLatches() {
  for (auto& port : g_flickLatches)
    for (auto& latch : port) latch = 0;
}
