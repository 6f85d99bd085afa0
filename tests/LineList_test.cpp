#include "LineList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

// Lines of every size class, around the block size and the own-string threshold, must come
// back whole and in order, and stay valid however many lines follow.
TEST(LineListTest, KeepsEveryLineWholeAndInOrder) {
  const std::size_t sizes[] = {0,
                               1,
                               15,
                               16,
                               LineList::kFirstBlockSize - 1,
                               LineList::kFirstBlockSize + 1,
                               LineList::kOwnStringFrom - 1,
                               LineList::kOwnStringFrom,
                               LineList::kBlockSize - 1,
                               LineList::kBlockSize,
                               LineList::kBlockSize + 1,
                               3};
  LineList list;
  std::vector<std::string> model;
  std::string_view early;  // taken before the list grows much further
  for (int round = 0; round < 40; ++round) {
    if (round == 1) early = list[1];
    for (const std::size_t size : sizes) {
      std::string line(size, static_cast<char>('a' + (round + size) % 26));
      if (!line.empty()) line.front() = static_cast<char>('0' + round % 10);
      model.push_back(line);
      list.push_back(std::move(line));
    }
  }
  ASSERT_EQ(list.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(list[i], model[i]) << "line " << i << " of size " << model[i].size();
  }
  EXPECT_EQ(early, model[1]);
  EXPECT_EQ(list.toVector(), model);

  // The joined pieces spell the lines joined by "\n", across blocks and owned strings.
  std::string joined;
  std::size_t pieces = 0;
  list.forEachJoinedPiece([&](std::string_view piece) {
    joined += piece;
    ++pieces;
  });
  std::string expected;
  for (std::size_t i = 0; i < model.size(); ++i) expected += (i > 0 ? "\n" : "") + model[i];
  EXPECT_EQ(joined, expected);
  EXPECT_LT(pieces, model.size());  // runs in one block went out as one piece
}

TEST(LineListTest, JoinsNothingForAnEmptyList) {
  LineList list;
  std::size_t pieces = 0;
  list.forEachJoinedPiece([&](std::string_view) { ++pieces; });
  EXPECT_EQ(pieces, 0u);
  list.push_back(std::string());
  std::string joined = "x";
  list.forEachJoinedPiece([&](std::string_view piece) { joined += piece; });
  EXPECT_EQ(joined, "x");
}

TEST(LineListTest, StartsEmpty) {
  LineList list;
  EXPECT_TRUE(list.empty());
  list.push_back(std::string());
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "");
}

}  // namespace
}  // namespace ql
