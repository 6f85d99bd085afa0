/*
 * Builds a chained hash table with optional tree buckets, out of heap nodes that are relinked
 * rather than copied when the table grows. Lookups and removal go through find(), while put()
 * walks the bucket itself because it also needs the chain's tail and length. Growth runs through
 * resize(), which splits each old bucket in two and hands the parts to placePart(). Everything
 * that lists entries goes through forEach(), so all listings agree on order. The field threshold_
 * has two meanings: the pending bucket count before a table exists, and the entry limit
 * afterwards.
 */
#include "HashMap.h"

#include <cstdint>

#include "Failure.h"
#include "TextCodec.h"

namespace ql {
namespace {

constexpr std::int64_t kMaxThreshold = INT32_MAX;

// Integer form of three quarters of the bucket count: 16 gives 4 * 3 = 12, and 2 gives 0 + 6 / 4 =
// 1. One bucket gives 0, so the first entry already doubles such a table.
std::int64_t thresholdFor(std::size_t buckets) {
  if (buckets >= HashMap::kMaxBuckets) return kMaxThreshold;
  return static_cast<std::int64_t>(buckets / 4 * 3 + (buckets % 4) * 3 / 4);
}

// The smallest power of two not below `t` (t >= 1), capped at the largest table.
std::size_t tableSizeFor(std::size_t t) {
  std::size_t n = 1;
  while (n < t && n < HashMap::kMaxBuckets) n <<= 1;
  return n;
}

}  // namespace

HashMap::~HashMap() {
  for (Bucket& bucket : buckets_) deleteBucket(&bucket);
}

// A tree holds plain pointers, so dropping it frees no node; the nodes are deleted one by one
// first. The next pointer is read before its node goes.
void HashMap::deleteBucket(Bucket* bucket) {
  if (bucket->tree) {
    for (Node* node : *bucket->tree) delete node;
    bucket->tree.reset();
  }
  for (Node* node = bucket->head; node != nullptr;) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  bucket->head = nullptr;
}

// Hashes UTF-16 units although the text is UTF-8, so a code point above 0xFFFF counts as its two
// surrogates: U+1F600 adds 0xD83D, then 0xDE00. "AB" gives 31 * 65 + 66 = 2081.
std::uint32_t HashMap::keyHash(std::string_view key) {
  std::uint32_t h = 0;
  std::size_t pos = 0;
  while (pos < key.size()) {
    const char32_t cp = nextCodePoint(key, &pos);
    if (cp >= 0x10000) {
      h = 31 * h + (0xD800 + ((cp - 0x10000) >> 10));
      h = 31 * h + (0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      h = 31 * h + cp;
    }
  }
  return h;
}

// An absent key hashes to 0, and so does empty text. They share bucket 0, and sameKey() is what
// keeps them apart.
std::uint32_t HashMap::hashOf(const Value& key) {
  return key.isText() ? spread(keyHash(key.text())) : 0;
}

bool HashMap::sameKey(const Value& a, const Value& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a.text() == b.text();
}

// Two keys are equivalent here exactly when their hashes match and sameKey() holds; two absent
// keys give false both ways. The set needs this to find and reject duplicates as a chain walk
// would.
bool HashMap::TreeLess::less(std::uint32_t ha, const Value& a, std::uint32_t hb, const Value& b) {
  if (ha != hb) return ha < hb;
  if (a.isNull() || b.isNull()) return a.isNull() && !b.isNull();
  return a.text() < b.text();
}

// A key of another kind is reported as missing, not as a failure, so get(), containsKey() and
// remove() accept one while put() throws.
HashMap::Node* HashMap::find(const Value& key) const {
  if (buckets_.empty() || !(key.isText() || key.isNull())) return nullptr;
  const std::uint32_t h = hashOf(key);
  const Bucket& bucket = buckets_[h & (buckets_.size() - 1)];
  if (bucket.tree) {
    const auto found = bucket.tree->find(Probe{h, &key});
    return found == bucket.tree->end() ? nullptr : *found;
  }
  for (Node* node = bucket.head; node != nullptr; node = node->next) {
    if (node->hash == h && sameKey(node->key, key)) return node;
  }
  return nullptr;
}

Value HashMap::put(Value key, Value value) {
  if (!(key.isText() || key.isNull())) {
    throw Failure("TypeFailure", "A map key must be text, not a value of another kind");
  }
  const std::uint32_t h = hashOf(key);
  // The table must exist before the index is computed, since the mask is the bucket count minus
  // one.
  if (buckets_.empty()) resize();
  const std::size_t index = h & (buckets_.size() - 1);
  Bucket& bucket = buckets_[index];
  if (bucket.tree) {
    const auto found = bucket.tree->find(Probe{h, &key});
    if (found != bucket.tree->end()) {
      // The swap leaves the old value in `value`, which is returned. The stored key, the node's
      // position and size_ stay as they were.
      std::swap((*found)->value, value);
      return value;
    }
    bucket.tree->insert(new Node{std::move(key), std::move(value), h, nullptr});
  } else if (bucket.head == nullptr) {
    bucket.head = new Node{std::move(key), std::move(value), h, nullptr};
  } else {
    // At the break, `chain` is the number of nodes already linked, so chain + 1 counts the new
    // one. Eight present nodes plus the new one reach kTreeifyChain.
    std::size_t chain = 1;
    Node* node = bucket.head;
    for (;; node = node->next, ++chain) {
      if (node->hash == h && sameKey(node->key, key)) {
        std::swap(node->value, value);
        return value;
      }
      if (node->next == nullptr) break;
    }
    node->next = new Node{std::move(key), std::move(value), h, nullptr};
    // This may resize the table, after which `bucket` no longer refers to a live bucket; nothing
    // below uses it.
    if (chain + 1 >= kTreeifyChain) treeifyBucket(index);
  }
  if (static_cast<std::int64_t>(++size_) > threshold_) resize();
  return Value();
}

Value HashMap::get(const Value& key) const {
  const Node* node = find(key);
  return node == nullptr ? Value() : node->value;
}

bool HashMap::containsKey(const Value& key) const { return find(key) != nullptr; }

Value HashMap::remove(const Value& key) {
  Node* node = find(key);
  if (node == nullptr) return Value();
  Bucket& bucket = buckets_[node->hash & (buckets_.size() - 1)];
  if (bucket.tree) {
    // The erase has to come before the node is deleted, because the tree's comparison reads the
    // node's hash and key.
    bucket.tree->erase(node);
    // An emptied tree is dropped so the bucket can start a chain again. A tree that merely gets
    // short stays a tree until a resize.
    if (bucket.tree->empty()) bucket.tree.reset();
  } else if (bucket.head == node) {
    bucket.head = node->next;
  } else {
    Node* before = bucket.head;
    while (before->next != node) before = before->next;
    before->next = node->next;
  }
  Value removed = std::move(node->value);
  delete node;
  --size_;
  return removed;
}

void HashMap::putAll(const HashMap& other) {
  const std::size_t n = other.size_;
  if (n == 0) return;
  if (buckets_.empty()) {
    // The pending count follows the same single-precision sum as the table sizing rule, so
    // the table that results (and the order) matches for every n.
    const float ft = static_cast<float>(n) / 0.75F + 1.0F;
    const std::size_t t =
        ft < static_cast<float>(kMaxBuckets) ? static_cast<std::size_t>(ft) : kMaxBuckets;
    if (static_cast<std::int64_t>(t) > threshold_) {
      // Kept as the pending count, which the first put() below turns into the table. For n = 12
      // the sum is 17, so 32 buckets are made, although 16 would hold twelve entries.
      threshold_ = static_cast<std::int64_t>(tableSizeFor(t));
    }
  } else {
    while (static_cast<std::int64_t>(n) > threshold_ && buckets_.size() < kMaxBuckets) resize();
  }
  if (&other == this) return;  // every key is present already; values would not change
  other.forEach([this](const Value& key, const Value& value) { put(key, value); });
}

void HashMap::resize() {
  const std::size_t old_count = buckets_.size();
  std::size_t new_count;
  if (old_count > 0) {
    if (old_count >= kMaxBuckets) {
      // At the largest size the limit is raised instead, so put() stops asking for growth and
      // chains just get longer.
      threshold_ = kMaxThreshold;
      return;
    }
    new_count = old_count * 2;
  } else {
    // No table yet: a count left by putAll() is used as the number of buckets, and 0 means the
    // default.
    new_count = threshold_ > 0 ? static_cast<std::size_t>(threshold_) : kDefaultBuckets;
  }
  std::vector<Bucket> old = std::move(buckets_);
  buckets_ = std::vector<Bucket>(new_count);
  threshold_ = thresholdFor(new_count);

  std::vector<Node*> low;
  std::vector<Node*> high;
  for (std::size_t j = 0; j < old_count; ++j) {
    low.clear();
    high.clear();
    // Doubling adds one bit to the mask, so a node either stays at j or moves to j + old_count.
    // Going from 16 to 32 buckets, hash 5 stays in bucket 5 and hash 21 moves from 5 to 21.
    auto split = [&](Node* node) { ((node->hash & old_count) == 0 ? low : high).push_back(node); };
    const bool from_tree = old[j].tree != nullptr;
    if (from_tree) {
      for (Node* node : *old[j].tree) split(node);
      old[j].tree->clear();
      old[j].tree.reset();
    } else {
      for (Node* node = old[j].head; node != nullptr;) {
        Node* next = node->next;
        split(node);
        node = next;
      }
      old[j].head = nullptr;
    }
    placePart(low, from_tree, &buckets_[j]);
    placePart(high, from_tree, &buckets_[j + old_count]);
  }
}

// Fills an empty bucket with `part` in its order. A part of a chain stays a chain, so the
// split keeps insertion order; a part of a tree stays a tree unless it is short enough to be
// walked as a chain, in which case it keeps the tree's order.
void HashMap::placePart(std::vector<Node*>& part, bool from_tree, Bucket* target) {
  if (part.empty()) return;
  if (from_tree && part.size() > kUntreeifyCount) {
    target->tree = std::make_unique<Tree>(part.begin(), part.end());
    for (Node* node : part) node->next = nullptr;
    return;
  }
  // The nodes still carry links from the old chain, which may lead into the other part, so every
  // link is rewritten and the last is cleared.
  for (std::size_t i = 0; i + 1 < part.size(); ++i) part[i]->next = part[i + 1];
  part.back()->next = nullptr;
  target->head = part.front();
}

// A small table is doubled instead, which may not shorten the chain. Nine keys with one hash in a
// new 16-bucket table cause growth to 32, the tenth to 64, and the eleventh builds the tree.
void HashMap::treeifyBucket(std::size_t index) {
  if (buckets_.size() < kMinTreeBuckets) {
    resize();
    return;
  }
  Bucket& bucket = buckets_[index];
  auto tree = std::make_unique<Tree>();
  for (Node* node = bucket.head; node != nullptr;) {
    Node* next = node->next;
    node->next = nullptr;
    tree->insert(node);
    node = next;
  }
  bucket.head = nullptr;
  bucket.tree = std::move(tree);
}

std::vector<HashMap::Entry> HashMap::entrySet() const {
  std::vector<Entry> out;
  out.reserve(size_);
  forEach([&out](const Value& key, const Value& value) { out.emplace_back(key, value); });
  return out;
}

std::vector<Value> HashMap::keySet() const {
  std::vector<Value> out;
  out.reserve(size_);
  forEach([&out](const Value& key, const Value&) { out.push_back(key); });
  return out;
}

std::vector<Value> HashMap::values() const {
  std::vector<Value> out;
  out.reserve(size_);
  forEach([&out](const Value&, const Value& value) { out.push_back(value); });
  return out;
}

std::string HashMap::toString() const {
  std::string out = "{";
  const char* separator = "";
  forEach([&](const Value& key, const Value& value) {
    out += separator;
    out += key.toString();
    out += '=';
    out += value.toString();
    separator = ", ";
  });
  return out + "}";
}

}  // namespace ql
