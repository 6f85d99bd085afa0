// Json: the record's JSON text form. The reader takes strict RFC 8259 text whose top-level
// value is an object (or the literal null) and stops at the brace that closes it; the writer
// produces compact text.
//
// Threads: every call has its own reader or writer state; any thread.
#ifndef QL4271_JSON_H_
#define QL4271_JSON_H_

#include <memory>
#include <string>
#include <string_view>

#include "HashMap.h"
#include "Value.h"

namespace ql {

class SafeMap;

// Objects and arrays nest at most this deep; the top-level object is depth 1.
constexpr std::size_t kMaxJsonDepth = 1000;

// Reads a JSON object text into a new record; nullptr when the first token is the literal
// null. Raises a ql::Failure of kind "JsonReadFailure" for any text it cannot read; a grammar
// breach names the line and column where reading stopped. Text after the top-level object
// is not looked at.
std::unique_ptr<SafeMap> readJsonObject(std::string_view text);

// `map` as one compact JSON object. Raises a ql::Failure of kind "JsonWriteFailure" when a
// key is absent.
std::string writeJsonObject(const HashMap& map);

// Appends `value` in its JSON form.
void writeJsonValue(const Value& value, std::string* out);

}  // namespace ql

#endif  // QL4271_JSON_H_
