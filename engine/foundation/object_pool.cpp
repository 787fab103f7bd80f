#include "engine/foundation/object_pool.hpp"

#include <utility>

namespace {

// Written once at start-up, before the first pool lookup; read by every new pool entry.
BuiltinObjectMaker g_builtinMaker = nullptr;

}  // namespace

void SetBuiltinResourceMaker(BuiltinObjectMaker maker) { g_builtinMaker = maker; }

std::unique_ptr<IObj> MakeBuiltinResourceObject(const SObjectTag& tag) {
  return g_builtinMaker ? g_builtinMaker(tag) : nullptr;
}

CObjectReference::CObjectReference(IObjectStore* store, std::unique_ptr<IObj> object, const SObjectTag& tag,
                                   CVParamTransfer parameter)
    : tag_(tag), store_(store), object_(object.release()), parameter_(std::move(parameter)) {}

CObjectReference::CObjectReference(std::unique_ptr<IObj> object)
    : tag_(kNoObjectTag), object_(object.release()) {}

CObjectReference::~CObjectReference() {
  if (loadPending_ && object_ == nullptr) CancelLoad();
  delete object_;
}

IFactory* CObjectReference::Factory() const { return store_ ? &store_->GetFactory() : nullptr; }

void CObjectReference::DetachStore() {
  if (loadPending_ && object_ == nullptr) CancelLoad();
  loadPending_ = false;
  store_ = nullptr;
}

void CObjectReference::Lock() {
  ++locks_;
  if (object_ != nullptr || loadPending_) return;
  if (IFactory* factory = Factory()) {
    loadPending_ = true;
    factory->BuildAsync(tag_, parameter_, &object_);
  }
}

void CObjectReference::Unlock() {
  if (locks_ == 0) return;
  if (--locks_ != 0) return;
  if (object_ != nullptr && store_ != nullptr) Unload();
  else if (object_ == nullptr && loadPending_) CancelLoad();
}

void CObjectReference::Unload() {
  delete object_;
  object_ = nullptr;
  loadPending_ = false;
}

void CObjectReference::CancelLoad() {
  if (IFactory* factory = Factory()) factory->CancelBuild(tag_);
  loadPending_ = false;
}

IObj* CObjectReference::GetObject() {
  if (object_ == nullptr) {
    if (IFactory* factory = Factory()) {
      std::unique_ptr<IObj> built = factory->Build(tag_, parameter_);
      // A queued load finishing inside Build stores into the field itself.
      if (object_ == nullptr) object_ = built.release();
    }
  }
  loadPending_ = false;
  return object_;
}

std::uint32_t CObjectReference::RemoveReference() {
  if (references_ > 0) --references_;
  if (references_ != 0) return references_;
  if (object_ != nullptr) {
    delete object_;
    object_ = nullptr;
  } else if (loadPending_) {
    CancelLoad();
  }
  if (store_ != nullptr) store_->ObjectUnreferenced(tag_);
  return 0;
}

CToken::CToken(std::unique_ptr<IObj> object) : reference_(new CObjectReference(std::move(object))) {
  reference_->AddReference();
  Lock();
}

CToken::CToken(CObjectReference* reference) : reference_(reference) {
  if (reference_) reference_->AddReference();
}

CToken::CToken(const CToken& other) : reference_(other.reference_) {
  if (reference_) reference_->AddReference();
  if (other.locked_) Lock();
}

CToken::CToken(CToken&& other) noexcept
    : reference_(std::exchange(other.reference_, nullptr)), locked_(std::exchange(other.locked_, false)) {}

CToken& CToken::operator=(const CToken& other) {
  if (this == &other) return *this;
  CObjectReference* keep = other.reference_;
  if (keep) keep->AddReference();  // the source may hang on the reference this token drops
  const bool lock = other.locked_;
  Unlock();
  RemoveRef();
  reference_ = keep;
  if (lock) Lock();
  return *this;
}

CToken::~CToken() {
  Unlock();
  RemoveRef();
}

void CToken::Lock() {
  if (locked_ || reference_ == nullptr) return;
  reference_->Lock();
  locked_ = true;
}

void CToken::Unlock() {
  if (!locked_ || reference_ == nullptr) return;
  reference_->Unlock();
  locked_ = false;
}

IObj* CToken::GetObj() {
  if (reference_ == nullptr) return nullptr;
  Lock();
  return reference_->GetObject();
}

void CToken::RemoveRef() {
  if (reference_ == nullptr) return;
  if (reference_->RemoveReference() == 0) delete reference_;
  reference_ = nullptr;
  locked_ = false;
}

CSimplePool::CSimplePool(IFactory& factory)
    : factory_(factory), defaultParameter_(new TObjOwnerParam<IObjectStore*>(this)) {}

CSimplePool::~CSimplePool() {
  // Tokens may outlive the pool (the default font, built-ins held by statics): their references
  // keep their objects but no longer reach back into this pool or its factory.
  for (auto& [id, reference] : entries_) reference->DetachStore();
  entries_.clear();
}

CToken CSimplePool::GetObj(const SObjectTag& tag, const CVParamTransfer& parameter) {
  auto found = entries_.find(tag.id);
  if (found != entries_.end()) return CToken(found->second);
  auto* reference = new CObjectReference(this, MakeBuiltinResourceObject(tag), tag, parameter);
  entries_.emplace(tag.id, reference);
  return CToken(reference);
}

CToken CSimplePool::GetObj(const SObjectTag& tag) { return GetObj(tag, defaultParameter_); }

CToken CSimplePool::GetObj(const char* name, const CVParamTransfer& parameter) {
  const SObjectTag* tag = factory_.GetResourceIdByName(name);
  if (tag == nullptr) return {};
  return GetObj(*tag, parameter);
}

CToken CSimplePool::GetObj(const char* name) { return GetObj(name, defaultParameter_); }

bool CSimplePool::HasObject(const SObjectTag& tag) {
  return entries_.count(tag.id) != 0 || factory_.CanBuild(tag);
}

bool CSimplePool::ObjectIsLoaded(const SObjectTag& tag) {
  auto found = entries_.find(tag.id);
  return found != entries_.end() && found->second->IsLoaded();
}

void CSimplePool::ObjectUnreferenced(const SObjectTag& tag) { entries_.erase(tag.id); }

std::vector<SObjectTag> CSimplePool::GetReferencedTags() const {
  std::vector<SObjectTag> tags;
  tags.reserve(entries_.size());
  for (const auto& [id, reference] : entries_) tags.push_back(reference->GetTag());
  return tags;
}
