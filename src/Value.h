// Value: what a SafeMap stores under a key: text (UTF-8, lone surrogates in their generalised
// three-byte form), 32-bit, 64-bit and arbitrary-size integers, doubles, booleans, absent
// (null), nested insertion-ordered maps and lists.
//
// Nested maps and lists are immutable once built and shared between copies, so copying a
// Value is cheap whatever it holds.
//
// Threads: a Value is a plain value type; share it between threads only read-only.
//
// NOTE for implementers: the members below are used outside the record code; keep them.
#ifndef QL4271_VALUE_H_
#define QL4271_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ql {

class ValueMap;

class Value {
 public:
  enum class Kind { kNull, kText, kInt32, kInt64, kBigInteger, kDouble, kBool, kMap, kList };

  Value();                  // absent (null)
  Value(std::string text);  // NOLINT(google-explicit-constructor): text is the common case
  Value(const char* text);  // NOLINT(google-explicit-constructor)

  static Value int32(std::int32_t v);
  static Value int64(std::int64_t v);
  // An integer outside the 64-bit range, kept as its decimal digits: an optional "-" and
  // digits without leading zeros. The caller guarantees that form.
  static Value bigInteger(std::string digits);
  static Value ofDouble(double v);
  static Value boolean(bool v);
  static Value map(ValueMap members);
  static Value list(std::vector<Value> elements);

  Kind kind() const;
  bool isNull() const;
  bool isText() const;
  const std::string& text() const;  // only for kText

  // Accessors for the other kinds; each may be called only for its own kind.
  std::int32_t asInt32() const;
  std::int64_t asInt64() const;
  const std::string& bigIntegerDigits() const;
  double asDouble() const;
  bool asBool() const;
  const ValueMap& asMap() const;
  const std::vector<Value>& asList() const;

  // The value's text form, as toString and getStr show it ("null" for absent): text as is,
  // integers as their digits, doubles in the double text form, maps as "{k=v, k2=v2}" and
  // lists as "[a, b]".
  std::string toString() const;

 private:
  struct BigInteger {
    std::string digits;
  };
  using List = std::vector<Value>;
  // Alternatives in the order of Kind, so that index() is the kind.
  using Data =
      std::variant<std::monostate, std::string, std::int32_t, std::int64_t, BigInteger, double,
                   bool, std::shared_ptr<const ValueMap>, std::shared_ptr<const List>>;

  Data data_;
};

// A nested map: text keys in the order in which they were first put. Putting a key again
// replaces its value and keeps its place. Lookups go through a search tree, so building a
// map of n members costs O(n log n) whatever the keys.
class ValueMap {
 public:
  using Member = std::pair<std::string, Value>;

  // Returns true when the key was new.
  bool put(std::string key, Value value);
  // nullptr when the key is missing.
  const Value* find(std::string_view key) const;
  const std::vector<Member>& members() const { return members_; }
  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }

 private:
  std::vector<Member> members_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// The double text form: "0.0", "100.0", "0.001", "1.0E7", "1.0E-4", "4.9E-324", "Infinity",
// "-Infinity" and "NaN", with the fewest digits that still read back as the same double.
std::string doubleText(double v);

}  // namespace ql

#endif  // QL4271_VALUE_H_
