// libFuzzer target for text markup: any UTF-16 text (the input's bytes in pairs, with a counted
// or 0-ended length) read into a sink that checks every run it is handed lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/graphics/text_markup.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

int32_t GetRunningGameKind() { return 3; }

namespace {

class NullStore final : public IObjectStore {
 public:
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag&) override { return {}; }
  CToken GetObj(const SObjectTag&, const CVParamTransfer&) override { return {}; }
  bool HasObject(const SObjectTag&) override { return false; }
  bool ObjectIsLoaded(const SObjectTag&) override { return false; }
  IFactory& GetFactory() override { std::abort(); }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}
};

class CheckingSink final : public ITextMarkupSink {
 public:
  CheckingSink(const char16_t* begin, const char16_t* end) : begin_(begin), end_(end) {}
  void AppendPlainText(const char16_t* units, std::int32_t count) override {
    if (count <= 0 || units < begin_ || units + count > end_) std::abort();
  }
  void AddFont(const CToken&) override {}
  void AppendImage(const CTextImageDef& image) override {
    if (image.frames.size() > std::size_t(end_ - begin_)) std::abort();
  }
  void AddColor(std::uint32_t kind, const CColor&) override {
    if (kind > 3) std::abort();
  }
  void AppendColorOverride(std::int32_t slot, const CColor&) override {
    if (slot < 0 || slot > 15) std::abort();
  }
  void AppendOverrideRemoval(std::int32_t slot) override {
    if (slot < 0 || slot > 15) std::abort();
  }
  void AppendLineSpacing(float) override {}
  void AppendLineExtraSpace(std::int32_t) override {}
  void AppendCharacterExtraSpace(std::int32_t) override {}
  void SetJustification(ETextJustify j) override {
    if (int(j) < 0 || int(j) > 6) std::abort();
  }
  void SetVerticalJustification(ETextVJustify j) override {
    if (int(j) < 0 || int(j) > 6) std::abort();
  }
  void AppendPushState() override {}
  void AppendPopState() override {}

 private:
  const char16_t* begin_;
  const char16_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool counted = data[0] & 1;
  std::vector<char16_t> text;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
    // Bytes below 0x80 stand for ASCII so that tags come up often.
    text.push_back(data[i + 1] & 0x80 ? unit : char16_t(data[i] & 0x7F));
  }
  // A counted text is handed over without a closing 0.
  std::vector<char16_t> stored = text;
  if (!counted) stored.push_back(0);
  NullStore store;
  CheckingSink sink(stored.data(), stored.data() + stored.size());
  const TextAssetRemap remap = {{0x00000001, 0x60ACB986}};
  CTextMarkupReader(store, data[0] & 2 ? 3 : 1).ReadText(sink, stored.data(), counted ? std::int32_t(text.size()) : -1,
                                                          data[0] & 4 ? &remap : nullptr);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/text_markup.cpp engine/graphics/color.cpp platform/disc_kind.cpp
// fuzz-sources: engine/foundation/object_pool.cpp engine/foundation/streams.cpp engine/foundation/lzo_chunk.cpp
// fuzz-sources: engine/foundation/game_allocator.cpp engine/foundation/zero_alloc.cpp
// fuzz-max-len: 8192
