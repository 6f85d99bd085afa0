// Starting the host's own programs (the python test servers) from a test, wherever the test
// runs. On Linux this is the platform layer's startProcess. A Windows test under Wine cannot
// start a Linux program itself, so it asks the host broker (tests/wine/host_broker.py, started
// by a CTest fixture) to start it and relay its streams and exit status.
//
// Threads: as for ChildProcess (Platform.h).
#ifndef QL4271_TESTS_HOSTPROCESS_H_
#define QL4271_TESTS_HOSTPROCESS_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace ql::test {

// Starts the host program `words[0]` (a host path) with the other words, `directory` as its
// working directory ("" for the test's own) and pipes on its three standard streams. Windows
// paths among the words ("C:\...", also after "name=") reach a Linux program as the host
// paths of the same files.
Status startHostProcess(const std::vector<std::string>& words, const std::string& directory,
                        std::unique_ptr<ChildProcess>* child);

// A path of the build (a host path) as a program of the test's own OS names it: unchanged on
// Linux, on drive Z: (the host's root under Wine) for a Windows program.
std::string buildPath(const std::string& host_path);

}  // namespace ql::test

#endif  // QL4271_TESTS_HOSTPROCESS_H_
