// The LZO1X block decoder behind compressed resource bodies. Every step checks the input left,
// the output room and that a back reference stays inside the output.
#include <cstring>

#include "engine/foundation/streams.hpp"

namespace {

// Copies a back reference of `length` bytes from `distance` bytes behind `op`; overlapping
// references repeat the bytes already written. With `room` bytes of output left, short copies
// may write up to 8 bytes past the reference (bytes that later output overwrites).
inline void CopyMatch(std::uint8_t* op, std::size_t distance, std::size_t length, std::size_t room) {
  const std::uint8_t* from = op - distance;
  if (distance >= 8) {
    if (room >= length + 8) {
      for (std::size_t done = 0; done < length; done += 8) std::memcpy(op + done, from + done, 8);
      return;
    }
    while (length >= 8) {
      std::memcpy(op, from, 8);
      op += 8;
      from += 8;
      length -= 8;
    }
  }
  while (length--) *op++ = *from++;
}

// Reads the zero-extended part of a length: each 0 byte adds 255, the first other byte adds
// itself plus `base`. False when the input ends first or the length grows absurd.
inline bool ExtendLength(const std::uint8_t*& ip, const std::uint8_t* ipEnd, std::size_t base, std::size_t& t) {
  for (;;) {
    if (ip == ipEnd) return false;
    if (*ip != 0) break;
    t += 255;
    ++ip;
    if (t > (std::size_t{1} << 30)) return false;
  }
  t += base + *ip++;
  return true;
}

}  // namespace

void LzoDecompressChunk(const std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* destination,
                        std::uint32_t* destinationLength) {
  const std::uint8_t* ip = source;
  const std::uint8_t* const ipEnd = source + sourceLength;
  std::uint8_t* op = destination;
  std::uint8_t* const opEnd = destination + *destinationLength;

#define NEED_IN(n) \
  if (static_cast<std::size_t>(ipEnd - ip) < static_cast<std::size_t>(n)) goto done
#define NEED_OUT(n) \
  if (static_cast<std::size_t>(opEnd - op) < static_cast<std::size_t>(n)) goto done
#define NEED_BEHIND(distance) \
  if (static_cast<std::size_t>(op - destination) < static_cast<std::size_t>(distance)) goto done

  {
    std::size_t t = 0;
    std::size_t distance = 0;
    NEED_IN(1);
    if (*ip > 17) {
      t = static_cast<std::size_t>(*ip++ - 17);
      if (t < 4) goto match_next;
      NEED_IN(t);
      NEED_OUT(t);
      std::memcpy(op, ip, t);
      op += t;
      ip += t;
      goto first_literal_run;
    }

  loop:
    NEED_IN(1);
    t = *ip++;
    if (t >= 16) goto match;
    if (t == 0 && !ExtendLength(ip, ipEnd, 15, t)) goto done;
    t += 3;
    NEED_IN(t);
    NEED_OUT(t);
    std::memcpy(op, ip, t);
    op += t;
    ip += t;

  first_literal_run:
    NEED_IN(1);
    t = *ip++;
    if (t >= 16) goto match;
    NEED_IN(1);
    distance = 1 + 0x0800 + (t >> 2) + (std::size_t{*ip++} << 2);
    NEED_BEHIND(distance);
    NEED_OUT(3);
    CopyMatch(op, distance, 3, static_cast<std::size_t>(opEnd - op));
    op += 3;
    goto match_done;

  match:
    if (t >= 64) {
      NEED_IN(1);
      distance = 1 + ((t >> 2) & 7) + (std::size_t{*ip++} << 3);
      t = (t >> 5) - 1;
    } else if (t >= 32) {
      t &= 31;
      if (t == 0 && !ExtendLength(ip, ipEnd, 31, t)) goto done;
      NEED_IN(2);
      distance = 1 + (ip[0] >> 2) + (std::size_t{ip[1]} << 6);
      ip += 2;
    } else if (t >= 16) {
      std::size_t far = (t & 8) << 11;
      t &= 7;
      if (t == 0 && !ExtendLength(ip, ipEnd, 7, t)) goto done;
      NEED_IN(2);
      far += (ip[0] >> 2) + (std::size_t{ip[1]} << 6);
      ip += 2;
      if (far == 0) goto done;  // the end marker
      distance = far + 0x4000;
    } else {
      NEED_IN(1);
      distance = 1 + (t >> 2) + (std::size_t{*ip++} << 2);
      NEED_BEHIND(distance);
      NEED_OUT(2);
      CopyMatch(op, distance, 2, static_cast<std::size_t>(opEnd - op));
      op += 2;
      goto match_done;
    }
    NEED_BEHIND(distance);
    NEED_OUT(t + 2);
    CopyMatch(op, distance, t + 2, static_cast<std::size_t>(opEnd - op));
    op += t + 2;

  match_done:
    t = ip[-2] & 3;
    if (t == 0) goto loop;

  match_next:
    NEED_IN(t + 1);
    NEED_OUT(t);
    std::memcpy(op, ip, t);
    op += t;
    ip += t;
    t = *ip++;
    goto match;
  }

#undef NEED_IN
#undef NEED_OUT
#undef NEED_BEHIND

done:
  *destinationLength = static_cast<std::uint32_t>(op - destination);
}
