#pragma once
// Resource tags, the objects the resource system owns, counted and lockable tokens on shared
// object references, and the object pool that keeps one reference per resource id.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include "engine/foundation/rstl/ncrc_ptr.hpp"

// A resource's name: a FourCC type (first character in the most significant byte) and an id.
// Ordered by type, then id (both unsigned).
struct SObjectTag {
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  friend constexpr auto operator<=>(const SObjectTag&, const SObjectTag&) = default;
};
inline constexpr SObjectTag kNoObjectTag{0xFFFFFFFFu, 0xFFFFFFFFu};

constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
         std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

class IObj {
 public:
  virtual ~IObj() = default;
};

class CObjOwnerDerivedFromIObjUntyped : public IObj {
 public:
  void* GetObjUntyped() const { return object_; }

 protected:
  explicit CObjOwnerDerivedFromIObjUntyped(void* object) : object_(object) {}
  void* object_;
};

// Owns one object of type T and deletes it with its real type.
template <typename T>
class TObjOwnerDerivedFromIObj : public CObjOwnerDerivedFromIObjUntyped {
 public:
  explicit TObjOwnerDerivedFromIObj(T* object) : CObjOwnerDerivedFromIObjUntyped(object) {}
  ~TObjOwnerDerivedFromIObj() override { delete static_cast<T*>(object_); }
  T* GetObj() const { return static_cast<T*>(object_); }
  static std::unique_ptr<IObj> Make(std::unique_ptr<T> object) {
    return std::make_unique<TObjOwnerDerivedFromIObj<T>>(object.release());
  }
};

// Factory parameters.
class IVParamObj : public IObj {};
template <typename T>
class TObjOwnerParam : public IVParamObj {
 public:
  explicit TObjOwnerParam(T value) : value_(value) {}
  T GetParam() const { return value_; }

 private:
  T value_;
};
using CVParamTransfer = rstl::ncrc_ptr<IVParamObj>;

class IObjectStore;

class IFactory {
 public:
  virtual ~IFactory() = default;
  virtual std::unique_ptr<IObj> Build(const SObjectTag& tag, const CVParamTransfer& parameter) = 0;
  virtual void BuildAsync(const SObjectTag& tag, const CVParamTransfer& parameter, IObj** target) = 0;
  virtual void CancelBuild(const SObjectTag& tag) = 0;
  virtual bool CanBuild(const SObjectTag& tag) = 0;
  virtual const SObjectTag* GetResourceIdByName(const char* name) = 0;
};

class CObjectReference {
 public:
  CObjectReference(IObjectStore* store, std::unique_ptr<IObj> object, const SObjectTag& tag, CVParamTransfer parameter);
  explicit CObjectReference(std::unique_ptr<IObj> object);
  ~CObjectReference();
  CObjectReference(const CObjectReference&) = delete;
  CObjectReference& operator=(const CObjectReference&) = delete;

  void Lock();
  void Unlock();
  IObj* GetObject();
  // Returns the remaining reference count; the caller destroys the record at zero.
  std::uint32_t RemoveReference();
  void AddReference() { ++references_; }

  std::uint32_t GetReferenceCount() const { return references_; }
  std::uint32_t GetLockCount() const { return locks_; }
  bool IsLoadPending() const { return loadPending_; }
  bool IsLoaded() const { return object_ != nullptr; }
  const SObjectTag& GetTag() const { return tag_; }
  IObjectStore* GetStore() const { return store_; }
  // The pool going away: this reference keeps its object but stops asking the pool or its
  // factory for anything.
  void DetachStore();

 private:
  IFactory* Factory() const;
  void Unload();
  void CancelLoad();

  std::uint32_t references_ = 0;
  std::uint32_t locks_ = 0;
  bool loadPending_ = false;
  SObjectTag tag_;
  IObjectStore* store_ = nullptr;
  IObj* object_ = nullptr;
  CVParamTransfer parameter_;
};

class CToken {
 public:
  CToken() = default;
  // Makes a new reference around the object (now owned), takes one reference and locks.
  explicit CToken(std::unique_ptr<IObj> object);
  explicit CToken(CObjectReference* reference);
  CToken(const CToken& other);
  CToken(CToken&& other) noexcept;
  CToken& operator=(const CToken& other);
  ~CToken();

  void Lock();
  void Unlock();
  // Locks and returns the object, building it at once when it is not there yet.
  IObj* GetObj();
  // The object as T when the reference holds an owner of T; null for any other class, so a
  // lookup of one type never hands out an object built for another.
  template <typename T>
  T* GetObjAs() {
    auto* owner = dynamic_cast<TObjOwnerDerivedFromIObj<T>*>(GetObj());
    return owner ? owner->GetObj() : nullptr;
  }
  void RemoveRef();
  bool IsNull() const { return reference_ == nullptr; }
  bool IsLocked() const { return locked_; }
  bool IsLoaded() const { return reference_ && reference_->IsLoaded(); }
  CObjectReference* GetReference() const { return reference_; }

 private:
  CObjectReference* reference_ = nullptr;
  bool locked_ = false;
};

class IObjectStore {
 public:
  virtual CToken GetObj(const char* name, const CVParamTransfer& parameter) = 0;
  virtual CToken GetObj(const char* name) = 0;
  virtual CToken GetObj(const SObjectTag& tag) = 0;
  virtual CToken GetObj(const SObjectTag& tag, const CVParamTransfer& parameter) = 0;
  virtual bool HasObject(const SObjectTag& tag) = 0;
  virtual bool ObjectIsLoaded(const SObjectTag& tag) = 0;
  virtual IFactory& GetFactory() = 0;
  virtual void Flush() = 0;
  virtual void ObjectUnreferenced(const SObjectTag& tag) = 0;

 protected:
  ~IObjectStore() = default;
};

// The ready objects that some tags start with instead of a build; none until a table of
// built-in resources is installed (the start-up installs the engine's).
using BuiltinObjectMaker = std::unique_ptr<IObj> (*)(const SObjectTag& tag);
void SetBuiltinResourceMaker(BuiltinObjectMaker maker);
std::unique_ptr<IObj> MakeBuiltinResourceObject(const SObjectTag& tag);

class CSimplePool final : public IObjectStore {
 public:
  explicit CSimplePool(IFactory& factory);
  ~CSimplePool();
  CSimplePool(const CSimplePool&) = delete;
  CSimplePool& operator=(const CSimplePool&) = delete;

  CToken GetObj(const char* name, const CVParamTransfer& parameter) override;
  CToken GetObj(const char* name) override;
  CToken GetObj(const SObjectTag& tag) override;
  CToken GetObj(const SObjectTag& tag, const CVParamTransfer& parameter) override;
  bool HasObject(const SObjectTag& tag) override;
  bool ObjectIsLoaded(const SObjectTag& tag) override;
  IFactory& GetFactory() override { return factory_; }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag& tag) override;

  std::vector<SObjectTag> GetReferencedTags() const;
  std::size_t EntryCount() const { return entries_.size(); }
  const CVParamTransfer& DefaultParameter() const { return defaultParameter_; }

 private:
  std::map<std::uint32_t, CObjectReference*> entries_;  // by id alone
  IFactory& factory_;
  CVParamTransfer defaultParameter_;
};

// A store that knows no objects, for code that needs one without a pool.
class CDummyFactory final : public IObjectStore {
 public:
  explicit CDummyFactory(IFactory& factory) : factory_(factory) {}
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag&) override { return {}; }
  CToken GetObj(const SObjectTag&, const CVParamTransfer&) override { return {}; }
  bool HasObject(const SObjectTag&) override { return false; }
  bool ObjectIsLoaded(const SObjectTag&) override { return false; }
  IFactory& GetFactory() override { return factory_; }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}

 private:
  IFactory& factory_;
};
