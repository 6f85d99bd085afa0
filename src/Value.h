// Value: what a SafeMap stores under a key: text (UTF-8, lone surrogates in their generalised
// three-byte form), 32-bit, 64-bit and arbitrary-size integers, doubles, booleans, absent
// (null), nested insertion-ordered maps and lists.
//
// Threads: a Value is a plain value type; share it between threads only read-only.
//
// NOTE for implementers: the members below are used outside the record code; keep them.
#ifndef QL4271_VALUE_H_
#define QL4271_VALUE_H_

#include <string>

namespace ql {

class Value {
 public:
  enum class Kind { kNull, kText, kInt32, kInt64, kBigInteger, kDouble, kBool, kMap, kList };

  Value();  // absent (null)
  Value(std::string text);  // NOLINT(google-explicit-constructor): text is the common case
  Value(const char* text);  // NOLINT(google-explicit-constructor)

  Kind kind() const;
  bool isNull() const;
  bool isText() const;
  const std::string& text() const;  // only for kText

  // The value's text form, as toString and getStr show it ("null" for absent).
  std::string toString() const;
};

}  // namespace ql

#endif  // QL4271_VALUE_H_
