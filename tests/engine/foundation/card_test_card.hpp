#pragma once
// A raw slot-A memory card for the engine's card tests: a fresh 16 MiB image in a scratch user
// folder, started for a USA disc and attached; and a store of texel textures by id.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "card/card_api.hpp"
#include "engine/foundation/object_pool.hpp"
#include "engine/graphics/texture_texels_interim.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace card_fixture {

class RawCard {
 public:
  RawCard() : folder_("zk2-engine-card") {
    ruvive::card::detail::reset_card_api();
    ruvive::testing::set_user_folder(folder_.path().string().c_str());
    ruvive_card_set_disc_game_code("GZKE");
    CARDSetCardKind(CARD_KIND_RAW_IMAGE);
    CARDInit("GZKE", "01");
    EXPECT_EQ(CARDAttachSync(0), 0);
  }
  ~RawCard() {
    ruvive::card::detail::reset_card_api();
    ruvive::testing::set_user_folder(nullptr);
  }
  const std::filesystem::path& Folder() const { return folder_.path(); }

 private:
  ruvive::testing::ScratchFolder folder_;
};

// Hands out tokens of ready STextureTexels objects; ids it does not hold give empty tokens.
class TexelStore final : public IObjectStore {
 public:
  void Put(std::uint32_t id, STextureTexels texels) { textures_[id] = std::move(texels); }
  CToken GetObj(const SObjectTag& tag) override {
    auto it = textures_.find(tag.id);
    if (it == textures_.end()) return {};
    return CToken(TObjOwnerDerivedFromIObj<STextureTexels>::Make(std::make_unique<STextureTexels>(it->second)));
  }
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag& tag, const CVParamTransfer&) override { return GetObj(tag); }
  bool HasObject(const SObjectTag& tag) override { return textures_.count(tag.id) != 0; }
  bool ObjectIsLoaded(const SObjectTag& tag) override { return HasObject(tag); }
  IFactory& GetFactory() override { std::abort(); }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}

 private:
  std::map<std::uint32_t, STextureTexels> textures_;
};

}  // namespace card_fixture
