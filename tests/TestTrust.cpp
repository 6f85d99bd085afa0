/*
 * Builds transport options under which a test's own CA is accepted, with one of two
 * implementations chosen at compile time. Outside Windows the options simply carry the file's
 * path. On Windows they do too, unless the process runs under Wine: then the file is read whole,
 * its certificates go into the machine's root store, and the path is dropped once that has worked.
 */
#include "TestTrust.h"

#include <gtest/gtest.h>

#ifndef _WIN32

namespace ql::test {

HttpTransportOptions trustingOptions(const std::string& ca_file) {
  HttpTransportOptions options;
  options.extra_ca_file = ca_file;
  return options;
}

bool runningUnderWine() { return false; }

}  // namespace ql::test

#else

#include <windows.h>
// <windows.h> first: <wincrypt.h> builds on its types.
#include <wincrypt.h>

#include <fstream>
#include <sstream>

namespace ql::test {
namespace {

// Adds every certificate of the PEM text to the local machine's root store.
bool addToRootStore(const std::string& pem) {
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    ADD_FAILURE() << "cannot open the root store: error " << GetLastError();
    return false;
  }
  // True is returned when at least one certificate went in and no add failed. Text without a
  // certificate block leaves this false, which the caller reports.
  bool added = false;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
    const std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    // With a null buffer the call only yields the decoded size, which sizes `der`; the second call
    // then fills it.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      break;
    }
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                              nullptr, nullptr) ||
        !CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(der.data()), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      ADD_FAILURE() << "cannot add a test certificate: error " << GetLastError();
      added = false;
      break;
    }
    added = true;
  }
  CertCloseStore(store, 0);
  return added;
}

}  // namespace

bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' own does not, so its presence tells the two
  // apart.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

HttpTransportOptions trustingOptions(const std::string& ca_file) {
  HttpTransportOptions options;
  options.extra_ca_file = ca_file;
  if (!runningUnderWine()) return options;
  std::ifstream in(ca_file, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  if (addToRootStore(pem.str())) {
    // The root store now vouches for the CA, so the transport must not be given the file as well.
    options.extra_ca_file.clear();
  } else {
    ADD_FAILURE() << "no certificate of " << ca_file << " reached the root store";
  }
  return options;
}

}  // namespace ql::test

#endif
