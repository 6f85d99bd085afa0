// SafeMap: the tool's one record type, a map from text keys to values, kept in an inner hash
// map whose iteration order (bucket order, then insertion order within a bucket) fixes the
// member order of the JSON result line. Also the record's JSON text form (fromJson, toJson).
//
// Threads: a record and its inner map are used by one thread at a time; no locking.
//
// Failures are raised as ql::Failure (Failure.h).
//
// NOTE for implementers: the signatures below are used by GetSN4271, Util and the lookup;
// keep them. Everything else (Value's internals, HashMap's members, views) is free.
#ifndef QL4271_SAFEMAP_H_
#define QL4271_SAFEMAP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"

namespace ql {

class HashMap;  // the inner hash map; defined in SafeMap.cpp or its own header

class SafeMap {
 public:
  // Empty form: a new inner map without a bucket table.
  SafeMap();
  // Wrapping form: `map` becomes the inner map, shared, not copied.
  explicit SafeMap(std::shared_ptr<HashMap> map);
  // Pairs form: `key` with `value`, then `more` taken two at a time as key and value.
  // Raises a failure for an odd count or an absent key element.
  SafeMap(const std::string& key, Value value, const std::vector<Value>& more);

  // A new, empty inner hash map, for the wrapping form.
  static std::shared_ptr<HashMap> newHashMap();

  std::string toString() const;
  bool containsKey(const Value& key) const;
  Value get(const Value& key) const;  // absent (null) when missing or null
  bool isEmpty() const;
  // Any-key put: text or absent keys are stored; any other kind raises a type failure.
  Value put(const Value& key, Value value);
  // Raises a failure, before anything is put, when `other` is null.
  void putAll(const SafeMap* other);
  Value remove(const Value& key);
  std::int32_t size() const;
  Value put(const std::string& key, Value value);  // text-key put
  std::string getStr(const std::string& key) const;

  // Reads a JSON object text. nullptr result: the text is the literal null. Raises a failure
  // for every text it cannot read, and for an absent text (std::nullopt).
  static std::unique_ptr<SafeMap> fromJson(std::optional<std::string_view> text);
  // The record as one compact JSON object.
  std::string toJson() const;

  const std::shared_ptr<HashMap>& innerMap() const { return map_; }

 private:
  std::shared_ptr<HashMap> map_;
};

}  // namespace ql

#endif  // QL4271_SAFEMAP_H_
