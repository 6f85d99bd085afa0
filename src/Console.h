// The tool's two standard streams: every line is encoded in code page 437, ended by "\r\n" and
// handed to the OS at once as raw bytes, so ending the process right after loses nothing.
// Writing never fails: a write the OS rejects is dropped.
//
// Threads: any thread; each line goes out in one write, so lines of two threads do not mix.
#ifndef QL4271_CONSOLE_H_
#define QL4271_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace ql {

// `utf8` in code page 437: one "?" for each character the code page lacks (a character outside
// the basic plane and a lone surrogate in its three-byte form count as one character each) and
// for each byte that is not part of well-formed UTF-8.
std::string toCodePage437(std::string_view utf8);

class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) {}

  void outLine(std::string_view text);
  void errLine(std::string_view text);

 private:
  Platform& platform_;
};

}  // namespace ql

#endif  // QL4271_CONSOLE_H_
