#include <algorithm>

#include "engine/foundation/streams.hpp"
#include "engine/tweaks/tweak_property_rows.hpp"

namespace {
template <typename T, typename ReadFn>
void ReadKept(CInputStream& in, T& member, ReadFn read) {
  T value = read();
  if (!in.Failed()) member = std::move(value);
}
}  // namespace

void LoadTweakProperties(void* object, const STweakRowTable& table, CInputStream& in) {
  const std::uint16_t count = in.ReadU16();
  for (std::uint16_t i = 0; i < count && !in.Failed(); ++i) {
    const std::uint32_t id = in.ReadU32();
    const std::uint16_t size = in.ReadU16();
    if (in.Failed()) return;
    const auto row = std::lower_bound(table.rows.begin(), table.rows.end(), id,
                                      [](const STweakPropertyRow& r, std::uint32_t key) { return r.id < key; });
    if (row != table.rows.end() && row->id == id) {
      // Read by the member's type whatever the size says; the next property starts where it ends.
      row->read(object, in);
    } else {
      in.Read(nullptr, std::min<std::uint32_t>(size, in.Remaining()));
    }
  }
}

void ReadTweakValue(CInputStream& in, float& value) { ReadKept(in, value, [&] { return in.ReadFloat(); }); }
void ReadTweakValue(CInputStream& in, std::int32_t& value) { ReadKept(in, value, [&] { return in.ReadS32(); }); }
void ReadTweakValue(CInputStream& in, bool& value) { ReadKept(in, value, [&] { return in.ReadU8() != 0; }); }
void ReadTweakValue(CInputStream& in, CVector3f& value) { ReadKept(in, value, [&] { return CVector3f(in); }); }
void ReadTweakValue(CInputStream& in, CColor& value) { ReadKept(in, value, [&] { return CColor(in); }); }
void ReadTweakValue(CInputStream& in, CMayaSpline& value) { ReadKept(in, value, [&] { return CMayaSpline(in); }); }
void ReadTweakValue(CInputStream& in, SLdrDamageInfo& value) { value.Read(in); }
void ReadTweakValue(CInputStream& in, SLdrCameraShakerData& value) { value.Read(in); }

void ReadTweakValue(CInputStream& in, rstl::string& value) {
  // The text runs to a zero byte inside the data; without one the stream is cut and the member
  // keeps its text.
  const std::uint8_t* start = in.Cursor();
  const std::uint8_t* end = start + in.Remaining();
  const std::uint8_t* zero = std::find(start, end, std::uint8_t{0});
  if (zero == end) {
    in.Read(nullptr, in.Remaining());
    in.SetFailed();
    return;
  }
  const auto length = static_cast<std::int32_t>(zero - start);
  value = rstl::string(reinterpret_cast<const char*>(start), length);
  in.Read(nullptr, static_cast<std::uint32_t>(length) + 1);
}
