// The files built into the program as blocks of bytes, each registered under its resource
// name. The build generates the table from a directory of files (cmake/EmbedFiles.cmake) and
// links exactly one table into each program.
//
// Threads: read-only data; any thread.
#ifndef QL4271_CARRIEDFILES_H_
#define QL4271_CARRIEDFILES_H_

#include <span>
#include <string_view>

namespace ql {

struct CarriedFile {
  std::string_view resource_name;
  std::string_view bytes;
};

// The table linked into this program; defined by the generated source.
std::span<const CarriedFile> carriedFiles();

}  // namespace ql

#endif  // QL4271_CARRIEDFILES_H_
