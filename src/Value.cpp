/*
 * Holds one value of several kinds in a variant and renders it as text. The factories and
 * constructors choose the alternative, kind() reads it back from the variant's index, and toString
 * switches on it, calling itself for the members of maps and lists. ValueMap keeps its members in
 * a vector for order and a tree of positions for lookup, and put keeps the two in step. doubleText
 * gets digits and a decimal exponent from std::to_chars and lays them out in plain or exponent
 * form.
 */
#include "Value.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <string_view>

namespace ql {
namespace {

// Splits the output of std::to_chars in scientific form ("-d.ddde+XX") into its digits and
// its decimal exponent; the sign has been written by the caller.
void splitScientific(std::string_view s, std::string* digits, int* exponent) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  const std::size_t e = s.find('e');
  digits->assign(1, s[0]);
  // For "4.94e-324" the 'e' is at 4, so two characters, "94", follow the leading 4. "5e+00" has no
  // point and yields the single digit.
  if (s.size() > 1 && s[1] == '.') digits->append(s.substr(2, e - 2));
  std::string_view exp = s.substr(e + 1);
  bool negative = false;
  // std::from_chars takes no leading '+', so the sign is removed by hand; leading zeros as in
  // "-04" do no harm.
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  int magnitude = 0;
  std::from_chars(exp.data(), exp.data() + exp.size(), magnitude);
  *exponent = negative ? -magnitude : magnitude;
}

// A negative precision asks for the shortest digits that read back as the same double; otherwise
// it is the number of digits after the point. The result's error code is not looked at: the
// shortest form needs at most 24 characters, well within the buffer, so a much larger precision
// would need a larger one.
std::string scientificDigits(double v, int precision, int* exponent) {
  char buf[64];
  const auto result =
      precision < 0
          ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  std::string digits;
  splitScientific(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)), &digits,
                  exponent);
  return digits;
}

}  // namespace

Value::Value() = default;
Value::Value(std::string text) : data_(std::move(text)) {}
// The pointer must not be null, since std::string is built from it directly.
Value::Value(const char* text) : data_(std::string(text)) {}

// The factories fill a null Value in place rather than moving a variant into it, which
// also keeps GCC's uninitialised-use analysis quiet under sanitizers.
Value Value::int32(std::int32_t v) {
  Value value;
  // The index given to emplace in each factory must equal the number of its Kind, here kInt32 = 2,
  // because kind() casts the index back.
  value.data_.emplace<2>(v);
  return value;
}
Value Value::int64(std::int64_t v) {
  Value value;
  value.data_.emplace<3>(v);
  return value;
}
Value Value::bigInteger(std::string digits) {
  Value value;
  value.data_.emplace<4>(BigInteger{std::move(digits)});
  return value;
}
Value Value::ofDouble(double v) {
  Value value;
  value.data_.emplace<5>(v);
  return value;
}
Value Value::boolean(bool v) {
  Value value;
  value.data_.emplace<6>(v);
  return value;
}
Value Value::map(ValueMap members) {
  Value value;
  value.data_.emplace<7>(std::make_shared<const ValueMap>(std::move(members)));
  return value;
}
Value Value::list(std::vector<Value> elements) {
  Value value;
  value.data_.emplace<8>(std::make_shared<const List>(std::move(elements)));
  return value;
}

Value::Kind Value::kind() const { return static_cast<Kind>(data_.index()); }
bool Value::isNull() const { return kind() == Kind::kNull; }
bool Value::isText() const { return kind() == Kind::kText; }
// On this and the accessors below, std::get throws std::bad_variant_access when the Value holds
// another kind.
const std::string& Value::text() const { return std::get<1>(data_); }
std::int32_t Value::asInt32() const { return std::get<2>(data_); }
std::int64_t Value::asInt64() const { return std::get<3>(data_); }
const std::string& Value::bigIntegerDigits() const { return std::get<4>(data_).digits; }
double Value::asDouble() const { return std::get<5>(data_); }
bool Value::asBool() const { return std::get<6>(data_); }
// The reference stays good only while some Value still shares this map; the same holds for asList.
const ValueMap& Value::asMap() const { return *std::get<7>(data_); }
const std::vector<Value>& Value::asList() const { return *std::get<8>(data_); }

std::string Value::toString() const {
  switch (kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kText:
      return text();
    case Kind::kInt32:
      return std::to_string(asInt32());
    case Kind::kInt64:
      return std::to_string(asInt64());
    case Kind::kBigInteger:
      return bigIntegerDigits();
    case Kind::kDouble:
      return doubleText(asDouble());
    case Kind::kBool:
      return asBool() ? "true" : "false";
    case Kind::kMap: {
      std::string out = "{";
      const char* separator = "";
      // Keys and texts go out unquoted and unescaped, so a text holding ", " or "=" looks like
      // structure. The output is for showing, not for reading back.
      for (const auto& [key, value] : asMap().members()) {
        out += separator;
        out += key;
        out += '=';
        out += value.toString();
        separator = ", ";
      }
      return out + "}";
    }
    case Kind::kList: {
      std::string out = "[";
      const char* separator = "";
      for (const Value& element : asList()) {
        out += separator;
        out += element.toString();
        separator = ", ";
      }
      return out + "]";
    }
  }
  return "";
}

bool ValueMap::put(std::string key, Value value) {
  const auto found = index_.find(key);
  if (found != index_.end()) {
    members_[found->second].second = std::move(value);
    return false;
  }
  // The order of these two lines matters: size() is the new member's position only before the
  // append, and key must be copied into the index before it is moved away. Positions are stored
  // rather than pointers because the vector may reallocate as it grows.
  index_.emplace(key, members_.size());
  members_.emplace_back(std::move(key), std::move(value));
  return true;
}

// The pointer refers into the vector, so a later put of a new key may invalidate it.
const Value* ValueMap::find(std::string_view key) const {
  const auto found = index_.find(key);
  return found == index_.end() ? nullptr : &members_[found->second].second;
}

std::string doubleText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // The sign is taken from the sign bit because -0.0 compares equal to 0; it comes out as "-0.0".
  std::string out = std::signbit(v) ? "-" : "";
  if (v == 0) return out + "0.0";

  int exponent = 0;
  std::string digits = scientificDigits(v, -1, &exponent);
  if (digits.size() == 1) {
    // One digit always gets a second one after the point. Printing that second digit as 0
    // would misstate values whose shortest form is a single digit only because few doubles
    // lie near them (the smallest subnormal is 4.94e-324, not 5.0e-324), so take the
    // correctly rounded two-digit form and drop its zero if it has one.
    digits = scientificDigits(v, 1, &exponent);
    if (digits.size() == 2 && digits[1] == '0') digits.resize(1);
  }

  // Plain form covers magnitudes from 0.001 up to, but not including, 10 million. 0.00123 has
  // digits "123" and exponent -3, so two zeros follow "0.". For 120 the digits "12" are padded to
  // three places, giving "120.0"; for 12.5 the digits "125" are split after two.
  if (exponent >= -3 && exponent < 7) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len, std::string::npos);
      }
    }
    return out;
  }
  out += digits[0];
  out += '.';
  // A lone digit still gets a fraction, so 1e7 becomes "1.0E7", while 1.25e10 becomes "1.25E10".
  out += digits.size() > 1 ? digits.substr(1) : "0";
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

}  // namespace ql
