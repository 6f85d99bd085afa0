/*
 * Checks the map that holds the tool's result record and takes in a server reply, above all the
 * order in which it lists its keys, since that order shows in the printed JSON. The order comes
 * from the buckets of an inner hash map, so it depends on the bucket count and, within a bucket,
 * on which key came first. Many tests start from the record of resultRecord(), change it and
 * compare its keys with kResultOrder. The rest cover the constructors, the keys that are refused
 * and the text forms of values.
 */
#include "SafeMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Failure.h"

namespace ql {
namespace {

// Uses toString() because a key may be null or, in a wrapped map, something other than text.
std::vector<std::string> keysOf(const SafeMap& map) {
  std::vector<std::string> keys;
  for (const Value& key : map.keySet()) keys.push_back(key.toString());
  return keys;
}

// The keys go in as status, msg, sn, hwver, fwver, curravail, unlike kResultOrder, so a map that
// merely kept insertion order would fail the tests.
std::unique_ptr<SafeMap> resultRecord() {
  return std::make_unique<SafeMap>("status", "failed",
                                   std::vector<Value>{"msg", "Unknown failure", "sn", "", "hwver",
                                                      "", "fwver", "", "curravail", ""});
}

// Holds for 16 and 32 buckets and the insertion order of resultRecord(); either of them can change
// it.
const std::vector<std::string> kResultOrder = {"msg",   "curravail", "hwver",
                                               "fwver", "sn",        "status"};

TEST(SafeMapTest, ResultRecordListsKeysInBucketOrder) {
  const auto record = resultRecord();
  EXPECT_EQ(keysOf(*record), kResultOrder);
  EXPECT_EQ(record->toJson(),
            R"({"msg":"Unknown failure","curravail":"","hwver":"","fwver":"","sn":"",)"
            R"("status":"failed"})");
}

TEST(SafeMapTest, OrderOfResultKeysFollowsBucketCount) {
  struct Case {
    int merged;  // new keys merged into the fresh record
    std::size_t buckets;
    std::vector<std::string> order;
  };
  // The record has 6 keys of its own: with 13 more the 19 keys take 32 buckets, with 25 more 31
  // keys take 64, and with 60 more 66 keys take 128. That 31 keys do not stay in 32 buckets shows
  // that the table grows before it is full.
  const Case cases[] = {
      {0, 16, kResultOrder},
      {13, 32, kResultOrder},
      {25, 64, {"msg", "curravail", "hwver", "sn", "fwver", "status"}},
      {60, 128, {"msg", "curravail", "status", "hwver", "sn", "fwver"}},
  };
  for (const Case& c : cases) {
    auto record = resultRecord();
    SafeMap reply;
    for (int i = 0; i < c.merged; ++i) reply.put("x" + std::to_string(i), Value::int32(i));
    record->putAll(&reply);
    EXPECT_EQ(record->innerMap()->bucketCount(), c.buckets) << c.merged;
    std::vector<std::string> six;
    for (const std::string& key : keysOf(*record)) {
      // None of the six record keys starts with x, so this leaves out exactly the merged ones.
      if (key[0] != 'x') six.push_back(key);
    }
    EXPECT_EQ(six, c.order) << c.merged;
  }
}

TEST(SafeMapTest, UpdatesAndMergesOfPresentKeysMoveNothing) {
  auto record = resultRecord();
  record->put("status", "ok");
  record->put("msg", "");
  // hwver changes from text to a number and is printed without quotes; status and msg are not in
  // the reply and keep the values put above.
  SafeMap reply("sn", "0X12345678", {"hwver", Value::int32(3), "fwver", "1.2"});
  record->putAll(&reply);
  EXPECT_EQ(keysOf(*record), kResultOrder);
  EXPECT_EQ(record->toJson(),
            R"({"msg":"","curravail":"","hwver":3,"fwver":"1.2","sn":"0X12345678","status":"ok"})");
}

TEST(SafeMapTest, InsertionOrderDecidesWithinBucket) {
  // curravail goes in before msg here and is listed first, the reverse of kResultOrder, because
  // the two share a bucket. sn goes in before hwver but still comes after it, as their buckets
  // differ.
  SafeMap record("status", "", {"curravail", "", "msg", "", "sn", "", "hwver", "", "fwver", ""});
  EXPECT_EQ(keysOf(record),
            (std::vector<std::string>{"curravail", "msg", "hwver", "fwver", "sn", "status"}));
}

TEST(SafeMapTest, PairsFormKeepsFirstPlaceAndLastValue) {
  SafeMap alone("only", "1", {});
  EXPECT_EQ(alone.size(), 1);
  // The second "a" overwrites the value 1 with 3 without adding an entry, and Value() is kept as a
  // null value.
  SafeMap repeated("a", "1", {"b", "2", "a", "3", Value::int32(7), Value()});
  EXPECT_EQ(repeated.toString(), "{a=3, b=2, 7=null}");
  EXPECT_TRUE(repeated.containsKey("7"));  // a non-text key element goes in by its text form
}

TEST(SafeMapTest, PairsFormFailsForUnpairedOrAbsentKeyElement) {
  try {
    SafeMap odd("a", "1", {"b", "2", "c"});
    FAIL() << "an unpaired element was accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), "IndexOutOfRange");
  }
  // A null key is refused in the pairs form, although put() admits one.
  EXPECT_THROW(SafeMap("a", "1", {Value(), "2"}), Failure);
}

TEST(SafeMapTest, WrappingFormSharesTheGivenMap) {
  std::shared_ptr<HashMap> shared = SafeMap::newHashMap();
  SafeMap options(shared);
  options.put("server", "127.0.0.1");
  // Writes are checked in both directions, so a constructor that copied the map would fail.
  EXPECT_EQ(shared->get(Value("server")).text(), "127.0.0.1");
  shared->put(Value("other"), Value("x"));
  EXPECT_EQ(options.getStr("other"), "x");
  EXPECT_THROW(SafeMap(std::shared_ptr<HashMap>()), Failure);
}

TEST(SafeMapTest, AnyKeyPutRefusesOtherKindsAndLeavesMapUnchanged) {
  auto record = resultRecord();
  const std::string before = record->toJson();
  for (const Value& key :
       {Value::int32(1), Value::ofDouble(1.5), Value::boolean(true), Value::list({Value("k")})}) {
    // put() refuses a number as key, whereas the pairs form turns it into text.
    EXPECT_THROW(record->put(key, Value("v")), Failure) << key.toString();
  }
  EXPECT_EQ(record->toJson(), before);
  // The returned value is the previous one, which is null as the key was new.
  EXPECT_TRUE(record->put(Value(), Value("v")).isNull());  // an absent key is admitted
  EXPECT_EQ(record->get(Value()).text(), "v");
}

TEST(SafeMapTest, PutAllOfAbsentMapFailsBeforeAnythingChanges) {
  auto record = resultRecord();
  EXPECT_THROW(record->putAll(nullptr), Failure);
  EXPECT_EQ(keysOf(*record), kResultOrder);
  // The bucket count shows that the table was not enlarged before the failure either.
  EXPECT_EQ(record->innerMap()->bucketCount(), 16u);
}

TEST(SafeMapTest, PutAllOfItselfChangesNothing) {
  auto record = resultRecord();
  record->putAll(record.get());
  EXPECT_EQ(keysOf(*record), kResultOrder);
  EXPECT_EQ(record->size(), 6);
}

TEST(SafeMapTest, GetStrGivesTextFormOrEmpty) {
  SafeMap map;
  map.put("empty", "");
  map.put("absent", Value());
  map.put("n", Value::int64(1234567890123));
  map.put("d", Value::ofDouble(0.5));
  map.put("b", Value::boolean(false));
  ValueMap nested;
  nested.put("k", Value::list({Value::int32(1), Value("two")}));
  map.put("m", Value::map(nested));
  struct Case {
    const char* key;
    const char* text;
  };
  // A missing key, an empty text and a null value all give "", so getStr() cannot tell them apart.
  const Case cases[] = {{"missing", ""},        {"empty", ""}, {"absent", ""},
                        {"n", "1234567890123"}, {"d", "0.5"},  {"b", "false"},
                        {"m", "{k=[1, two]}"}};
  for (const Case& c : cases) EXPECT_EQ(map.getStr(c.key), c.text) << c.key;
  EXPECT_FALSE(map.containsKey("Empty"));  // case counts
}

TEST(SafeMapTest, ViewsAndRemoveFollowIterationOrder) {
  auto record = resultRecord();
  // The first call returns the removed empty text, the second null, so a caller can tell an empty
  // value from a missing key.
  EXPECT_EQ(record->remove("hwver").text(), "");
  EXPECT_TRUE(record->remove("hwver").isNull());
  const auto entries = record->entrySet();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].first.text(), "msg");
  EXPECT_EQ(entries[0].second.text(), "Unknown failure");
  // With hwver gone five entries remain, and index 4 is status, still the last.
  EXPECT_EQ(record->values()[4].text(), "failed");
  EXPECT_FALSE(record->isEmpty());
  EXPECT_TRUE(SafeMap().isEmpty());
  EXPECT_EQ(SafeMap().toString(), "{}");
  EXPECT_EQ(SafeMap().toJson(), "{}");
}

}  // namespace
}  // namespace ql
