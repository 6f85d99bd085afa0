/*
 * Checks that the map hashes, grows and iterates exactly like Java's HashMap, since callers can
 * see the order of the keys. Small helpers fill a map and list its keys; the tests then compare
 * that list, the bucket count and the threshold with recorded or hand-derived values. Keys built
 * to share one hash code drive the change from chains to tree buckets, and a random run against
 * std::map checks puts and removes together. The order of insertion matters throughout, because it
 * decides the order inside a bucket.
 */
#include "HashMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Failure.h"

namespace ql {
namespace {

// Keeps the order in which forEach visits the entries. The null key is listed as "null", so in
// this list it looks the same as a key with that text.
std::vector<std::string> keysOf(const HashMap& map) {
  std::vector<std::string> keys;
  map.forEach([&](const Value& key, const Value&) { keys.push_back(key.toString()); });
  return keys;
}

// Splits at any run of white space, which lets the expected orders be written as one string. An
// empty key cannot be expressed this way.
std::vector<std::string> split(const std::string& words) {
  std::istringstream in(words);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Adds the keys prefix0 to prefix(n-1). Calling it again with the same prefix overwrites those
// keys and adds just the ones beyond the earlier n.
void putSequence(HashMap* map, const std::string& prefix, int n) {
  for (int i = 0; i < n; ++i) map->put(Value(prefix + std::to_string(i)), Value(""));
}

// The six members of the tool's result record, in a fixed order of insertion. They fit a table of
// 16 buckets, whose threshold is 12, so the merges below start from that size.
void putResultKeys(HashMap* map) {
  for (const char* key : {"status", "msg", "sn", "hwver", "fwver", "curravail"}) {
    map->put(Value(key), Value(""));
  }
}

// Hash codes recorded from a JVM's String.hashCode for the same UTF-16 texts.
TEST(HashMapTest, KeyHashMatchesRecordedUtf16Hashes) {
  // The hash is built as h = 31 * h + unit over UTF-16 units, modulo 2^32. "Aa" gives 65 * 31 + 97
  // = 2112 and "BB" gives 66 * 31 + 66 = 2112, the pair that the collision tests build on. A
  // character beyond the BMP counts as two units: D83D and DE00 give 0x1B0D63.
  struct Case {
    const char* utf8;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {"", 0x00000000},
      {"a", 0x00000061},
      {"status", 0xcacdcff2},
      {"curravail", 0x26fd4dfd},
      {"Aa", 0x00000840},
      {"BB", 0x00000840},
      {"\xC3\xA9t\xC3\xA9", 0x0003799e},  // two-byte characters
      {"\xF0\x9F\x98\x80", 0x001b0d63},   // one supplementary character
      {"x\xED\xA0\x80y", 0x001beaf1},     // a lone high surrogate
      {"\xED\xB0\x80", 0x0000dc00},       // a lone low surrogate
      {"\xEF\xBF\xBF\xEF\xBF\xBF\xEF\xBF\xBF", 0x03e0fc1f},
      {"polygenelubricants", 0x80000000},  // wraps to the sign bit
      {"The quick brown fox jumps over the lazy dog", 0xdbacdd53},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HashMap::keyHash(c.utf8), c.hash) << c.utf8;
  }
}

TEST(HashMapTest, InvalidUtf8InKeyHashesWithoutFailing) {
  // Bytes that start no sequence count as U+FFFD each; what matters is that it is defined.
  EXPECT_EQ(HashMap::keyHash("\xFF"), 0xFFFDu);
  // The cut sequence counts as two replacement characters, one for each byte, hence two steps of
  // the hash.
  EXPECT_EQ(HashMap::keyHash("\xE0\x80"), 31u * 0xFFFD + 0xFFFD);
}

// The threshold is three quarters of the bucket count: 12 for 16 buckets and 24 for 32. Reaching
// it is allowed, and the first key beyond it doubles the table.
TEST(HashMapTest, TableIsCreatedOnFirstInsertAndDoublesPastThreshold) {
  HashMap map;
  EXPECT_EQ(map.bucketCount(), 0u);
  EXPECT_EQ(map.threshold(), 0);
  EXPECT_TRUE(keysOf(map).empty());
  putSequence(&map, "k", 1);
  EXPECT_EQ(map.bucketCount(), 16u);
  EXPECT_EQ(map.threshold(), 12);
  // Here k0 is put a second time, so the map holds 12 keys, not 13, and stays at 16 buckets.
  putSequence(&map, "k", 12);
  EXPECT_EQ(map.bucketCount(), 16u);
  map.put(Value("k12"), Value(""));
  EXPECT_EQ(map.bucketCount(), 32u);
  EXPECT_EQ(map.threshold(), 24);
  EXPECT_EQ(map.size(), 13);
}

// Iteration orders recorded from a JVM's HashMap after the same operations.
TEST(HashMapTest, IterationOrderMatchesRecordedOrders) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing. Each
    // one receives an empty map.
    void (*build)(HashMap*);
    const char* order;
  };
  const Case cases[] = {
      {"fifty inserts", [](HashMap* m) { putSequence(m, "key", 50); },
       "key1 key2 key0 key5 key6 key3 key4 key9 key40 key7 key8 key44 key43 key42 key41 key37 "
       "key36 key35 key34 key39 key38 key11 key10 key48 key47 key46 key45 key49 key22 key21 "
       "key20 key15 key14 key13 key12 key19 key18 key17 key16 key33 key32 key31 key30 key26 "
       "key25 key24 key23 key29 key28 key27"},
      {"merge of 13 into the result keys",
       [](HashMap* m) {
         // The 13 keys to merge exceed the threshold of 12, so the table grows to 32 buckets
         // before the first of them goes in.
         putResultKeys(m);
         HashMap other;
         putSequence(&other, "m", 13);
         m->putAll(other);
       },
       "msg curravail m0 m1 hwver m2 m3 fwver m4 m5 m6 m7 m8 m9 m11 m10 m12 sn status"},
      {"merge of 25 into the result keys",
       [](HashMap* m) {
         putResultKeys(m);
         HashMap other;
         putSequence(&other, "r", 25);
         m->putAll(other);
       },
       "msg curravail r2 r3 r4 r5 r6 hwver r7 r8 r9 r10 r12 r11 r14 r13 r16 r15 r18 r17 sn r19 "
       "fwver r21 r20 r23 r22 r24 r0 status r1"},
      {"merge of 60 into the result keys",
       [](HashMap* m) {
         // 60 is above 12, 24 and 48, so the table doubles three times, from 16 to 128 buckets.
         putResultKeys(m);
         HashMap other;
         putSequence(&other, "s", 60);
         m->putAll(other);
       },
       "msg curravail s31 s30 s33 s32 s35 s34 s37 s36 s39 s38 s0 s1 s2 s3 s4 s5 s6 s7 s8 s9 s40 "
       "s42 s41 s44 s43 s46 s45 s48 s47 s49 status hwver s51 s50 s53 s52 s11 s55 s10 s54 s13 "
       "s57 s12 s56 s15 s59 s14 s58 s17 s16 s19 sn s18 fwver s20 s22 s21 s24 s23 s26 s25 s28 "
       "s27 s29"},
      {"merge of 100 into an empty map (pending count)",
       [](HashMap* m) {
         // Without a table yet, the size comes from 100 / 0.75 + 1 = 134.3, rounded up to 256
         // buckets. Growing step by step would end at fewer buckets and give another order.
         HashMap other;
         putSequence(&other, "p", 100);
         m->putAll(other);
       },
       "p50 p52 p51 p54 p53 p56 p55 p58 p57 p59 p61 p60 p63 p62 p65 p64 p67 p66 p69 p68 p70 p72 "
       "p71 p74 p73 p76 p75 p78 p77 p79 p81 p80 p83 p82 p85 p84 p87 p86 p89 p88 p90 p92 p91 p94 "
       "p93 p96 p95 p10 p98 p97 p12 p11 p99 p14 p13 p16 p15 p18 p17 p19 p21 p20 p23 p22 p25 p24 "
       "p27 p26 p29 p28 p0 p1 p2 p3 p4 p5 p6 p7 p8 p9 p30 p32 p31 p34 p33 p36 p35 p38 p37 p39 "
       "p41 p40 p43 p42 p45 p44 p47 p46 p49 p48"},
      {"merge of 12 into an empty map",
       [](HashMap* m) {
         HashMap other;
         putSequence(&other, "q", 12);
         m->putAll(other);
       },
       "q1 q2 q3 q4 q5 q6 q7 q8 q9 q11 q10 q0"},
      {"a chain of 8 split when 64 buckets double",
       [](HashMap* m) {
         // There are 49 keys, 41 starting with f and 8 with c. The last one, f41, passes the
         // threshold of 48 and doubles the table to 128 buckets. In the expected order the c keys
         // still stand in their order of insertion, so splitting a chain must not reverse it.
         const char* keys =
             "f0 f1 f2 f3 f4 c34 f5 f6 f7 f8 f9 c78 f10 f11 f12 f13 f14 c182 f15 f16 f17 f18 f19 "
             "c380 f20 f21 f22 f23 f24 c1508 f25 f26 f27 f28 f29 c1629 f30 f32 f33 f34 f35 c1706 "
             "f36 f37 f38 f39 f40 c1827 f41";
         for (const std::string& key : split(keys)) m->put(Value(key), Value(""));
       },
       "f10 c34 c78 c182 c380 c1508 c1629 c1706 c1827 f12 f11 f14 f13 f0 f16 f1 f15 f2 f18 f3 f17 "
       "f4 f5 f19 f6 f7 f8 f9 f21 f20 f23 f22 f25 f24 f27 f26 f29 f28 f30 f32 f34 f33 f36 f35 f38 "
       "f37 f39 f41 f40"},
      {"removals then inserts",
       [](HashMap* m) {
         // Forty keys bring the table to 64 buckets. Removing every third leaves 26, and the ten
         // new ones make 36, below the threshold of 48, so the insertions cause no further growth.
         putSequence(m, "w", 40);
         for (int i = 0; i < 40; i += 3) m->remove(Value("w" + std::to_string(i)));
         putSequence(m, "z", 10);
       },
       "w31 w11 w10 w32 w13 w35 w34 w1 w37 w2 w14 w17 w4 w16 w38 w5 w19 w7 w8 w20 w22 z0 z1 z2 "
       "w23 z3 w26 z4 w25 z5 w28 z6 z7 z8 w29 z9"},
  };
  for (const Case& c : cases) {
    HashMap map;
    c.build(&map);
    EXPECT_EQ(keysOf(map), split(c.order)) << c.name;
  }
}

TEST(HashMapTest, MergeGrowsTableBeforeInserting) {
  struct Case {
    int existing;  // result keys first when 6, else none
    // The number of keys in the other map, which sets the growth before any of them is inserted. A
    // map without a table derives its first size from this number; one with a table doubles until
    // its threshold is no longer below it.
    int merged;
    std::size_t buckets;
  };
  const Case cases[] = {
      {0, 12, 32},  // 12 / 0.75 + 1 = 17 -> 32 pending
      {0, 11, 16},  // 15.67 -> 16
      {0, 1, 2},    // 2.33 -> 2, then the second slot is never needed
      {6, 13, 32},  // doubles once, although no key is new
      {6, 25, 64},  // 25 > 24 doubles twice
  };
  for (const Case& c : cases) {
    HashMap map;
    if (c.existing == 6) putResultKeys(&map);
    HashMap other;
    putSequence(&other, "n", c.merged);
    map.putAll(other);
    EXPECT_EQ(map.bucketCount(), c.buckets) << c.existing << "+" << c.merged;
  }
  // Keys already present: the table still grows for the other map's size alone.
  HashMap map;
  // Thirteen keys give 32 buckets with a threshold of 24. The other map has 25 keys, 13 of them
  // shared, and 25 is above 24, so the table doubles once.
  putSequence(&map, "n", 13);
  ASSERT_EQ(map.bucketCount(), 32u);
  HashMap same;
  putSequence(&same, "n", 25);
  map.putAll(same);
  EXPECT_EQ(map.bucketCount(), 64u);
}

// The empty text also hashes to 0, so both keys land in bucket 0 and are told apart by comparing
// the keys themselves. Within the bucket they are listed in the order of insertion.
TEST(HashMapTest, NullKeyHashesToZeroAndIsDistinctFromEmptyText) {
  HashMap map;
  map.put(Value(), Value("absent"));
  map.put(Value(""), Value("empty"));
  EXPECT_EQ(map.size(), 2);
  EXPECT_EQ(map.get(Value()).text(), "absent");
  EXPECT_EQ(map.get(Value("")).text(), "empty");
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"null", ""}));
  EXPECT_EQ(map.toString(), "{null=absent, =empty}");
  EXPECT_EQ(map.remove(Value()).text(), "absent");
  EXPECT_FALSE(map.containsKey(Value()));
}

// A put with a number as key throws and leaves the map as it was, while lookups and removals with
// such a key answer as for an absent one. The number 1 must not match the text "1".
TEST(HashMapTest, OtherKeyKindsAreRefusedAndNeverFound) {
  HashMap map;
  map.put(Value("1"), Value("one"));
  EXPECT_THROW(map.put(Value::int32(1), Value("x")), Failure);
  EXPECT_EQ(map.size(), 1);
  EXPECT_FALSE(map.containsKey(Value::int32(1)));
  EXPECT_TRUE(map.get(Value::int32(1)).isNull());
  EXPECT_TRUE(map.remove(Value::int32(1)).isNull());
}

// Keys built from "Aa" and "BB" blocks all share one hash code.
std::vector<std::string> collidingKeys(int blocks) {
  // Each round appends either block to each key, so n blocks give 2^n keys of 2n characters; two
  // blocks give AaAa, AaBB, BBAa and BBBB. Both blocks change the hash in the same way, which
  // keeps it equal for the whole list. The list is in ascending byte order, and 0 blocks give one
  // empty key.
  std::vector<std::string> keys = {""};
  for (int b = 0; b < blocks; ++b) {
    std::vector<std::string> next;
    next.reserve(keys.size() * 2);
    for (const std::string& key : keys) {
      next.push_back(key + "Aa");
      next.push_back(key + "BB");
    }
    keys.swap(next);
  }
  return keys;
}

TEST(HashMapTest, CollidingKeysBecomeTreeBucketOnlyWithSixtyFourBuckets) {
  const std::vector<std::string> keys = collidingKeys(4);  // 16 keys, one hash
  HashMap map;
  // Eight keys fill one chain. The 9th and the 10th each double the table, from 16 to 32 and then
  // to 64 buckets, although the thresholds of 12 and 24 are not reached. At 64 buckets the 11th
  // key turns the chain into a tree.
  for (int i = 0; i < 9; ++i) map.put(Value(keys[static_cast<std::size_t>(i)]), Value(""));
  // The 9th key in a 16-bucket table doubles it instead of making a tree.
  EXPECT_EQ(map.bucketCount(), 32u);
  map.put(Value(keys[9]), Value(""));
  EXPECT_EQ(map.bucketCount(), 64u);
  // The bucket index is the spread hash masked with the bucket count less one. It holds for the
  // rest of the test, because 16 keys stay below the threshold of 48.
  const std::size_t bucket = HashMap::spread(HashMap::keyHash(keys[0])) & 63;
  EXPECT_FALSE(map.isTreeBucket(bucket));
  map.put(Value(keys[10]), Value(""));
  EXPECT_TRUE(map.isTreeBucket(bucket));
  // The tree keeps every key findable and listed once, in ascending byte order (one hash).
  for (std::size_t i = 11; i < keys.size(); ++i) map.put(Value(keys[i]), Value(""));
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(keysOf(map), sorted);
}

TEST(HashMapTest, ManyCollidingKeysAreAllFoundAndIterateOnce) {
  // In a plain chain, inserting 100,000 keys with one hash would take about five billion
  // comparisons, so the test also relies on the tree to finish in reasonable time.
  const std::vector<std::string> keys = collidingKeys(17);  // 131072 keys, one hash
  HashMap source;
  for (std::size_t i = 0; i < 100000; ++i) source.put(Value(keys[i]), Value::int32(int(i)));
  HashMap map;
  map.put(Value("status"), Value("failed"));
  map.putAll(source);
  ASSERT_EQ(map.size(), 100001);
  for (std::size_t i = 0; i < 100000; ++i) {
    ASSERT_EQ(map.get(Value(keys[i])).asInt32(), int(i)) << i;
  }
  // Counts the visits to each key: a key that is skipped lowers the number of entries, and one
  // visited twice has a count of 2.
  std::map<std::string, int> seen;
  map.forEach([&](const Value& key, const Value&) { ++seen[key.text()]; });
  EXPECT_EQ(seen.size(), 100001u);
  for (const auto& [key, count] : seen) ASSERT_EQ(count, 1) << key;
  // Removing through the tree keeps the rest.
  for (std::size_t i = 0; i < 100000; i += 2) map.remove(Value(keys[i]));
  // Half of the 100,000 colliding keys are gone, and the other 50,000 remain beside "status".
  EXPECT_EQ(map.size(), 50001);
  EXPECT_FALSE(map.containsKey(Value(keys[0])));
  EXPECT_TRUE(map.containsKey(Value(keys[1])));
}

// A model check: random puts and removes, some colliding, against std::map, with the bucket
// invariant that iteration is sorted by bucket index.
TEST(HashMapTest, AgreesWithModelUnderRandomPutsAndRemoves) {
  const std::vector<std::string> colliding = collidingKeys(5);
  std::map<std::string, int> model;
  HashMap map;
  // A fixed seed repeats the same steps in each run, so a failure can be reproduced.
  std::uint32_t seed = 12345;
  // The comma first stores the new seed and then yields 16 of its middle bits. The lowest bits of
  // such a generator repeat after a few steps and would make the choices below too regular.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int step = 0; step < 20000; ++step) {
    const std::uint32_t r = next();
    // Odd numbers pick a colliding key and even ones a "k" key. With at most 166 distinct keys
    // over 20,000 steps, overwriting and removing keys that are present happen often.
    const std::string key =
        (r & 1) ? colliding[r % colliding.size()] : "k" + std::to_string(r % 300);
    if (next() % 3 == 0) {
      // The stored values are numbers and never null, so a null result from remove means that the
      // key was absent. That must agree with what the model says.
      const bool had = model.erase(key) > 0;
      EXPECT_EQ(!map.remove(Value(key)).isNull(), had);
    } else {
      model[key] = step;
      map.put(Value(key), Value::int32(step));
    }
  }
  ASSERT_EQ(map.size(), static_cast<std::int32_t>(model.size()));
  std::size_t last_bucket = 0;
  std::size_t listed = 0;
  map.forEach([&](const Value& key, const Value& value) {
    // Recomputes the index from the key and the current bucket count. Several keys may share a
    // bucket, so the index may stay the same from one entry to the next but must not fall.
    const std::size_t bucket =
        HashMap::spread(HashMap::keyHash(key.text())) & (map.bucketCount() - 1);
    EXPECT_GE(bucket, last_bucket);
    last_bucket = bucket;
    // If the map lists a key that the model lacks, at throws and the test fails.
    EXPECT_EQ(value.asInt32(), model.at(key.text()));
    ++listed;
  });
  EXPECT_EQ(listed, model.size());
}

}  // namespace
}  // namespace ql
