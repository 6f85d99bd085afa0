/*
 * Stores text lines by length: long ones become owned strings, short ones are copied into the last
 * block, and both kinds leave an entry in one ordered list, so reading by index does not depend on
 * where a line is kept.
 */
#include "LineList.h"

#include <cstring>
#include <utility>

namespace ql {

void LineList::push_back(std::string&& line) {
  if (line.size() >= kOwnStringFrom) {
    own_strings_.push_back(std::move(line));
    entries_.push_back(Entry{own_strings_.back().data(), own_strings_.back().size()});
    // The next short line must not count as joined, even when it lands right behind the last short
    // one in the block, because this long line comes between them.
    last_in_block_ = nullptr;
    return;
  }
  push_back(std::string_view(line));
}

void LineList::push_back(std::string_view line) {
  if (line.size() >= kOwnStringFrom) {
    push_back(std::string(line));
    return;
  }
  // Each line in a block is followed by "\n", for forEachJoinedPiece.
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < line.size() + 1) {
    // A first line of 5000 bytes doubles 4096 once, to 8192.
    std::size_t capacity = blocks_.empty() ? kFirstBlockSize : 2 * blocks_.back().capacity;
    if (capacity > kBlockSize) capacity = kBlockSize;
    while (capacity < line.size() + 1) capacity *= 2;
    // Not zeroed: a page of the block is touched only when a line lands on it.
    blocks_.push_back(Block{std::unique_ptr<char[]>(new char[capacity]), capacity, 0});
    last_in_block_ = nullptr;
  }
  Block& block = blocks_.back();
  char* place = block.data.get() + block.used;
  std::memcpy(place, line.data(), line.size());
  place[line.size()] = '\n';
  block.used += line.size() + 1;
  // Fails for the first line of a new block, since the pointer was just reset.
  const bool joins = place == last_in_block_;
  entries_.push_back(Entry{place, line.size() | (joins ? Entry::kJoins : 0)});
  last_in_block_ = place + line.size() + 1;
}

std::vector<std::string> LineList::toVector() const {
  std::vector<std::string> lines;
  lines.reserve(entries_.size());
  for (const Entry& entry : entries_) lines.emplace_back(entry.view());
  return lines;
}

}  // namespace ql
