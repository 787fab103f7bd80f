#include "engine/foundation/g721.hpp"

#include <cstdlib>

namespace {

constexpr int kDqlnTable[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
constexpr int kWiTable[16] = {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12};
constexpr int kFiTable[16] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00,
                              0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

// Number of bits needed for a magnitude: the index of the first power of two above it (0..15).
int BitLength(int value) {
  int n = 0;
  while (n < 15 && (1 << n) <= value) ++n;
  return n;
}

// The recommendation's product of a predictor coefficient and a value in its floating form.
int FloatMultiply(int an, int srn) {
  const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
  const int anexp = BitLength(anmag) - 6;
  const int anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
  const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
  const int wanmant = (anmant * (srn & 077) + 0x30) >> 4;
  const int result = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
  return ((an ^ srn) < 0) ? -result : result;
}

int PredictZero(const SG721State& s) {
  int sum = 0;
  for (int i = 0; i < 6; ++i) sum += FloatMultiply(s.b[i] >> 2, s.dq[i]);
  return sum;
}

int PredictPole(const SG721State& s) { return FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]); }

int StepSize(const SG721State& s) {
  if (s.ap >= 256) return s.yu;
  int y = s.yl >> 6;
  const int dif = s.yu - y;
  const int al = s.ap >> 2;
  if (dif > 0) y += (dif * al) >> 6;
  else if (dif < 0) y += (dif * al + 0x3F) >> 6;
  return y;
}

int Reconstruct(bool negative, int dqln, int y) {
  const int dql = dqln + (y >> 2);
  if (dql < 0) return negative ? -0x8000 : 0;
  const int dex = (dql >> 7) & 15;
  const int dqt = 128 + (dql & 127);
  const int dq = (dqt << 7) >> (14 - dex);
  return negative ? dq - 0x8000 : dq;
}

std::int16_t ToFloatForm(int value) {
  if (value == 0) return 0x20;
  const int mag = value > 0 ? value : -value;
  const int exp = BitLength(mag);
  const int form = (exp << 6) + ((mag << 6) >> exp);
  return static_cast<std::int16_t>(value > 0 ? form : form - 0x400);
}

void Update(int y, int wi, int fi, int dq, int sr, int dqsez, SG721State& s) {
  const int pk0 = dqsez < 0 ? 1 : 0;
  const int mag = dq & 0x7FFF;

  // Transition detector.
  const int ylint = s.yl >> 15;
  const int ylfrac = (s.yl >> 10) & 0x1F;
  const int thr1 = (32 + ylfrac) << ylint;
  const int thr2 = ylint > 9 ? 31 << 10 : thr1;
  const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
  const bool tr = s.td != 0 && mag > dqthr;

  // Scale factor adaptation.
  int yu = y + ((wi - y) >> 5);
  if (yu < 544) yu = 544;
  else if (yu > 5120) yu = 5120;
  s.yu = static_cast<std::int16_t>(yu);
  s.yl += yu + ((-s.yl) >> 6);

  int a2p = 0;
  if (tr) {
    s.a[0] = s.a[1] = 0;
    for (std::int16_t& b : s.b) b = 0;
  } else {
    const int pks1 = pk0 ^ s.pk[0];
    a2p = s.a[1] - (s.a[1] >> 7);
    if (dqsez != 0) {
      const int fa1 = pks1 ? s.a[0] : -s.a[0];
      if (fa1 < -8191) a2p -= 0x100;
      else if (fa1 > 8191) a2p += 0xFF;
      else a2p += fa1 >> 5;
      if (pk0 ^ s.pk[1]) {
        if (a2p <= -12160) a2p = -12288;
        else if (a2p >= 12416) a2p = 12288;
        else a2p -= 0x80;
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s.a[1] = static_cast<std::int16_t>(a2p);

    int a1 = s.a[0] - (s.a[0] >> 8);
    if (dqsez != 0) a1 += pks1 == 0 ? 192 : -192;
    const int a1ul = 15360 - a2p;
    if (a1 < -a1ul) a1 = -a1ul;
    else if (a1 > a1ul) a1 = a1ul;
    s.a[0] = static_cast<std::int16_t>(a1);

    for (int i = 0; i < 6; ++i) {
      int b = s.b[i] - (s.b[i] >> 8);
      if (mag != 0) b += ((dq ^ s.dq[i]) >= 0) ? 128 : -128;
      s.b[i] = static_cast<std::int16_t>(b);
    }
  }

  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  if (mag == 0) {
    s.dq[0] = static_cast<std::int16_t>(dq >= 0 ? 0x20 : 0xFC20);
  } else {
    const int exp = BitLength(mag);
    const int form = (exp << 6) + ((mag << 6) >> exp);
    s.dq[0] = static_cast<std::int16_t>(dq >= 0 ? form : form - 0x400);
  }

  s.sr[1] = s.sr[0];
  s.sr[0] = sr > -32768 ? ToFloatForm(sr) : static_cast<std::int16_t>(0xFC20);

  s.pk[1] = s.pk[0];
  s.pk[0] = static_cast<std::int16_t>(pk0);

  // Tone detector.
  s.td = (!tr && a2p < -11776) ? 1 : 0;

  // Adaptation speed control.
  s.dms = static_cast<std::int16_t>(s.dms + ((fi - s.dms) >> 5));
  s.dml = static_cast<std::int16_t>(s.dml + (((fi << 2) - s.dml) >> 7));
  int ap = s.ap;
  if (tr) ap = 256;
  else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3)) ap += (0x200 - ap) >> 4;
  else ap += (-ap) >> 4;
  s.ap = static_cast<std::int16_t>(ap);
}

}  // namespace

std::int16_t G721DecodeSample(std::uint8_t code, SG721State& state) {
  // The recommendation's accumulators are 16-bit two's complement values.
  auto s16 = [](int v) { return static_cast<int>(static_cast<std::int16_t>(v)); };
  const int i = code & 0x0F;
  const int sezi = s16(PredictZero(state));
  const int sez = sezi >> 1;
  const int se = s16(sezi + PredictPole(state)) >> 1;
  const int y = StepSize(state);
  const int dq = s16(Reconstruct((i & 0x08) != 0, kDqlnTable[i], y));
  const int sr = s16(dq < 0 ? se - (dq & 0x3FFF) : se + dq);
  Update(y, kWiTable[i] << 5, kFiTable[i], dq, sr, s16(sr - se + sez), state);
  return static_cast<std::int16_t>(sr << 2);
}
