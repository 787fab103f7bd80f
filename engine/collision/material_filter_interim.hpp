#pragma once
// The collision material filter in its least form: include and exclude lists of material bits
// and the rule joining them.
#include <cstdint>
#include <initializer_list>

class CMaterialList {
 public:
  constexpr CMaterialList() = default;
  constexpr CMaterialList(std::initializer_list<int> bits) {
    for (int bit : bits) mBits |= std::uint64_t{1} << bit;
  }
  constexpr std::uint64_t Bits() const { return mBits; }

 private:
  std::uint64_t mBits = 0;
};

class CMaterialFilter {
 public:
  enum EFilterType : std::int32_t { kAlways, kInclude, kExclude, kIncludeExclude };
  constexpr CMaterialFilter(const CMaterialList& include, const CMaterialList& exclude, EFilterType type)
      : mInclude(include), mExclude(exclude), mType(type) {}
  constexpr const CMaterialList& Include() const { return mInclude; }
  constexpr const CMaterialList& Exclude() const { return mExclude; }
  constexpr EFilterType Type() const { return mType; }

 private:
  CMaterialList mInclude;
  CMaterialList mExclude;
  EFilterType mType;
};
