/*
 * Counts, cuts and replaces in UTF-8 text; the character helpers step with nextCodePoint, so a
 * malformed byte counts as one character.
 */
#include "Text.h"

#include "TextCodec.h"

namespace ql {

std::size_t characterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size(); ++count) nextCodePoint(utf8, &pos);
  return count;
}

std::string_view firstCharacters(std::string_view utf8, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < utf8.size(); ++taken) {
    nextCodePoint(utf8, &pos);
  }
  return utf8.substr(0, pos);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // Resuming behind the match keeps hits apart: replacing "aa" by "b" in "aaa" gives "ba".
  for (std::size_t hit; (hit = text.find(from, start)) != std::string_view::npos;
       start = hit + from.size()) {
    out.append(text.substr(start, hit - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace ql
