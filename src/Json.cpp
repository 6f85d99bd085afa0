/*
 * Reads a JSON object into a SafeMap and writes values back as JSON text. The reader makes one
 * pass with a single position that its methods share: each read method starts at the character it
 * is to take and leaves the position just past what it took. readDocument drives it, keeping open
 * containers on its own stack, taking scalars from readScalar and handing finished values to
 * deliver. An error ends the read with a Failure, so no partial record comes out. The writer goes
 * the other way by recursion, appending to one string.
 */
#include "Json.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "Failure.h"
#include "SafeMap.h"
#include "TextCodec.h"

namespace ql {
namespace {

constexpr const char* kReadFailure = "JsonReadFailure";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that would continue a word, so that "truex" or "null_" is one bad token. Any
// non-ASCII character counts, which covers the non-ASCII letters without a Unicode table.
bool continuesName(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One container being read. Objects and arrays are kept on an explicit stack rather than the
// call stack, so no input can exhaust the stack whatever the nesting limit.
struct Frame {
  bool object;
  // Filled only for an object, as elements is only for an array. The outermost frame uses neither:
  // deliver puts its members straight into the record, and only its key serves.
  ValueMap members;
  std::vector<Value> elements;
  std::string key;  // the member whose value is being read
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::unique_ptr<SafeMap> readDocument();

 private:
  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void failUnexpected(const char* expected) const;
  bool atEnd() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  void skipWhitespace();
  void expect(char c, const char* expected);
  void readLiteral(std::string_view word);
  std::string readString();
  void readEscape(std::string* out);
  unsigned readHex4();
  Value readNumber();
  Value readScalar();
  Value closeFrame(std::vector<Frame>* stack);
  void deliver(Frame* frame, SafeMap* record, bool top_level, Value value);

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

void Reader::fail(const std::string& what) const {
  // Columns count characters, not bytes, from 1.
  std::size_t column = 1;
  const std::size_t end = pos_ < s_.size() ? pos_ : s_.size();
  for (std::size_t i = line_start_; i < end; ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 move
    // the column on by one.
    if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++column;
  }
  throw Failure(kReadFailure,
                what + " at line " + std::to_string(line_) + ", column " + std::to_string(column));
}

void Reader::failUnexpected(const char* expected) const {
  if (atEnd()) fail(std::string("Unexpected end-of-input: expected ") + expected);
  const auto c = static_cast<unsigned char>(peek());
  std::string shown;
  if (c >= 0x20 && c < 0x7F) {
    shown = std::string("'") + static_cast<char>(c) + "' (code " + std::to_string(c) + ")";
  } else {
    shown = "code " + std::to_string(c);
  }
  fail("Unexpected character " + shown + ": expected " + expected);
}

void Reader::skipWhitespace() {
  while (!atEnd()) {
    const char c = peek();
    if (c == ' ' || c == '\t') {
      ++pos_;
    } else if (c == '\n' || c == '\r') {
      ++pos_;
      // CR LF is one line end, so its LF is taken along here; otherwise the line number would go
      // up twice.
      if (c == '\r' && !atEnd() && peek() == '\n') ++pos_;
      ++line_;
      line_start_ = pos_;
    } else {
      return;
    }
  }
}

void Reader::expect(char c, const char* expected) {
  skipWhitespace();
  if (atEnd() || peek() != c) failUnexpected(expected);
  ++pos_;
}

void Reader::readLiteral(std::string_view word) {
  const std::size_t start = pos_;
  for (char c : word) {
    if (atEnd() || peek() != c) {
      // Going back to the start makes the message point at the whole word and not at its first
      // wrong letter.
      pos_ = start;
      failUnexpected("a value (true, false, null, a number, a string, an object or an array)");
    }
    ++pos_;
  }
  if (!atEnd() && continuesName(peek())) {
    pos_ = start;
    fail("Unrecognized token starting '" + std::string(word) + "'");
  }
}

unsigned Reader::readHex4() {
  unsigned unit = 0;
  for (int i = 0; i < 4; ++i) {
    // The end of the text counts as a bad digit, which keeps peek from reading past it. The digits
    // 00e9 build up as 0, 0, 14 and 14 * 16 + 9 = 233.
    const int digit = atEnd() ? -1 : hexDigit(peek());
    if (digit < 0) failUnexpected("a hexadecimal digit of a \\u escape");
    unit = unit * 16 + static_cast<unsigned>(digit);
    ++pos_;
  }
  return unit;
}

void Reader::readEscape(std::string* out) {
  ++pos_;  // the backslash
  if (atEnd()) failUnexpected("an escape character");
  const char c = peek();
  const char* simple = nullptr;
  switch (c) {
    case '"':
      simple = "\"";
      break;
    case '\\':
      simple = "\\";
      break;
    case '/':
      simple = "/";
      break;
    case 'b':
      simple = "\b";
      break;
    case 'f':
      simple = "\f";
      break;
    case 'n':
      simple = "\n";
      break;
    case 'r':
      simple = "\r";
      break;
    case 't':
      simple = "\t";
      break;
    case 'u':
      break;
    default:
      fail("Unrecognized escape character " + std::to_string(static_cast<unsigned char>(c)));
  }
  ++pos_;
  if (simple != nullptr) {
    out->append(simple);
    return;
  }
  char32_t cp = readHex4();
  // A high surrogate followed by an escaped low one is one character; a surrogate that
  // stands alone is kept as itself, in its three-byte form.
  if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
    const std::size_t save = pos_;
    pos_ += 2;
    const char32_t low = readHex4();
    if (low >= 0xDC00 && low <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else {
      // The second escape is no low surrogate, so it is left for readString to meet on its own:
      // D83D followed by 0041 yields the lone surrogate and then 'A'.
      pos_ = save;
    }
  }
  appendUtf8(cp, out);
}

std::string Reader::readString() {
  ++pos_;  // the opening quotation mark
  std::string out;
  for (;;) {
    const std::size_t run = pos_;
    while (!atEnd()) {
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    // Plain text is copied in whole runs, bytes from 0x80 up as they are. A run may be empty, as
    // between two escapes.
    out.append(s_.substr(run, pos_ - run));
    if (atEnd()) fail("Unexpected end-of-input in a string");
    const char c = peek();
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      readEscape(&out);
    } else {
      fail("Illegal unescaped character (code " + std::to_string(static_cast<unsigned char>(c)) +
           ") in a string");
    }
  }
}

// Scans the token by the JSON grammar first and converts it after, so from_chars sees only forms
// that JSON allows. The caller has made sure that a '-' or a digit comes next. A fraction or an
// exponent makes a double, even in 1.0 or 1e2; so -0 becomes the integer 0, while -0.0 keeps its
// sign.
Value Reader::readNumber() {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  const std::size_t int_start = pos_;
  if (atEnd() || !isDigit(peek())) failUnexpected("a digit");
  if (peek() == '0') {
    ++pos_;
    if (!atEnd() && isDigit(peek())) fail("Leading zeros are not allowed in a number");
  } else {
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  const std::size_t int_digits = pos_ - int_start;
  bool is_integer = true;
  if (!atEnd() && peek() == '.') {
    is_integer = false;
    ++pos_;
    if (atEnd() || !isDigit(peek())) failUnexpected("a digit after the decimal point");
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  std::size_t exp_start = 0;
  if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
    is_integer = false;
    ++pos_;
    if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
    exp_start = pos_;
    if (atEnd() || !isDigit(peek())) failUnexpected("a digit of the exponent");
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  const std::string_view token = s_.substr(start, pos_ - start);
  const char* first = token.data();
  const char* last = token.data() + token.size();

  if (is_integer) {
    // Nine digits reach at most 999999999, below the int32 limit of 2147483647, so the result
    // needs no check.
    if (int_digits <= 9) {
      std::int32_t v = 0;
      std::from_chars(first, last, v);
      return Value::int32(v);
    }
    std::int64_t v = 0;
    if (std::from_chars(first, last, v).ec == std::errc()) {
      // Ten digits can fall on either side: 2147483647 is an int32 and 2147483648 an int64. With
      // leading zeros refused, eleven or more are always too big for int32.
      if (int_digits == 10 && v >= INT32_MIN && v <= INT32_MAX) {
        return Value::int32(static_cast<std::int32_t>(v));
      }
      return Value::int64(v);
    }
    // Past the int64 range, as with 9223372036854775808, the digits are kept as text so that none
    // is lost.
    return Value::bigInteger(std::string(token));
  }

  double v = 0;
  const auto result = std::from_chars(first, last, v);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: tell which from the decimal exponent of the
    // leading significant digit. A mantissa of only zeros never gets here.
    std::int64_t exponent = 0;
    if (exp_start != 0) {
      const bool exp_negative = s_[exp_start - 1] == '-';
      for (std::size_t i = exp_start; i < pos_; ++i) {
        // The cap keeps the sum below 10^10, so an exponent with any number of digits cannot
        // overflow the int64.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (s_[i] - '0');
      }
      if (exp_negative) exponent = -exponent;
    }
    std::int64_t lead = 0;  // decimal exponent of the first significant digit, less one
    if (s_[int_start] != '0') {
      // The number is seen as 0.d... times ten to the power lead: 123 gives 3, and 0.001 gives -2
      // in the branch below.
      lead = static_cast<std::int64_t>(int_digits);
    } else {
      std::size_t i = int_start + 2;  // past "0."
      while (i < s_.size() && s_[i] == '0') ++i;
      lead = -static_cast<std::int64_t>(i - (int_start + 2));
    }
    // 1e400 gives 400 + 1 = 401 and becomes infinity; 0.001e-400 gives -400 - 2 = -402 and becomes
    // zero. Values out of a double's range lie hundreds of powers of ten away from 1, so the sign
    // of the sum is enough.
    const bool overflow = exponent + lead > 0;
    if (overflow) {
      v = std::numeric_limits<double>::infinity();
    } else {
      v = 0.0;
    }
    if (negative) v = -v;
  }
  return Value::ofDouble(v);
}

// Objects and arrays are not handled here: readDocument catches '{' and '[' first, so that nesting
// never recurses.
Value Reader::readScalar() {
  if (atEnd()) failUnexpected("a value");
  switch (peek()) {
    case '"':
      return Value(readString());
    case 't':
      readLiteral("true");
      return Value::boolean(true);
    case 'f':
      readLiteral("false");
      return Value::boolean(false);
    case 'n':
      readLiteral("null");
      return Value();
    default:
      if (peek() == '-' || isDigit(peek())) return readNumber();
      failUnexpected("a value (true, false, null, a number, a string, an object or an array)");
  }
}

// The frame is the container that the value belongs to. Its key is moved out, as readDocument
// reads a new one before the next member's value.
void Reader::deliver(Frame* frame, SafeMap* record, bool top_level, Value value) {
  if (top_level) {
    record->put(Value(std::move(frame->key)), std::move(value));
  } else if (frame->object) {
    frame->members.put(std::move(frame->key), std::move(value));
  } else {
    frame->elements.push_back(std::move(value));
  }
}

Value Reader::closeFrame(std::vector<Frame>* stack) {
  Frame& frame = stack->back();
  // The contents are moved out before pop_back destroys the frame that the reference names.
  Value value =
      frame.object ? Value::map(std::move(frame.members)) : Value::list(std::move(frame.elements));
  stack->pop_back();
  return value;
}

std::unique_ptr<SafeMap> Reader::readDocument() {
  skipWhitespace();
  if (atEnd()) throw Failure(kReadFailure, "No content to map due to end-of-input");
  if (peek() == 'n') {
    readLiteral("null");
    return nullptr;
  }
  if (peek() != '{') {
    const char c = peek();
    if (c == '"' || c == '[' || c == '-' || c == 't' || c == 'f' || isDigit(c)) {
      fail("The top-level value must be an object");
    }
    failUnexpected("an object");
  }
  ++pos_;
  auto record = std::make_unique<SafeMap>();
  std::vector<Frame> stack;
  stack.push_back(Frame{true, {}, {}, {}});
  bool just_opened = true;
  for (;;) {
    skipWhitespace();
    const char close = stack.back().object ? '}' : ']';
    // A closing mark is accepted here only straight after the opening one, which lets {} and []
    // through. After a comma just_opened is false, so [1,] fails in readScalar and {"a":1,} fails
    // for want of a member name.
    bool closed = just_opened && !atEnd() && peek() == close;
    if (closed) {
      ++pos_;
    } else {
      if (stack.back().object) {
        if (atEnd() || peek() != '"') failUnexpected("a member name in double quotes");
        stack.back().key = readString();
        expect(':', "':' after a member name");
        skipWhitespace();
      }
      if (!atEnd() && (peek() == '{' || peek() == '[')) {
        // The outermost object is already on the stack and counts as level one, so at most
        // kMaxJsonDepth containers are open at once.
        if (stack.size() >= kMaxJsonDepth) {
          fail("Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        stack.push_back(Frame{peek() == '{', {}, {}, {}});
        ++pos_;
        just_opened = true;
        continue;
      }
      deliver(&stack.back(), record.get(), stack.size() == 1, readScalar());
    }
    // After a value or a closed container: a comma goes on, a closing mark ends the frame.
    for (;;) {
      // In {"a":[1]} the 1 is delivered with closed false; ']' sets it, so the next pass pops the
      // list and delivers it under "a"; '}' then sets it again, and with one frame left the record
      // is returned.
      if (closed) {
        if (stack.size() == 1) return record;  // the rest of the text is not read
        Value value = closeFrame(&stack);
        deliver(&stack.back(), record.get(), stack.size() == 1, std::move(value));
      }
      skipWhitespace();
      const bool object = stack.back().object;
      if (!atEnd() && peek() == ',') {
        ++pos_;
        just_opened = false;
        break;
      }
      if (!atEnd() && peek() == (object ? '}' : ']')) {
        ++pos_;
        closed = true;
        continue;
      }
      failUnexpected(object ? "',' or '}' in an object" : "',' or ']' in an array");
    }
  }
}

void writeString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\r':
        out->append("\\r");
        break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

}  // namespace

std::unique_ptr<SafeMap> readJsonObject(std::string_view text) {
  return Reader(text).readDocument();
}

void writeJsonValue(const Value& value, std::string* out) {
  switch (value.kind()) {
    case Value::Kind::kText:
      writeString(value.text(), out);
      return;
    case Value::Kind::kDouble: {
      const double v = value.asDouble();
      const std::string text = doubleText(v);
      // JSON has no infinities; they travel as strings (NaN never comes from the reader).
      if (text.back() == 'y' || text == "NaN") {
        // The last letter stands for both Infinity and -Infinity, as no finite number's text ends
        // in 'y'.
        writeString(text, out);
      } else {
        out->append(text);
      }
      return;
    }
    case Value::Kind::kMap: {
      out->push_back('{');
      const char* separator = "";
      for (const auto& [key, member] : value.asMap().members()) {
        out->append(separator);
        writeString(key, out);
        out->push_back(':');
        writeJsonValue(member, out);
        separator = ",";
      }
      out->push_back('}');
      return;
    }
    case Value::Kind::kList: {
      out->push_back('[');
      const char* separator = "";
      for (const Value& element : value.asList()) {
        out->append(separator);
        writeJsonValue(element, out);
        separator = ",";
      }
      out->push_back(']');
      return;
    }
    default:
      out->append(value.toString());  // null, booleans and integers: their text form
      return;
  }
}

std::string writeJsonObject(const HashMap& map) {
  std::string out = "{";
  const char* separator = "";
  map.forEach([&](const Value& key, const Value& value) {
    // The keys of this map are Values and need not be text, but a JSON name must be. The output
    // string is local, so the failure drops what was written so far.
    if (!key.isText()) throw Failure("JsonWriteFailure", "A record key is absent");
    out.append(separator);
    writeString(key.text(), &out);
    out.push_back(':');
    writeJsonValue(value, &out);
    separator = ",";
  });
  out.push_back('}');
  return out;
}

}  // namespace ql
