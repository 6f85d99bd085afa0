// Trusting the test CA for the HTTPS tests. On Linux the tests hand the CA file to the
// transport. WinHTTP trusts only the system's certificate store, so on Windows the CA is added
// to the root store of the Wine prefix that runs the tests, a throw-away one made by
// tools/windows-tests.sh; never to a real Windows system's store.
//
// Threads: any thread.
#ifndef QL4271_TESTS_TESTTRUST_H_
#define QL4271_TESTS_TESTTRUST_H_

#include <string>

#include "platform/HttpTransport.h"

namespace ql::test {

// Transport options that make `ca_file` (PEM) trusted as well as the system's roots. On
// Windows under Wine the certificates are added to the prefix's root store and the options
// name no file; elsewhere on Windows nothing is added and the options keep the file, so the
// transport refuses it. Failures are reported through GoogleTest.
HttpTransportOptions trustingOptions(const std::string& ca_file);

// Whether the tests run as Windows programs under Wine. Wine's certificate check matches a
// host name against the certificate's DNS names only, never against its IP addresses, so a
// trusted certificate for 127.0.0.1 fails there; such cases are checked on Linux (and stay to
// be checked on real Windows).
bool runningUnderWine();

}  // namespace ql::test

#endif  // QL4271_TESTS_TESTTRUST_H_
