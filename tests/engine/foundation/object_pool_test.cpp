#include "engine/foundation/object_pool.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

struct CTexture {
  int width = 4;
};
struct CModel {
  int surfaces = 2;
};

// A factory that builds at once and records what it was asked.
class FakeFactory final : public IFactory {
 public:
  std::unique_ptr<IObj> Build(const SObjectTag& tag, const CVParamTransfer&) override {
    ++builds;
    return Make(tag);
  }
  void BuildAsync(const SObjectTag& tag, const CVParamTransfer&, IObj** target) override {
    ++asyncBuilds;
    *target = nullptr;
    pending[tag.id] = target;
  }
  void CancelBuild(const SObjectTag& tag) override {
    ++cancels;
    pending.erase(tag.id);
  }
  bool CanBuild(const SObjectTag& tag) override { return tag.id < 100; }
  const SObjectTag* GetResourceIdByName(const char* name) override {
    return std::string(name) == "Ring" ? &ring : nullptr;
  }
  // Finishes a queued build as the factory's pump does.
  void Finish(std::uint32_t id, const SObjectTag& tag) {
    *pending[id] = Make(tag).release();
    pending.erase(id);
  }
  static std::unique_ptr<IObj> Make(const SObjectTag& tag) {
    if (tag.type == FourCC("CMDL")) return TObjOwnerDerivedFromIObj<CModel>::Make(std::make_unique<CModel>());
    return TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>());
  }

  int builds = 0, asyncBuilds = 0, cancels = 0;
  std::map<std::uint32_t, IObj**> pending;
  SObjectTag ring{FourCC("TXTR"), 42};
};

const SObjectTag kTex7{FourCC("TXTR"), 7};
const SObjectTag kModel7{FourCC("CMDL"), 7};

TEST(ObjectPool, LookupsShareOneReferencePerIdWhateverTheType) {
  FakeFactory factory;
  CSimplePool pool(factory);
  CToken a = pool.GetObj(kTex7);
  CToken b = pool.GetObj(kModel7);
  ASSERT_FALSE(a.IsNull());
  EXPECT_EQ(a.GetReference(), b.GetReference());
  EXPECT_EQ(a.GetReference()->GetReferenceCount(), 2u);
  EXPECT_EQ(pool.EntryCount(), 1u);
  // The entry was made for a texture: asked for as a model it is no model.
  EXPECT_EQ(b.GetObjAs<CModel>(), nullptr);
  ASSERT_NE(a.GetObjAs<CTexture>(), nullptr);
  EXPECT_EQ(a.GetObjAs<CTexture>()->width, 4);
}

TEST(ObjectPool, LocksBuildOnceAndTheLastUnlockUnloads) {
  FakeFactory factory;
  CSimplePool pool(factory);
  CToken a = pool.GetObj(kTex7);
  CToken b = pool.GetObj(kTex7);
  a.Lock();
  b.Lock();
  EXPECT_EQ(factory.asyncBuilds, 1);
  CObjectReference* ref = a.GetReference();
  EXPECT_TRUE(ref->IsLoadPending());
  factory.Finish(7, kTex7);
  EXPECT_TRUE(pool.ObjectIsLoaded(kTex7));
  a.Unlock();
  EXPECT_TRUE(ref->IsLoaded());
  b.Unlock();
  EXPECT_FALSE(ref->IsLoaded());
  EXPECT_FALSE(ref->IsLoadPending());
  // Locking again starts a new build.
  a.Lock();
  EXPECT_EQ(factory.asyncBuilds, 2);
}

TEST(ObjectPool, CopiesOfALockedTokenLockToo) {
  FakeFactory factory;
  CSimplePool pool(factory);
  CToken a = pool.GetObj(kTex7);
  a.Lock();
  CToken copy(a);
  CToken assigned;
  assigned = a;
  EXPECT_EQ(a.GetReference()->GetLockCount(), 3u);
  assigned = assigned;  // assigning a token to itself changes nothing
  EXPECT_EQ(a.GetReference()->GetLockCount(), 3u);
  EXPECT_EQ(a.GetReference()->GetReferenceCount(), 3u);
}

TEST(ObjectPool, DroppingThePendingLastTokenCancelsAndLeavesThePool) {
  FakeFactory factory;
  CSimplePool pool(factory);
  {
    CToken a = pool.GetObj(kTex7);
    a.Lock();
    EXPECT_EQ(pool.EntryCount(), 1u);
  }
  EXPECT_EQ(factory.cancels, 1);
  EXPECT_EQ(pool.EntryCount(), 0u);
  EXPECT_TRUE(factory.pending.empty());
}

TEST(ObjectPool, GetObjBuildsAtOnceAndStaysLocked) {
  FakeFactory factory;
  CSimplePool pool(factory);
  CToken a = pool.GetObj(kTex7);
  EXPECT_NE(a.GetObj(), nullptr);
  EXPECT_TRUE(a.IsLocked());
  EXPECT_EQ(factory.builds, 1);
  EXPECT_FALSE(a.GetReference()->IsLoadPending());
}

TEST(ObjectPool, ATokenAroundAnObjectKeepsItUntilTheLastTokenGoes) {
  CToken own(FakeFactory::Make(kTex7));
  CObjectReference* ref = own.GetReference();
  EXPECT_EQ(ref->GetTag(), kNoObjectTag);
  CToken second(own);
  own.Unlock();
  second.Unlock();
  EXPECT_TRUE(ref->IsLoaded());  // no store: unlocking keeps the object
  EXPECT_EQ(ref->GetReferenceCount(), 2u);
}

TEST(ObjectPool, NamesTagsAndKnownObjects) {
  FakeFactory factory;
  CSimplePool pool(factory);
  CToken ring = pool.GetObj("Ring");
  EXPECT_FALSE(ring.IsNull());
  EXPECT_TRUE(pool.GetObj("Unknown").IsNull());
  EXPECT_TRUE(pool.HasObject({FourCC("TXTR"), 99}));   // the factory can build it
  EXPECT_FALSE(pool.HasObject({FourCC("TXTR"), 500}));
  CToken t = pool.GetObj({FourCC("TXTR"), 500});
  EXPECT_TRUE(pool.HasObject({FourCC("TXTR"), 500}));  // an entry now exists
  CToken u = pool.GetObj({FourCC("STRG"), 3});
  const std::vector<SObjectTag> tags = pool.GetReferencedTags();
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].id, 3u);
  EXPECT_EQ(tags[1].id, 42u);
  EXPECT_EQ(tags[2].id, 500u);
  // The default parameter carries the pool as the store.
  auto* param = dynamic_cast<TObjOwnerParam<IObjectStore*>*>(pool.DefaultParameter().get());
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->GetParam(), &pool);
}

TEST(ObjectPool, TokensOutlivingThePoolKeepTheirObjectAndLeaveItAlone) {
  auto factory = std::make_unique<FakeFactory>();
  auto pool = std::make_unique<CSimplePool>(*factory);
  CToken held = pool->GetObj(kTex7);
  ASSERT_NE(held.GetObj(), nullptr);
  CToken pending = pool->GetObj({FourCC("TXTR"), 8});
  pending.Lock();
  pool.reset();
  factory.reset();
  // Neither the pool nor its factory is reached any more.
  EXPECT_NE(held.GetObjAs<CTexture>(), nullptr);
  held.Unlock();
  pending.Unlock();
  CToken copy(held);
  EXPECT_EQ(held.GetReference()->GetStore(), nullptr);
}

}  // namespace
