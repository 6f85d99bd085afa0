#include "SafeMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Failure.h"

namespace ql {
namespace {

std::vector<std::string> keysOf(const SafeMap& map) {
  std::vector<std::string> keys;
  for (const Value& key : map.keySet()) keys.push_back(key.toString());
  return keys;
}

std::unique_ptr<SafeMap> resultRecord() {
  return std::make_unique<SafeMap>("status", "failed",
                                   std::vector<Value>{"msg", "Unknown failure", "sn", "", "hwver",
                                                      "", "fwver", "", "curravail", ""});
}

const std::vector<std::string> kResultOrder = {"msg",   "curravail", "hwver",
                                               "fwver", "sn",        "status"};

TEST(SafeMapTest, ResultRecordListsKeysInBucketOrder) {
  const auto record = resultRecord();
  EXPECT_EQ(keysOf(*record), kResultOrder);
  EXPECT_EQ(record->toJson(),
            R"({"msg":"Unknown failure","curravail":"","hwver":"","fwver":"","sn":"",)"
            R"("status":"failed"})");
}

}  // namespace
}  // namespace ql
