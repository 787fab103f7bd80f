#pragma once
// The red-black tree under the engine's maps and sets. The shared core (rebalancing, erase,
// in-order step) works on node links; the templates below add the key walks and the values.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

#include "engine/foundation/rstl/rmemory_allocator.hpp"

namespace rstl {

struct rb_node_base {
  rb_node_base* left = nullptr;
  rb_node_base* right = nullptr;
  rb_node_base* parent = nullptr;
  std::uint32_t colour = 1;  // 1 red, 0 black
};

struct rb_header {
  rb_node_base* leftmost = nullptr;
  rb_node_base* rightmost = nullptr;
  rb_node_base* root = nullptr;
};

namespace red_black_tree {
inline constexpr std::uint32_t kRed = 1;
inline constexpr std::uint32_t kBlack = 0;

// The caller has linked `node` as a red leaf (or as the root), fixed leftmost and rightmost and
// raised the count.
void RebalanceAfterInsert(rb_header& header, rb_node_base* node);
// Unlinks `node` and returns it; the caller destroys it and lowers the count.
rb_node_base* Erase(rb_header& header, rb_node_base* node);
// The next node in key order; the end position (null) steps to the leftmost node.
rb_node_base* Next(const rb_header& header, rb_node_base* node);
}  // namespace red_black_tree

template <typename Value, typename KeyOf, typename Less>
class rb_tree {
  struct node : rb_node_base {
    Value value;
    template <typename... Args>
    explicit node(Args&&... args) : value(std::forward<Args>(args)...) {}
  };

 public:
  using key_type = std::remove_cvref_t<decltype(KeyOf()(std::declval<const Value&>()))>;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    iterator() = default;
    iterator(rb_node_base* n, const rb_header* h) : node_(n), header_(h) {}
    Value& operator*() const { return static_cast<node*>(node_)->value; }
    Value* operator->() const { return &static_cast<node*>(node_)->value; }
    iterator& operator++() {
      node_ = red_black_tree::Next(*header_, node_);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return node_ == other.node_; }
    rb_node_base* base() const { return node_; }

   private:
    rb_node_base* node_ = nullptr;
    const rb_header* header_ = nullptr;
  };

  rb_tree() = default;
  rb_tree(const rb_tree&) = delete;
  rb_tree& operator=(const rb_tree&) = delete;
  ~rb_tree() { clear(); }

  iterator begin() const { return iterator(header_.leftmost, &header_); }
  iterator end() const { return iterator(nullptr, &header_); }
  std::int32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const rb_header& header() const { return header_; }

  iterator find(const key_type& key) const {
    rb_node_base* n = header_.root;
    while (n) {
      const key_type& k = KeyOf()(static_cast<node*>(n)->value);
      if (Less()(key, k)) n = n->left;
      else if (Less()(k, key)) n = n->right;
      else return iterator(n, &header_);
    }
    return end();
  }

  template <typename... Args>
  pair<iterator, bool> emplace(Args&&... args) {
    void* memory = rmemory_allocator::allocate(static_cast<std::int32_t>(sizeof(node)));
    if (memory == nullptr) return {end(), false};
    node* fresh = new (memory) node(std::forward<Args>(args)...);
    const key_type& key = KeyOf()(fresh->value);
    rb_node_base* parent = nullptr;
    rb_node_base* n = header_.root;
    bool left = true;
    while (n) {
      const key_type& k = KeyOf()(static_cast<node*>(n)->value);
      if (Less()(key, k)) {
        parent = n;
        n = n->left;
        left = true;
      } else if (Less()(k, key)) {
        parent = n;
        n = n->right;
        left = false;
      } else {
        Destroy(fresh);
        return {iterator(n, &header_), false};
      }
    }
    fresh->parent = parent;
    if (parent == nullptr) {
      header_.root = header_.leftmost = header_.rightmost = fresh;
    } else if (left) {
      parent->left = fresh;
      if (parent == header_.leftmost) header_.leftmost = fresh;
    } else {
      parent->right = fresh;
      if (parent == header_.rightmost) header_.rightmost = fresh;
    }
    ++count_;
    red_black_tree::RebalanceAfterInsert(header_, fresh);
    return {iterator(fresh, &header_), true};
  }

  iterator erase(iterator at) {
    rb_node_base* next = red_black_tree::Next(header_, at.base());
    Destroy(static_cast<node*>(red_black_tree::Erase(header_, at.base())));
    --count_;
    return iterator(next, &header_);
  }
  bool erase(const key_type& key) {
    iterator at = find(key);
    if (at == end()) return false;
    erase(at);
    return true;
  }
  void clear() {
    DestroySubtree(header_.root);
    header_ = rb_header{};
    count_ = 0;
  }

 private:
  static void Destroy(node* n) {
    n->~node();
    rmemory_allocator::deallocate(n);
  }
  static void DestroySubtree(rb_node_base* n) {
    while (n) {
      DestroySubtree(n->right);
      rb_node_base* left = n->left;
      Destroy(static_cast<node*>(n));
      n = left;
    }
  }

  [[no_unique_address]] std::uint32_t allocatorWord_ = 0;
  std::int32_t count_ = 0;
  rb_header header_;
};

template <typename T>
struct identity_key {
  const T& operator()(const T& v) const { return v; }
};
template <typename K, typename V>
struct first_key {
  const K& operator()(const pair<K, V>& v) const { return v.first; }
};
template <typename T>
struct less {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <typename T, typename Less = less<T>>
class set : public rb_tree<T, identity_key<T>, Less> {
 public:
  pair<typename set::iterator, bool> insert(const T& value) { return this->emplace(value); }
};

template <typename K, typename V, typename Less = less<K>>
class map : public rb_tree<pair<K, V>, first_key<K, V>, Less> {
 public:
  pair<typename map::iterator, bool> insert(const K& key, const V& value) { return this->emplace(pair<K, V>{key, value}); }
  V& operator[](const K& key) {
    auto at = this->find(key);
    if (at == this->end()) at = this->emplace(pair<K, V>{key, V{}}).first;
    return at->second;
  }
};

}  // namespace rstl
