// A stand-in for the vendor's module tool, for machines without a module and for tests.
//
// Run with "-s" and no scenario, it behaves as the vendor tool does with a module attached:
// it prints "0X4271A5C3" on standard output and ends with status 0.
//
// With QL4271_SIM_SCENARIO naming a scenario file it carries out that file instead, one
// directive per line (see README.md in this folder): out/err TEXT, flood N, wait-stdin,
// sleep MS, args, serial, abort, exit N.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr char kSerialLine[] = "0X4271A5C3\r\n";
constexpr int kScenarioError = 97;

void put(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// TEXT with \n, \r, \t, \\ and \xHH turned into their bytes.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'n') out += '\n';
    else if (next == 'r') out += '\r';
    else if (next == 't') out += '\t';
    else if (next == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
             hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

// `total` bytes on each stream, in turns of 4096, so that a parent that drains only one of
// the two pipes blocks us for good.
void flood(long long total) {
  std::string out_chunk, err_chunk;
  long long line = 0;
  for (long long written = 0; written < total;) {
    out_chunk.clear();
    err_chunk.clear();
    while (out_chunk.size() < 4096 && written + static_cast<long long>(out_chunk.size()) < total) {
      char text[32];
      std::snprintf(text, sizeof(text), "flood %010lld\n", line++);
      out_chunk += text;
    }
    long long room = total - written;
    if (static_cast<long long>(out_chunk.size()) > room) out_chunk.resize(static_cast<std::size_t>(room));
    err_chunk = out_chunk;
    put(stdout, out_chunk);
    put(stderr, err_chunk);
    written += static_cast<long long>(out_chunk.size());
  }
}

int runScenario(const char* path, int argc, char** argv) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "module_sim: cannot read scenario %s\n", path);
    return kScenarioError;
  }
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t space = line.find(' ');
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "out") {
      put(stdout, unescape(rest));
    } else if (word == "err") {
      put(stderr, unescape(rest));
    } else if (word == "serial") {
      put(stdout, kSerialLine);
    } else if (word == "flood") {
      flood(std::atoll(rest.c_str()));
    } else if (word == "wait-stdin") {
      char buffer[4096];
      while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
      }
    } else if (word == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(rest.c_str())));
    } else if (word == "args") {
      for (int i = 0; i < argc; ++i) put(stderr, "arg " + std::string(argv[i]) + "\n");
      put(stderr, "cwd " + std::filesystem::current_path().string() + "\n");
    } else if (word == "abort") {
      std::abort();
    } else if (word == "exit") {
      return std::atoi(rest.c_str());
    } else {
      std::fprintf(stderr, "module_sim: unknown directive %s\n", word.c_str());
      return kScenarioError;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes leave exactly as the scenario gives them; no "\n" becomes "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  if (const char* scenario = std::getenv("QL4271_SIM_SCENARIO")) {
    int status = runScenario(scenario, argc, argv);
    std::fflush(nullptr);
    std::exit(status);
  }
  if (argc == 2 && std::string(argv[1]) == "-s") {
    put(stdout, kSerialLine);
    return 0;
  }
  std::fprintf(stderr, "usage: FXCoreCmdAsm.exe -s  (module simulator)\n");
  return 2;
}
