#include "LineList.h"

#include <cstring>
#include <utility>

namespace ql {

void LineList::push_back(std::string&& line) {
  if (line.size() >= kOwnStringFrom) {
    own_strings_.push_back(std::move(line));
    entries_.emplace_back(own_strings_.back());
    return;
  }
  push_back(std::string_view(line));
}

void LineList::push_back(std::string_view line) {
  if (line.size() >= kOwnStringFrom) {
    push_back(std::string(line));
    return;
  }
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < line.size()) {
    std::size_t capacity = blocks_.empty() ? kFirstBlockSize : 2 * blocks_.back().capacity;
    if (capacity > kBlockSize) capacity = kBlockSize;
    while (capacity < line.size()) capacity *= 2;
    // Not zeroed: a page of the block is touched only when a line lands on it.
    blocks_.push_back(Block{std::unique_ptr<char[]>(new char[capacity]), capacity, 0});
  }
  Block& block = blocks_.back();
  char* place = block.data.get() + block.used;
  std::memcpy(place, line.data(), line.size());
  block.used += line.size();
  entries_.emplace_back(place, line.size());
}

std::vector<std::string> LineList::toVector() const {
  return std::vector<std::string>(entries_.begin(), entries_.end());
}

}  // namespace ql
