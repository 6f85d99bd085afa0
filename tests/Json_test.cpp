/*
 * Pins down which texts SafeMap::fromJson accepts or refuses and how toJson writes the result
 * back. Most texts go through two helpers: roundTrip reads and writes again, letting a failure
 * escape into the test, while readFailure turns a refusal into its message. Tables compare the
 * strings they return with expected text, covering escapes, number forms, error positions and
 * nesting. Other tests look at the kinds of the values read, or build a record by hand to check
 * merging and the writer's own failure. The tests share no state, so their order does not matter.
 */
#include "Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "Failure.h"
#include "SafeMap.h"

namespace ql {
namespace {

std::string roundTrip(const std::string& text) {
  const std::unique_ptr<SafeMap> record = SafeMap::fromJson(text);
  // A null pointer is how a top-level null comes back. The marker cannot be mistaken for a written
  // record, which starts with a brace.
  if (!record) return "<null>";
  return record->toJson();
}

// The message of the failure that reading `text` raises, or "<accepted>".
std::string readFailure(const std::string& text) {
  try {
    SafeMap::fromJson(text);
  } catch (const Failure& f) {
    // A wrong kind is reported but does not stop the helper, so the caller still gets the message
    // to compare.
    EXPECT_EQ(f.kind(), "JsonReadFailure") << text;
    return f.what();
  }
  // Reached whenever nothing is thrown, so a top-level null counts as accepted too.
  return "<accepted>";
}

TEST(JsonTest, AcceptedTextsAreWrittenBackCompactly) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Two rules show up in several rows. Reading stops at the brace that closes the top-level
  // object, so even a broken second object after it is ignored. A repeated name takes the last
  // value but keeps its first place: x, y, x with 1, 2, 3 is written as x 3, y 2.
  const Case cases[] = {
      {"{}", "{}"},
      {" \t\r\n{ } trailing words", "{}"},
      {R"({"a":1} {"b":)", R"({"a":1})"},
      {"{\"a\" : [ 1 , true , false , null , \"x\" ] , \"b\" : { } }",
       R"({"a":[1,true,false,null,"x"],"b":{}})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"o":{"x":1,"y":2,"x":3}})", R"({"o":{"x":3,"y":2}})"},
      {R"({"n":null})", R"({"n":null})"},
      {R"({"l":[[],[[{}]],{"k":[]}]})", R"({"l":[[],[[{}]],{"k":[]}]})"},
      {R"({"":""})", R"({"":""})"},
      // Strings: escapes decoded, then written with only the necessary escapes.
      {R"({"s":"\/"})", R"({"s":"/"})"},
      {R"({"s":"\u00e9\u00E9"})", "{\"s\":\"\xC3\xA9\xC3\xA9\"}"},
      {R"({"s":"\u0001\u001f\u007f"})", "{\"s\":\"\\u0001\\u001F\x7F\"}"},
      {R"({"s":"\b\f\n\r\t\"\\"})", R"({"s":"\b\f\n\r\t\"\\"})"},
      {R"({"s":"\ud83d\ude00"})", "{\"s\":\"\xF0\x9F\x98\x80\"}"},
      {R"({"s":"\ud800"})", "{\"s\":\"\xED\xA0\x80\"}"},  // lone high surrogate kept
      {R"({"s":"\udc00\ud800x"})", "{\"s\":\"\xED\xB0\x80\xED\xA0\x80x\"}"},
      {R"({"s":"\ud800\u0041"})",
       "{\"s\":\"\xED\xA0\x80"
       "A\"}"},  // not a pair
      {"{\"s\":\"\xE2\x82\xAC\"}", "{\"s\":\"\xE2\x82\xAC\"}"},
      // Integers keep their digits; minus zero is the integer 0.
      {R"({"i":-0})", R"({"i":0})"},
      {R"({"i":2147483648})", R"({"i":2147483648})"},
      {R"({"i":-123456789012345678901234567890})", R"({"i":-123456789012345678901234567890})"},
  };
  for (const Case& c : cases) EXPECT_EQ(roundTrip(c.text), c.written) << c.text;
}

TEST(JsonTest, IntegersTakeTheirKindFromDigitCount) {
  struct Case {
    const char* number;
    Value::Kind kind;
  };
  using K = Value::Kind;
  // The rows sit on both sides of each limit. 2147483647 and 2147483648 both have ten digits, yet
  // the first is kInt32 and the second kInt64, so length alone does not settle the kind. Past the
  // 64-bit range the kind is kBigInteger. A fraction or an exponent makes a kDouble even when the
  // value is whole, as in 1e2.
  const Case cases[] = {
      {"0", K::kInt32},
      {"-0", K::kInt32},
      {"123456789", K::kInt32},
      {"2147483647", K::kInt32},
      {"-2147483648", K::kInt32},
      {"2147483648", K::kInt64},
      {"-2147483649", K::kInt64},
      {"9999999999", K::kInt64},
      {"12345678901", K::kInt64},
      {"123456789012345678", K::kInt64},
      {"9223372036854775807", K::kInt64},
      {"-9223372036854775808", K::kInt64},
      {"9223372036854775808", K::kBigInteger},
      {"-9223372036854775809", K::kBigInteger},
      {"18446744073709551616", K::kBigInteger},
      {"1.0", K::kDouble},
      {"1e2", K::kDouble},
      {"-0.0", K::kDouble},
  };
  for (const Case& c : cases) {
    const auto record = SafeMap::fromJson(std::string("{\"v\":") + c.number + "}");
    const Value v = record->get("v");
    EXPECT_EQ(v.kind(), c.kind) << c.number;
    // The integer -0 loses its sign when read, so it is the one integer row whose text differs
    // from its input.
    const std::string digits = std::string(c.number) == "-0" ? "0" : c.number;
    // Doubles are left out because their text is normalized: 1e2 would come back as 100.0.
    if (c.kind != K::kDouble) {
      EXPECT_EQ(v.toString(), digits);
    }
  }
}

TEST(JsonTest, DoublesReadNearestAndWriteShortestForm) {
  struct Case {
    const char* number;
    const char* written;
  };
  // Plain notation covers magnitudes from 0.001 up to but not including 10000000; outside it the
  // form is d.dddE±n, with no plus sign, and at least one digit follows the point. So 0.000999
  // becomes 9.99E-4 and 1e7 becomes 1.0E7. Overflow is written as a quoted string, since JSON has
  // no number for infinity. At the low end, 2e-324 is less than half the smallest positive double
  // and becomes 0.0, while 3e-324 is more than half and rounds up to it.
  const Case cases[] = {
      {"1e2", "100.0"},
      {"1E2", "100.0"},
      {"100.0", "100.0"},
      {"0.0", "0.0"},
      {"-0.0", "-0.0"},
      {"0e-5", "0.0"},
      {"0.5", "0.5"},
      {"0.001", "0.001"},
      {"0.000999", "9.99E-4"},
      {"1e-4", "1.0E-4"},
      {"1e7", "1.0E7"},
      {"9999999.0", "9999999.0"},
      {"12345678.9", "1.23456789E7"},
      {"1.5e300", "1.5E300"},
      {"-2.5E-10", "-2.5E-10"},
      {"0.1", "0.1"},
      {"3.14e1", "31.4"},
      {"123456.789", "123456.789"},
      {"1e22", "1.0E22"},
      {"1e23", "1.0E23"},
      {"2e-3", "0.002"},
      {"1.7976931348623157e308", "1.7976931348623157E308"},
      {"4.9e-324", "4.9E-324"},  // shortest is one digit; the second digit comes from the value
      {"5e-324", "4.9E-324"},
      {"2.2250738585072014E-308", "2.2250738585072014E-308"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1e400", "\"Infinity\""},
      {"-1e400", "\"-Infinity\""},
      {"1.8e308", "\"Infinity\""},
      {"123e999999999999999999", "\"Infinity\""},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0.0000000001e-400", "0.0"},
      {"2e-324", "0.0"},
      {"3e-324", "4.9E-324"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundTrip(std::string("{\"v\":") + c.number + "}"),
              std::string("{\"v\":") + c.written + "}")
        << c.number;
  }
}

TEST(JsonTest, DoubleTextFormCoversSpecialValues) {
  // The bare word has no quotes here; they appear only in the written JSON.
  EXPECT_EQ(doubleText(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(doubleText(-std::numeric_limits<double>::infinity()), "-Infinity");
  // NaN is tested directly because the reader refuses the word NaN, so no JSON number can produce
  // it.
  EXPECT_EQ(doubleText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(doubleText(std::numeric_limits<double>::max()), "1.7976931348623157E308");
  EXPECT_EQ(doubleText(std::numeric_limits<double>::denorm_min()), "4.9E-324");
  EXPECT_EQ(doubleText(-100.0), "-100.0");
  EXPECT_EQ(doubleText(1e-3), "0.001");
  // Just below 0.001, this value must keep the exponent form and not be rounded up to the plain
  // 0.001.
  EXPECT_EQ(doubleText(9.999999999999998e-4), "9.999999999999998E-4");
}

TEST(JsonTest, TopLevelNullGivesNoRecord) {
  // Only the word itself is read, so what follows may be anything that cannot continue a word,
  // even a stray bracket.
  for (const char* text : {"null", " \n null", "null ", "null]", "null,{", "null {}"}) {
    EXPECT_EQ(roundTrip(text), "<null>") << text;
  }
  // A letter, digit, underscore, dollar sign or non-ASCII letter straight after null makes it a
  // different word, which is refused. Case matters as well.
  for (const char* text :
       {"nullx", "null1", "null_", "null$", "null\xC3\xA9", "nul", "Null", "NULL"}) {
    EXPECT_NE(readFailure(text), "<accepted>") << text;
  }
}

TEST(JsonTest, TextWithoutContentFailsWithFixedDescription) {
  for (const char* text : {"", " ", " \r\n\t "}) {
    // The whole message is compared, so this failure carries no line or column.
    EXPECT_EQ(readFailure(text), "No content to map due to end-of-input") << '"' << text << '"';
  }
  // An absent text fails like an empty one instead of giving a null record.
  EXPECT_THROW(SafeMap::fromJson(std::nullopt), Failure);
}

TEST(JsonTest, RejectedTextsFailWithPosition) {
  struct Case {
    const char* text;
    const char* position;  // expected ending of the description
  };
  // Columns start at 1 and name the offending character. In {"a":1.} the brace in column 8 stands
  // where a digit is needed. A bad literal is reported at its first letter, so truex gives column
  // 6, and a text that ends too early is reported one past its last character. CR LF counts as one
  // line break, and a two-byte letter counts as one column.
  const Case cases[] = {
      // Top-level values other than an object.
      {R"("s")", "line 1, column 1"},
      {"1", "line 1, column 1"},
      {"-1", "line 1, column 1"},
      {"true", "line 1, column 1"},
      {"false", "line 1, column 1"},
      {"[{}]", "line 1, column 1"},
      {"]", "line 1, column 1"},
      {"}", "line 1, column 1"},
      // Comments.
      {"/* c */{}", "line 1, column 1"},
      {"# c\n{}", "line 1, column 1"},
      {"{/* c */}", "line 1, column 2"},
      {R"({"a":1 // c
})",
       "line 1, column 8"},
      {R"({"a":#1})", "line 1, column 6"},
      // Quotes, names, colons and commas.
      {"{'a':1}", "line 1, column 2"},
      {R"({"a":'b'})", "line 1, column 6"},
      {"{a:1}", "line 1, column 2"},
      {R"({"a" 1})", "line 1, column 6"},
      {R"({"a":1 "b":2})", "line 1, column 8"},
      {R"({"a":1,})", "line 1, column 8"},
      {R"({"a":[1,]})", "line 1, column 9"},
      {R"({"a":[1,,2]})", "line 1, column 9"},
      {R"({"a":1,,"b":2})", "line 1, column 8"},
      {R"({,})", "line 1, column 2"},
      {R"({"a":[,]})", "line 1, column 7"},
      // Numbers.
      {R"({"a":01})", "line 1, column 7"},
      {R"({"a":-01})", "line 1, column 8"},
      {R"({"a":+1})", "line 1, column 6"},
      {R"({"a":.5})", "line 1, column 6"},
      {R"({"a":1.})", "line 1, column 8"},
      {R"({"a":-.5})", "line 1, column 7"},
      {R"({"a":1e})", "line 1, column 8"},
      {R"({"a":1e+})", "line 1, column 9"},
      {R"({"a":1E-})", "line 1, column 9"},
      {R"({"a":NaN})", "line 1, column 6"},
      {R"({"a":-NaN})", "line 1, column 7"},
      {R"({"a":Infinity})", "line 1, column 6"},
      {R"({"a":-Infinity})", "line 1, column 7"},
      {R"({"a":+Infinity})", "line 1, column 6"},
      {R"({"a":0x1F})", "line 1, column 7"},
      {R"({"a":1.5.2})", "line 1, column 9"},
      // Strings.
      {"{\"a\":\"x\x01y\"}", "line 1, column 8"},
      {"{\"a\":\"\t\"}", "line 1, column 7"},
      {"{\"a\":\"line\nbreak\"}", "line 1, column 11"},
      {R"({"a":"\x"})", "line 1, column 8"},
      {R"({"a":"\a"})", "line 1, column 8"},
      {R"({"a":"\U0041"})", "line 1, column 8"},
      {R"({"a":"\u12"})", "line 1, column 11"},
      {R"({"a":"\u12G4"})", "line 1, column 11"},
      {R"({"a":"\ud800\u"})", "line 1, column 15"},
      {"{\"a\":\"\\\x01\"}", "line 1, column 8"},
      // Between tokens.
      {"{\x01}", "line 1, column 2"},
      {"{\"a\":1\x0b}", "line 1, column 7"},
      {"{\"a\":1\x0c}", "line 1, column 7"},
      {"\xEF\xBB\xBF{}", "line 1, column 1"},
      // Literals.
      {R"({"a":True})", "line 1, column 6"},
      {R"({"a":nul})", "line 1, column 6"},
      {R"({"a":truex})", "line 1, column 6"},
      {R"({"a":false1})", "line 1, column 6"},
      {R"({"a":null_})", "line 1, column 6"},
      {R"({"a":true$})", "line 1, column 6"},
      // Unfinished texts.
      {"{", "line 1, column 2"},
      {R"({"a")", "line 1, column 5"},
      {R"({"a":)", "line 1, column 6"},
      {R"({"a":[1,2)", "line 1, column 10"},
      {R"({"a":"abc)", "line 1, column 10"},
      {R"({"a":{"b":1})", "line 1, column 13"},
      {R"({"a":"\)", "line 1, column 8"},
      {R"({"a":"\u00)", "line 1, column 11"},
      // Lines and columns count line breaks and characters.
      {"{\n  \"a\": tru }", "line 2, column 8"},
      {"{\r\n\"a\":1,\r\n\r\n}", "line 4, column 1"},
      {"{\"\xC3\xA9\xC3\xA9\":x}", "line 1, column 7"},
  };
  for (const Case& c : cases) {
    const std::string message = readFailure(c.text);
    const std::string want = c.position;
    // Must come before the subtraction below. A text that was wrongly accepted gives the
    // 10-character "<accepted>", shorter than any position, and the unsigned difference would wrap
    // and make substr throw.
    ASSERT_GE(message.size(), want.size()) << c.text;
    EXPECT_EQ(message.substr(message.size() - want.size()), want) << c.text << " -> " << message;
  }
}

TEST(JsonTest, NulInsideTextIsAnUnexpectedCharacter) {
  // The explicit lengths are needed because a string built from a bare literal would end at the
  // first NUL. They count the characters without the literal's own terminator, so they must change
  // with the text.
  EXPECT_NE(readFailure(std::string("{\"a\":\0}", 7)), "<accepted>");
  EXPECT_NE(readFailure(std::string("{\"a\":\"\0\"}", 9)), "<accepted>");
  // Unlike the raw byte above, an escaped NUL is allowed in a string, and it is written back
  // escaped.
  EXPECT_EQ(roundTrip(std::string("{\"a\":\"\\u0000\"}", 14)), "{\"a\":\"\\u0000\"}");
  // The object closes at the seventh character, so the NUL after it is never looked at.
  EXPECT_EQ(roundTrip(std::string("{\"a\":1}\0garbage", 15)), "{\"a\":1}");
}

TEST(JsonTest, NestingLimitCountsTopLevelObjectAsDepthOne) {
  // Needs a depth of at least 2: with 1 the member has no value, and with 0 the unsigned
  // subtraction wraps.
  auto nested = [](std::size_t depth) {
    // The top-level object, then depth - 1 arrays.
    return "{\"v\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // The main check is that no Failure escapes at exactly the limit.
  EXPECT_NE(roundTrip(nested(kMaxJsonDepth)), "<null>");
  const std::string deep = readFailure(nested(kMaxJsonDepth + 1));
  // The limit is spelled out as 1000 here, while the inputs follow kMaxJsonDepth, so the two have
  // to agree.
  EXPECT_NE(deep.find("Nesting deeper than 1000"), std::string::npos) << deep;
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_NE(readFailure("{\"v\":" + std::string(1000000, '[')), "<accepted>");
  // Objects are nested separately from arrays, so that the limit is shown to hold for both.
  std::string objects = "{";
  for (int i = 0; i < 200000; ++i) objects += "\"k\":{";
  EXPECT_NE(readFailure(objects), "<accepted>");
}

TEST(JsonTest, ReplyNumberReplacesTextAndShowsUnquoted) {
  SafeMap record("status", "failed", {"msg", "", "curravail", ""});
  const auto reply = SafeMap::fromJson(R"({"curravail": 12, "extra": {"deep": [1.5]}})");
  // The reply keeps ownership of its record; putAll only gets a plain pointer.
  record.putAll(reply.get());
  // The order of the members is part of the expected text. The number 12 replaces the empty string
  // without quotes, and msg and status, which the reply lacks, stay as they were.
  EXPECT_EQ(record.toJson(),
            R"({"msg":"","curravail":12,"extra":{"deep":[1.5]},"status":"failed"})");
}

TEST(JsonTest, WriterRefusesAbsentKey) {
  SafeMap record;
  record.put("a", "1");
  // A default Value as key is accepted by put; the refusal comes only when the record is written.
  record.put(Value(), "2");
  try {
    record.toJson();
    FAIL() << "an absent key was written";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), "JsonWriteFailure");
  }
}

TEST(JsonTest, ManyMembersInNestedObjectStayInFirstPlace) {
  std::string text = "{\"o\":{";
  for (int i = 0; i < 100000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats the first name after all the others. It closes the list without a comma, which the
  // loop leaves after each member.
  text += "\"k0\":-1}}";
  const auto record = SafeMap::fromJson(text);
  const ValueMap& o = record->get("o").asMap();
  ASSERT_EQ(o.size(), 100000u);
  // The repeated k0 takes the new value -1 in its old first place, so the size stays 100000 and
  // k99999 is still last.
  EXPECT_EQ(o.members()[0].first, "k0");
  EXPECT_EQ(o.members()[0].second.asInt32(), -1);
  EXPECT_EQ(o.members()[99999].first, "k99999");
}

}  // namespace
}  // namespace ql
