// LineList: the growable list of text lines that a stream reader fills and the job reads
// afterwards. Lines are kept compactly: short lines are copied into shared blocks (up to 1 MiB),
// long ones are kept as the strings they arrived in, and each line costs one small entry, so
// millions of short lines take little more memory than their text, and nothing is ever moved
// or copied again as the list grows.
//
// Threads: one writer at a time; readers only after the writer has finished (for the stream
// readers: after join()).
#ifndef QL4271_LINELIST_H_
#define QL4271_LINELIST_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

class LineList {
 public:
  // Blocks start small, for the many lists that stay short, and double up to kBlockSize.
  static constexpr std::size_t kFirstBlockSize = std::size_t{1} << 12;
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  // Lines from this size on keep their own string instead of a place in a block, so that a
  // block never wastes more than this at its end.
  static constexpr std::size_t kOwnStringFrom = std::size_t{1} << 16;

  LineList() = default;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;
  LineList(LineList&&) = default;
  LineList& operator=(LineList&&) = default;

  // Appends a copy of `line` at the end.
  void push_back(std::string_view line);
  // Appends `line` at the end, keeping the string itself when it is long.
  void push_back(std::string&& line);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Line `index`, valid as long as the list lives; index must be below size().
  std::string_view operator[](std::size_t index) const { return entries_[index].view(); }

  // Calls write(piece) with the pieces of the lines joined by "\n", in order, straight from
  // where they are stored: a block keeps a "\n" after each of its lines, so a run of lines in
  // one block is one piece.
  template <typename Write>
  void forEachJoinedPiece(Write&& write) const;

  // The lines in order, as copies; for tests and small lists.
  std::vector<std::string> toVector() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  // Where a line is stored; `joins` when it follows the line before it in the same block,
  // right after that line's "\n".
  struct Entry {
    static constexpr std::size_t kJoins = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    const char* data;
    std::size_t size_and_joins;
    std::string_view view() const { return {data, size_and_joins & ~kJoins}; }
    bool joins() const { return (size_and_joins & kJoins) != 0; }
  };

  // A deque never moves its elements, so entries and owned strings stay where they are.
  std::deque<Entry> entries_;
  std::deque<std::string> own_strings_;
  std::vector<Block> blocks_;
  // Where the next line in the current block joins the last one; null after an owned string.
  const char* last_in_block_ = nullptr;
};

template <typename Write>
void LineList::forEachJoinedPiece(Write&& write) const {
  const char* run = nullptr;  // the piece being gathered, up to `run_end`
  const char* run_end = nullptr;
  for (const Entry& entry : entries_) {
    const std::string_view line = entry.view();
    if (run != nullptr && entry.joins()) {
      run_end = line.data() + line.size();
      continue;
    }
    if (run != nullptr) {
      write(std::string_view(run, static_cast<std::size_t>(run_end - run)));
      write(std::string_view("\n"));
    }
    run = line.data();
    run_end = line.data() + line.size();
  }
  if (run != nullptr) write(std::string_view(run, static_cast<std::size_t>(run_end - run)));
}

}  // namespace ql

#endif  // QL4271_LINELIST_H_
