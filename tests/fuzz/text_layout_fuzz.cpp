// libFuzzer target for text layout: arbitrary markup read into an instruction buffer over a block
// and a font whose metrics come from the input (widths, bearings and kerning may be negative or
// 0, the nominal width too), then built into a draw list and into pages. Every build must end,
// write exactly the bytes it counted, and read back primitives of the kinds it recorded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/infinity_glyph.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/text_layout.hpp"
#include "engine/graphics/texture.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

int32_t GetRunningGameKind() { return 3; }
void SynthesizeInfinityGlyph(CRasterFont&) {}

// Glyph palettes as plain memory: the fuzz build links no GX.
CTexturePalette::CTexturePalette(std::uint32_t format, std::uint32_t entryCount)
    : format_(format), entryCount_(entryCount), entries_(new std::uint16_t[entryCount]) {}
CTexturePalette::~CTexturePalette() { delete[] entries_; }
void CTexturePalette::Unlock() { locked_ = 0; }

namespace {

// Stands in for a loaded font texture and image frames: loaded objects that are not textures.
struct SPlaceholder {};
CToken Placeholder() { return CToken(TObjOwnerDerivedFromIObj<SPlaceholder>::Make(std::make_unique<SPlaceholder>())); }

class FuzzStore final : public IObjectStore {
 public:
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag& tag) override {
    if (tag.type == 0x464F4E54) return (tag.id & 1) ? second : first;  // 'FONT'
    return (tag.id & 1) ? Placeholder() : CToken();
  }
  CToken GetObj(const SObjectTag& tag, const CVParamTransfer&) override { return GetObj(tag); }
  bool HasObject(const SObjectTag&) override { return true; }
  bool ObjectIsLoaded(const SObjectTag&) override { return true; }
  IFactory& GetFactory() override { std::abort(); }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}
  CToken first, second;
};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// A version-4 FONT: glyphs for printable ASCII and a few break-class units, metrics from the input.
CToken MakeFont(Reader& r) {
  std::vector<std::uint8_t> out;
  Put(out, 0x464F4E54, 4);
  Put(out, 4, 4);
  Put(out, std::uint32_t(std::int32_t(std::int8_t(r.Byte())) / 4), 4);  // nominal width, may be 0 or less
  Put(out, r.Byte() % 40, 4);
  Put(out, r.Byte() % 40, 4);  // baseline
  Put(out, std::uint32_t(std::int32_t(std::int8_t(r.Byte())) / 8), 4);  // line gap
  Put(out, 0, 2);
  Put(out, 0, 4);  // two values the layout does not read
  Put(out, 0, 4);
  out.push_back('F');
  out.push_back(0);
  Put(out, 1, 4);
  Put(out, r.Byte() % 5, 4);  // palette mode
  std::vector<std::uint16_t> codes;
  for (std::uint16_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
  for (std::uint16_t c : {0x3001, 0x3002, 0x300C, 0x30FC}) codes.push_back(c);
  Put(out, std::uint32_t(codes.size()), 4);
  for (const std::uint16_t code : codes) {
    const std::uint8_t shape = r.Byte();
    Put(out, code, 2);
    for (int i = 0; i < 4; ++i) Put(out, 0, 4);
    out.push_back(shape & 3);                               // layer
    out.push_back(std::uint8_t(std::int8_t(shape) >> 6));   // left bearing, -2..1
    out.push_back(std::uint8_t(code == 0x20 ? shape % 9 : shape % 17));  // width
    out.push_back(0);                                       // right bearing
    out.push_back(shape % 13);                              // cell width
    out.push_back(shape % 19);                              // cell height
    out.push_back(shape % 7);                               // baseline offset
    Put(out, code == 'A' ? 0 : 0xFFFF, 2);
  }
  Put(out, 2, 4);
  Put(out, 'A', 2), Put(out, 'V', 2), Put(out, std::uint32_t(std::int8_t(r.Byte())), 4);
  Put(out, 'A', 2), Put(out, 'W', 2), Put(out, 0xFFFFFFF0, 4);
  CInputStream in(out.data(), std::uint32_t(out.size()));
  auto font = std::make_unique<CRasterFont>(in, nullptr);
  font->SetTexture(Placeholder());
  return CToken(TObjOwnerDerivedFromIObj<CRasterFont>::Make(std::move(font)));
}

void Check(CTextDrawList& list) {
  if (list.CountedSize() != list.WrittenSize() || std::size_t(list.WrittenSize()) != list.Commands().size())
    std::abort();
  if (list.PaletteEntryCount() > CTextDrawList::kMaxPalettes || list.ImageCount() > 256 || list.FontCount() > 256)
    std::abort();
  for (std::int32_t i = 0; i < list.PrimitiveCount(); ++i) {
    STextPrimitive p = list.GetPrimitive(i);
    if (p.kind != 0 && p.kind != 1) std::abort();
    if (p.kind == 1 && p.image >= list.ImageCount()) std::abort();
    p.color.a = std::uint8_t(i);
    list.SetPrimitive(i, p);
  }
  list.GetBounds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  if (size < 24) return 0;
  Reader r{data, size};
  const std::uint8_t flags = r.Byte();
  const std::int32_t width = std::int32_t(std::int8_t(r.Byte())) * 4;
  const std::int32_t height = std::int32_t(r.Byte()) * 2;
  FuzzStore store;
  store.first = MakeFont(r);
  store.second = MakeFont(r);
  r.at = std::min(r.at, r.size);
  std::vector<char16_t> text;
  for (std::size_t i = r.at; i + 1 < size; i += 2) {
    // Bytes below 0x80 stand for ASCII so that tags and spaces come up often.
    text.push_back(data[i + 1] & 0x80 ? char16_t(data[i] | data[i + 1] << 8) : char16_t(data[i] & 0x7F));
  }

  CTextInstructionBuffer buffer;
  buffer.BuildStyle().wrap = flags & 1;
  buffer.AddBlock(0, 0, width, height, flags & 2, (flags & 4) ? ETextFlow::Vertical : ETextFlow::Horizontal,
                  ETextJustify((flags >> 3) % 10), ETextVJustify((flags >> 5) % 8));
  if (flags & 0x80) buffer.AddFont(store.first);
  CTextMarkupReader(store, 1).ReadText(buffer, text.data(), std::int32_t(text.size()), nullptr);
  buffer.EndBlock();
  buffer.CollectAssets();
  CTextDrawList list;
  buffer.BuildDrawList(list);
  Check(list);
  // Each page runs the whole list again: long texts are only built as one list.
  if (text.size() > 600) return 0;
  std::vector<CTextDrawList> pages = buffer.BuildPages({width, height});
  for (CTextDrawList& page : pages) Check(page);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/text_layout.cpp engine/graphics/text_draw_list.cpp
// fuzz-sources: engine/graphics/text_markup.cpp engine/graphics/raster_font.cpp engine/graphics/color.cpp
// fuzz-sources: platform/disc_kind.cpp engine/foundation/object_pool.cpp engine/foundation/streams.cpp
// fuzz-sources: engine/foundation/lzo_chunk.cpp engine/foundation/game_allocator.cpp engine/foundation/zero_alloc.cpp
// fuzz-max-len: 4096
