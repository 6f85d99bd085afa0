// HashMap: the inner map of every SafeMap. Its placement rules fix the iteration order, and
// with it the member order of the JSON result line:
//  - no bucket table until the first insertion; then a power-of-two number of buckets (16, or
//    the count a merge asked for), doubling when the entry count exceeds three quarters of it;
//  - a key's hash is 31 * h + u over its UTF-16 code units with 32-bit wrap-around, spread as
//    h ^ (h >> 16), and its bucket is the spread hash masked by the bucket count;
//  - new keys are appended to their bucket's chain; doubling splits each chain in two, each
//    part keeping its relative order;
//  - iteration walks the buckets in ascending index, each chain from head to tail.
// A chain that reaches 9 entries in a table of 64 or more buckets becomes a tree bucket, so
// that many keys sharing one hash cost O(log n) each instead of O(n).
//
// Keys are text or absent (null); a key of any other kind is never stored.
//
// Threads: one thread at a time; no locking.
#ifndef QL4271_HASHMAP_H_
#define QL4271_HASHMAP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Value.h"

namespace ql {

class HashMap {
 public:
  using Entry = std::pair<Value, Value>;  // key (text or absent), value

  static constexpr std::size_t kDefaultBuckets = 16;
  static constexpr std::size_t kMaxBuckets = std::size_t{1} << 30;
  static constexpr std::size_t kTreeifyChain = 9;
  static constexpr std::size_t kMinTreeBuckets = 64;
  static constexpr std::size_t kUntreeifyCount = 6;

  HashMap() = default;
  ~HashMap();
  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;

  // Stores `value` under `key`; returns the previous value, absent for a new key. A key that
  // is neither text nor absent raises a type failure and leaves the map unchanged.
  Value put(Value key, Value value);
  // Absent when the key is missing or its value is absent.
  Value get(const Value& key) const;
  bool containsKey(const Value& key) const;
  // Returns the removed value, absent when the key was missing. The table never shrinks.
  Value remove(const Value& key);
  // Merges `other` in its iteration order; grows the table for other's size first.
  void putAll(const HashMap& other);

  std::int32_t size() const { return static_cast<std::int32_t>(size_); }
  bool isEmpty() const { return size_ == 0; }

  // Calls fn(key, value) for each entry in iteration order. fn must not change the map.
  template <typename Fn>
  void forEach(Fn&& fn) const;

  // Copies of the entries, keys and values in iteration order.
  std::vector<Entry> entrySet() const;
  std::vector<Value> keySet() const;
  std::vector<Value> values() const;

  // "{k=v, k2=v2}", absent keys shown as "null"; "{}" when empty.
  std::string toString() const;

  // The state that placement depends on, for tests.
  std::size_t bucketCount() const { return buckets_.size(); }
  std::int64_t threshold() const { return threshold_; }
  bool isTreeBucket(std::size_t index) const { return buckets_[index].tree != nullptr; }

  // 31 * h + u over the UTF-16 code units of `key`, wrapping at 32 bits.
  static std::uint32_t keyHash(std::string_view key);
  static std::uint32_t spread(std::uint32_t h) { return h ^ (h >> 16); }

 private:
  struct Node {
    Value key;
    Value value;
    std::uint32_t hash;
    Node* next;
  };
  struct Probe {
    std::uint32_t hash;
    const Value* key;
  };
  // Order inside a tree bucket: ascending spread hash (unsigned), then absent key first, then
  // text keys by their UTF-8 bytes (unsigned). Iteration walks a tree bucket in this order,
  // and a tree bucket that turns back into a chain keeps it.
  struct TreeLess {
    using is_transparent = void;
    static bool less(std::uint32_t ha, const Value& a, std::uint32_t hb, const Value& b);
    bool operator()(const Node* a, const Node* b) const {
      return less(a->hash, a->key, b->hash, b->key);
    }
    bool operator()(const Node* a, const Probe& b) const {
      return less(a->hash, a->key, b.hash, *b.key);
    }
    bool operator()(const Probe& a, const Node* b) const {
      return less(a.hash, *a.key, b->hash, b->key);
    }
  };
  using Tree = std::set<Node*, TreeLess>;
  // A bucket is a chain from `head`, or, when `tree` is set, a tree that owns its nodes
  // (`head` is then null).
  struct Bucket {
    Node* head = nullptr;
    std::unique_ptr<Tree> tree;
  };

  static bool sameKey(const Value& a, const Value& b);
  static std::uint32_t hashOf(const Value& key);
  Node* find(const Value& key) const;
  void resize();
  void treeifyBucket(std::size_t index);
  void placePart(std::vector<Node*>& part, bool from_tree, Bucket* target);
  static void deleteBucket(Bucket* bucket);

  std::vector<Bucket> buckets_;
  std::size_t size_ = 0;
  std::int64_t threshold_ = 0;  // before the table exists: 0 or the pending count
};

template <typename Fn>
void HashMap::forEach(Fn&& fn) const {
  for (const Bucket& bucket : buckets_) {
    if (bucket.tree) {
      for (const Node* node : *bucket.tree) fn(node->key, node->value);
    } else {
      for (const Node* node = bucket.head; node != nullptr; node = node->next) {
        fn(node->key, node->value);
      }
    }
  }
}

}  // namespace ql

#endif  // QL4271_HASHMAP_H_
