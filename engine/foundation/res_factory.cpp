#include "engine/foundation/res_factory.hpp"

#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/foundation/basics.hpp"
#include "engine/foundation/builtin_resources.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/resource_chunks.hpp"
#include "os/os_time.hpp"

namespace {

std::int64_t OsMicroseconds() { return OSGetTimeTicks() / 40; }

// Set once by tests before they pump; main thread only.
CResFactory::Clock g_clock = OsMicroseconds;

void TypeChars(std::uint32_t type, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = char(type >> (24 - 8 * i));
  out[4] = 0;
}

}  // namespace

void CResFactory::SetClock(Clock clock) { g_clock = clock ? clock : OsMicroseconds; }
std::int64_t CResFactory::NowMicroseconds() { return g_clock(); }

SLoadingData::SLoadingData(SLoadingData&& other) noexcept
    : tag(other.tag), request(std::move(other.request)), target(other.target), data(other.data),
      ownsData(std::exchange(other.ownsData, false)), decompressed(std::exchange(other.decompressed, nullptr)),
      cursor(other.cursor), produced(other.produced), size(other.size), compressed(other.compressed),
      parameter(std::move(other.parameter)) {}

SLoadingData::~SLoadingData() {
  if (ownsData) FreeResourceBuffer(data);
  if (decompressed) GameHeapFree(decompressed);
}

CResFactory::~CResFactory() {
  index_.clear();
  pending_.clear();
  cancelled_.clear();
}

const SObjectTag* CResFactory::GetResourceIdByName(const char* name) {
  // A disc resource of the same name wins over the built-in one.
  if (const SObjectTag* tag = loader_.GetNamedResource(name)) return tag;
  return port::pool::GetBuiltinResourceTag(name);
}

void CResFactory::BuildAsync(const SObjectTag& tag, const CVParamTransfer& parameter, IObj** target) {
  *target = nullptr;
  if (index_.count(tag)) CancelBuild(tag);  // one queued load per tag
  SLoadingData load;
  load.tag = tag;
  load.size = loader_.GetResourceSize(tag);
  load.request = loader_.LoadResourceAsync(tag);
  load.data = load.request->Data();
  if (load.request->OwnsData()) {
    load.request->TakeData();
    load.ownsData = true;
  }
  load.compressed = loader_.IsResourceCompressed(tag);
  load.target = target;
  load.parameter = parameter;
  const bool aram = load.request->MediaKind() == 0;
  auto at = pending_.end();
  if (aram)
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if (it->request->MediaKind() == 1) {
        at = it;
        break;
      }
  index_[tag] = pending_.insert(at, std::move(load));
}

void CResFactory::CancelBuild(const SObjectTag& tag) {
  auto found = index_.find(tag);
  if (found == index_.end()) return;
  auto load = found->second;
  index_.erase(found);
  load->request->RequestCancel();
  load->target = nullptr;
  cancelled_.splice(cancelled_.end(), pending_, load);
}

bool CResFactory::DecompressPending(SLoadingData& load, std::int64_t timeLeft) {
  const std::uint32_t available = load.size;
  if (available < 4 || load.data == nullptr) {
    std::fprintf(stderr, "[res] %08x: compressed resource of %u bytes has no size word; built from zeros\n", load.tag.id,
                 available);
    load.compressed = false;
    load.size = 0;
    return true;
  }
  const std::uint32_t stated = ChunkedBodySize(load.data, available);
  const std::uint32_t total = std::min(stated, kMaxCompressedBodyBytes);
  if (!load.decompressed) {
    if (stated > kMaxCompressedBodyBytes)
      std::fprintf(stderr, "[res] %08x: compressed resource states %u bytes, more than the limit of %u; cut\n",
                   load.tag.id, stated, kMaxCompressedBodyBytes);
    static const CAllocCallStack label{0, "CResFactory", "decompressed resource"};
    // Every byte is written by the decoding, or zeroed when the body turns out damaged.
    load.decompressed = static_cast<std::uint8_t*>(GameHeapAlloc(total ? total : 32, 0, 0, 0, &label));
    load.cursor = 0;
    load.produced = 0;
  }
  SChunkedBody body{load.data, available, load.decompressed, total, load.cursor, load.produced};
  // The clock is read before each chunk, so each call decodes at least one.
  const std::int64_t start = NowMicroseconds();
  EChunkStep step = body.produced >= total ? EChunkStep::kDone : EChunkStep::kMore;
  while (step == EChunkStep::kMore) {
    step = DecodeNextChunk(body);
    if (step == EChunkStep::kMore && timeLeft > 0 && NowMicroseconds() - start >= timeLeft) break;
  }
  load.cursor = body.cursor;
  load.produced = body.produced;
  if (step == EChunkStep::kDamaged) {
    char t[5];
    TypeChars(load.tag.type, t);
    std::fprintf(stderr, "[res] %08x ('%s'): compressed body is damaged after %u of %u bytes; built from zeros\n",
                 load.tag.id, t, load.produced, total);
    if (load.decompressed && total) std::memset(load.decompressed, 0, total);
    load.produced = total;
  }
  if (load.produced < total) return false;
  if (load.ownsData) FreeResourceBuffer(load.data);
  load.data = load.decompressed;
  load.ownsData = load.data != nullptr;
  load.size = load.data ? total : 0;  // no room for the output: built from nothing
  load.decompressed = nullptr;
  load.compressed = false;
  return true;
}

bool CResFactory::PumpLoad(std::list<SLoadingData>::iterator load, std::int64_t timeLeft) {
  if (!load->request->IsComplete()) return false;
  if (load->compressed && !DecompressPending(*load, timeLeft)) return false;
  Finish(load);
  return true;
}

void CResFactory::Finish(std::list<SLoadingData>::iterator load) {
  SLoadingData taken = std::move(*load);
  index_.erase(taken.tag);
  pending_.erase(load);
  const bool owns = taken.ownsData;
  taken.ownsData = false;
  std::unique_ptr<IObj> object =
      BuildFromMemory(taken.tag, taken.data, owns, taken.size, taken.compressed, taken.parameter);
  if (taken.target) *taken.target = object.release();
}

std::unique_ptr<IObj> CResFactory::BuildFromMemory(const SObjectTag& tag, std::uint8_t* data, bool ownsData,
                                                   std::uint32_t size, bool compressed,
                                                   const CVParamTransfer& parameter) {
  auto memory = memoryFactories_.find(tag.type);
  if (memory != memoryFactories_.end()) {
    std::uint8_t* owned = data;
    std::uint32_t ownedSize = size;
    if (compressed) {
      CMemoryInStream in(data, std::int32_t(size), true);
      const std::uint32_t total = in.ReadU32();
      CLZOInputStream lzo(SInputStreamHandle{false, &in}, in.Remaining(), total);
      ownedSize = lzo.Length();
      owned = lzo.ReleaseBuffer().data;
      if (ownsData) FreeResourceBuffer(data);
    } else if (!ownsData) {
      owned = AllocResourceBuffer(size);
      if (owned && data) std::memcpy(owned, data, size);
    }
    return memory->second(tag, owned, ownedSize, parameter);
  }
  std::unique_ptr<IObj> object;
  auto stream = streamFactories_.find(tag.type);
  if (stream != streamFactories_.end()) {
    CMemoryInStream in(data, std::int32_t(size), true);
    if (compressed) {
      const std::uint32_t total = in.ReadU32();
      CLZOInputStream lzo(SInputStreamHandle{false, &in}, in.Remaining(), total);
      object = stream->second(tag, lzo, parameter);
    } else {
      object = stream->second(tag, in, parameter);
    }
  }
  if (ownsData) FreeResourceBuffer(data);
  return object;
}

std::unique_ptr<IObj> CResFactory::Build(const SObjectTag& tag, const CVParamTransfer& parameter) {
  auto queued = index_.find(tag);
  if (queued != index_.end()) {
    auto load = queued->second;
    while (!PumpLoad(load, 0)) load->request->WaitForCompletion();
    return nullptr;  // the object went into the load's target
  }
  if (!HasMemoryFactory(tag.type)) {
    auto stream = streamFactories_.find(tag.type);
    std::unique_ptr<CInputStream> in = loader_.LoadNewResourceSync(tag);
    if (stream == streamFactories_.end() || !in) return nullptr;
    return stream->second(tag, *in, parameter);
  }
  std::uint32_t size = 0;
  std::uint8_t* data = loader_.ReadResourceSync(tag, &size);
  return BuildFromMemory(tag, data, true, size, size != 0 && loader_.IsResourceCompressed(tag), parameter);
}

void CResFactory::PumpPendingLoads(std::int64_t budget, bool keepWaiting) {
  const std::int64_t start = NowMicroseconds();
  for (auto it = cancelled_.begin(); it != cancelled_.end();)
    it = it->request->IsComplete() ? cancelled_.erase(it) : std::next(it);
  while (!pending_.empty()) {
    const std::int64_t spent = NowMicroseconds() - start;
    if (spent >= budget) break;
    if (!PumpLoad(pending_.begin(), budget - spent) && !keepWaiting) break;
  }
}

// ---- dependency groups ----

std::uint32_t CDependencyGroup::CountType(std::uint32_t type) const {
  std::uint32_t n = 0;
  for (const SObjectTag& tag : tags) n += tag.type == type;
  return n;
}

void ReadDependencyList(CInputStream& in, std::vector<SObjectTag>& tags) {
  const std::uint32_t count = in.ReadU32();
  // Each tag takes eight bytes: a count beyond the bytes present is cut to them.
  const std::uint32_t present = in.Remaining() / 8;
  if (count > present)
    std::fprintf(stderr, "[res] dependency group states %u tags, its bytes hold %u; reading those\n", count, present);
  const std::uint32_t n = std::min(count, present);
  tags.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t type = in.ReadU32();
    tags.push_back({type, in.ReadU32()});
  }
}

std::unique_ptr<IObj> DependencyGroupFactory(const SObjectTag&, CInputStream& in, const CVParamTransfer&) {
  auto group = std::make_unique<CDependencyGroup>();
  ReadDependencyList(in, group->tags);
  return TObjOwnerDerivedFromIObj<CDependencyGroup>::Make(std::move(group));
}

CDependencyTokens::CDependencyTokens(const CToken& group, IObjectStore& store) : group_(group) {
  group_.Lock();
  CDependencyGroup* tags = group_.GetObjAs<CDependencyGroup>();
  if (!tags) return;
  tokens_.reserve(tags->tags.size());
  for (const SObjectTag& tag : tags->tags) tokens_.push_back(store.GetObj(tag));
}

void CDependencyTokens::Lock() {
  if (locks_++ == 0) {
    for (CToken& token : tokens_) token.Lock();
    allLoaded_ = false;
  }
}

void CDependencyTokens::Unlock() {
  if (locks_ == 0) return;
  if (--locks_ == 0) {
    for (CToken& token : tokens_) token.Unlock();
    allLoaded_ = false;
  }
}

bool CDependencyTokens::IsLoaded() {
  if (locks_ == 0) return false;
  if (allLoaded_) return true;
  for (const CToken& token : tokens_)
    if (!token.IsLoaded()) return false;
  allLoaded_ = true;
  return true;
}
