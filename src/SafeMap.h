// SafeMap: the tool's one record type, a map from text keys to values, kept in an inner hash
// map whose iteration order (bucket order, then insertion order within a bucket) fixes the
// member order of the JSON result line. Also the record's JSON text form (fromJson, toJson).
//
// Threads: a record and its inner map are used by one thread at a time; no locking.
//
// Failures are raised as ql::Failure (Failure.h).
#ifndef QL4271_SAFEMAP_H_
#define QL4271_SAFEMAP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HashMap.h"
#include "Value.h"

namespace ql {

class SafeMap {
 public:
  // Empty form: a new inner map without a bucket table.
  SafeMap();
  // Wrapping form: `map` becomes the inner map, shared, not copied. A null `map` raises a
  // failure.
  explicit SafeMap(std::shared_ptr<HashMap> map);
  // Pairs form: `key` with `value`, then `more` taken two at a time as key and value, each
  // key element by its text form. Raises a failure for an absent key element, and an
  // index-out-of-range failure for an unpaired last element (after the pairs before it).
  SafeMap(const std::string& key, Value value, const std::vector<Value>& more);

  SafeMap(const SafeMap&) = delete;
  SafeMap& operator=(const SafeMap&) = delete;

  // A new, empty inner hash map, for the wrapping form.
  static std::shared_ptr<HashMap> newHashMap();

  // "{k=v, k2=v2}" in iteration order; "{}" when empty.
  std::string toString() const;
  bool containsKey(const Value& key) const;
  Value get(const Value& key) const;  // absent (null) when missing or null
  bool isEmpty() const;
  // Any-key put: text or absent keys are stored; any other kind raises a type failure and
  // leaves the map unchanged. Returns the previous value, absent for a new key.
  Value put(const Value& key, Value value);
  // Puts every entry of `other` in its iteration order. Raises a failure, before anything is
  // put, when `other` is null.
  void putAll(const SafeMap* other);
  // Returns the removed value, absent when the key was missing.
  Value remove(const Value& key);
  std::int32_t size() const;
  Value put(const std::string& key, Value value);  // text-key put
  // Text-key put for literal keys, which would otherwise match both puts.
  Value put(const char* key, Value value) { return put(std::string(key), std::move(value)); }
  // The text form of the value under `key`; "" when get() gives absent.
  std::string getStr(const std::string& key) const;

  // Copies of the entries, keys and values in iteration order.
  std::vector<HashMap::Entry> entrySet() const;
  std::vector<Value> keySet() const;
  std::vector<Value> values() const;

  // Reads a JSON object text. nullptr result: the text is the literal null. Raises a failure
  // for every text it cannot read, and for an absent text (std::nullopt); nothing is returned
  // then.
  static std::unique_ptr<SafeMap> fromJson(std::optional<std::string_view> text);
  // The record as one compact JSON object. Raises a failure when a key is absent.
  std::string toJson() const;

  const std::shared_ptr<HashMap>& innerMap() const { return map_; }

 private:
  std::shared_ptr<HashMap> map_;
};

}  // namespace ql

#endif  // QL4271_SAFEMAP_H_
