/*
 * Implements the record as a thin layer over one inner hash map. Reads, removals and listings go
 * straight to that map, while the constructors and the puts settle which keys may enter it. JSON
 * text is handled by the functions of Json.h, which build a new record or walk the inner map.
 */
#include "SafeMap.h"

#include <string>

#include "Failure.h"
#include "Json.h"

namespace ql {

SafeMap::SafeMap() : map_(newHashMap()) {}

SafeMap::SafeMap(std::shared_ptr<HashMap> map) : map_(std::move(map)) {
  if (!map_) throw Failure("NullArgument", "The map to wrap is absent");
}

SafeMap::SafeMap(const std::string& key, Value value, const std::vector<Value>& more)
    : map_(newHashMap()) {
  map_->put(Value(key), std::move(value));
  for (std::size_t i = 0; i < more.size(); i += 2) {
    // Tested before the pairing check, so an absent last element is reported as an absent key and
    // not as an index failure.
    if (more[i].isNull()) {
      throw Failure("NullArgument", "Key element " + std::to_string(i) + " is absent");
    }
    std::string element_key = more[i].toString();
    // With three elements in the list, the pair at 0 and 1 is stored, then the key at 2 fails with
    // index 3 for length 3.
    if (i + 1 >= more.size()) {
      throw Failure("IndexOutOfRange", "Index " + std::to_string(i + 1) +
                                           " out of bounds for length " +
                                           std::to_string(more.size()));
    }
    map_->put(Value(std::move(element_key)), more[i + 1]);
  }
}

std::shared_ptr<HashMap> SafeMap::newHashMap() { return std::make_shared<HashMap>(); }

std::string SafeMap::toString() const { return map_->toString(); }
bool SafeMap::containsKey(const Value& key) const { return map_->containsKey(key); }
Value SafeMap::get(const Value& key) const { return map_->get(key); }
bool SafeMap::isEmpty() const { return map_->isEmpty(); }

Value SafeMap::put(const Value& key, Value value) {
  // Checked before the inner map is touched, so a rejected key changes nothing.
  if (!(key.isText() || key.isNull())) {
    throw Failure("TypeFailure", "A record key must be text, not " + key.toString());
  }
  return map_->put(key, std::move(value));
}

void SafeMap::putAll(const SafeMap* other) {
  if (other == nullptr) throw Failure("NullArgument", "The map to merge is absent");
  map_->putAll(*other->map_);
}

Value SafeMap::remove(const Value& key) { return map_->remove(key); }
std::int32_t SafeMap::size() const { return map_->size(); }
Value SafeMap::put(const std::string& key, Value value) {
  return map_->put(Value(key), std::move(value));
}

std::string SafeMap::getStr(const std::string& key) const {
  const Value value = get(Value(key));
  // A missing key and a stored null both give the empty string; containsKey tells them apart.
  return value.isNull() ? std::string() : value.toString();
}

std::vector<HashMap::Entry> SafeMap::entrySet() const { return map_->entrySet(); }
std::vector<Value> SafeMap::keySet() const { return map_->keySet(); }
std::vector<Value> SafeMap::values() const { return map_->values(); }

std::unique_ptr<SafeMap> SafeMap::fromJson(std::optional<std::string_view> text) {
  // Only an absent text stops here; an empty one goes on to the reader.
  if (!text) throw Failure("NullArgument", "No text to read a record from");
  return readJsonObject(*text);
}

std::string SafeMap::toJson() const { return writeJsonObject(*map_); }

}  // namespace ql
