#pragma once
// The one property-stream reader of the tweak records: every record and nested structure has a
// table of rows {property id, reader of its member}, sorted by id; the reader searches the table
// for each property and skips unknown ones by their size.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/tweaks/tweak_records.hpp"

class CInputStream;

struct STweakPropertyRow {
  std::uint32_t id = 0;
  void (*read)(void* object, CInputStream& in) = nullptr;
};

struct STweakRowTable {
  std::vector<STweakPropertyRow> rows;  // sorted by id
};

// Reads one property stream into `object` (the stream at its count). A value that does not fit
// in the data leaves its member as it was and stops the stream.
void LoadTweakProperties(void* object, const STweakRowTable& table, CInputStream& in);

template <typename T>
struct TweakRowsOf {
  static const STweakRowTable table;
};

template <typename T>
void LoadTweakStructure(T& object, CInputStream& in) {
  LoadTweakProperties(&object, TweakRowsOf<T>::table, in);
}

// Scalar readers; each stores the value only when it was whole.
void ReadTweakValue(CInputStream& in, float& value);
void ReadTweakValue(CInputStream& in, std::int32_t& value);
void ReadTweakValue(CInputStream& in, bool& value);
void ReadTweakValue(CInputStream& in, rstl::string& value);
void ReadTweakValue(CInputStream& in, CVector3f& value);
void ReadTweakValue(CInputStream& in, CColor& value);
void ReadTweakValue(CInputStream& in, CMayaSpline& value);
void ReadTweakValue(CInputStream& in, SLdrDamageInfo& value);
void ReadTweakValue(CInputStream& in, SLdrCameraShakerData& value);
template <typename T>
void ReadTweakValue(CInputStream& in, T& value) {
  LoadTweakStructure(value, in);
}

namespace tweak_detail {
template <typename M>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};

template <auto Member>
void ReadMember(void* object, CInputStream& in) {
  using Class = typename MemberOf<decltype(Member)>::Class;
  ReadTweakValue(in, static_cast<Class*>(object)->*Member);
}
}  // namespace tweak_detail

template <auto Member>
constexpr STweakPropertyRow TweakRow(std::uint32_t id) {
  return {id, &tweak_detail::ReadMember<Member>};
}

template <typename T>
STweakRowTable TweakRows(std::initializer_list<STweakPropertyRow> rows) {
  return STweakRowTable{std::vector<STweakPropertyRow>(rows)};
}

#include "engine/tweaks/tweak_row_tables.inc"
