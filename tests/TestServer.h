// Test helpers for the HTTP tests: the loopback servers (tests/servers, tools/mock_service) as
// child processes, and the test certificates the scripted server makes.
//
// Threads: the test's own thread only.
#ifndef QL4271_TESTS_TESTSERVER_H_
#define QL4271_TESTS_TESTSERVER_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HostProcess.h"
#include "TestUtil.h"
#include "platform/Platform.h"

namespace ql::test {

inline std::string findProgram(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  char separator = Platform::Default().pathSeparator() == '\\' ? ';' : ':';
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, separator)) {
    for (const std::string& name : names) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      if (std::filesystem::is_regular_file(candidate)) return candidate.string();
    }
  }
  return "";
}

// The servers are host programs (see HostProcess.h): a Windows test under Wine runs them with
// the host's own interpreter.
inline std::string python() {
#ifdef _WIN32
  return QL4271_HOST_PYTHON;
#else
  static const std::string found = findProgram({"python3", "python3.exe", "python.exe"});
  return found;
#endif
}

// Reads a child's stream to its end.
inline std::string drain(InputStream& stream) {
  std::string out;
  char buffer[4096];
  std::size_t count = 0;
  while (stream.read(buffer, sizeof buffer, &count).isOk() && count > 0) out.append(buffer, count);
  return out;
}

inline const std::string kServerScript = QL4271_SOURCE_DIR "/tests/servers/scripted_server.py";

// The test CA and the certificates made from it, once per test run.
inline const std::filesystem::path& certificates() {
  static const std::filesystem::path folder = [] {
    // Made below the first test's scratch folder, which stays until the run ends.
    std::filesystem::path made = std::filesystem::path(newScratchFolder()) / "certs";
    std::filesystem::create_directories(made);
    std::unique_ptr<ChildProcess> child;
    Status started = startHostProcess({python(), kServerScript, "--make-certs", made.string()},
                                      made.string(), &child);
    std::int32_t status = -1;
    if (started.isOk()) {
      child->closeStandardInput();
      drain(child->standardOutput());
      drain(child->standardError());
      child->wait(&status);
    }
    EXPECT_EQ(status, 0) << "making the test certificates failed";
    return made;
  }();
  return folder;
}

// What the server saw of one request.
struct SeenRequest {
  std::string line;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return "<none>";
  }
};

// A loopback server of tests/ or tools/ as a child process that prints its port on its first
// line; it is stopped by closing its standard input (the server also stops by itself).
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& words, const std::filesystem::path& folder) {
    Status started = startHostProcess(words, folder.string(), &child_);
    if (!started.isOk()) {
      ADD_FAILURE() << "cannot start " << words[1] << ": " << started.message();
      return;
    }
    std::string first;
    char c = 0;
    std::size_t count = 0;
    while (child_->standardOutput().read(&c, 1, &count).isOk() && count == 1 && c != '\n') {
      first += c;
    }
    port_ = std::atoi(first.c_str());
    if (port_ <= 0) ADD_FAILURE() << words[1] << " gave no port: " << drain(child_->standardError());
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  ~ServerProcess() {
    if (!child_) return;
    child_->closeStandardInput();
    std::int32_t status = 0;
    child_->wait(&status);
  }

  int port() const { return port_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
};

// The scripted server, started with `script` (a JSON list of steps). `tls` names a
// certificate pair from certificates(): "server", "other" or "self".
class ScriptedServer {
 public:
  explicit ScriptedServer(const std::string& script, const std::string& tls = "")
      : folder_(newScratchFolder()), process_(words(script, tls), folder_) {}

  int port() const { return process_.port(); }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }
  std::string httpsUrl(const std::string& host, const std::string& path = "/") const {
    return "https://" + host + ":" + std::to_string(port()) + path;
  }

  // Every request seen so far, in order.
  std::vector<SeenRequest> requests() const {
    std::vector<SeenRequest> seen;
    for (const std::vector<std::string>& words : logLines()) {
      if (words[0] == "request" && words.size() > 1) seen.push_back({words[1], {}});
      if (words[0] == "header" && words.size() > 2 && !seen.empty()) {
        seen.back().headers.emplace_back(words[1], words[2]);
      }
    }
    return seen;
  }

  // Connections accepted so far, TLS ones whose handshake failed included.
  int connections() const {
    int count = 0;
    for (const std::vector<std::string>& words : logLines()) count += words[0] == "connection";
    return count;
  }

 private:
  std::vector<std::string> words(const std::string& script, const std::string& tls) {
    writeTextFile((folder_ / "script.json").string(), script);
    std::vector<std::string> words = {python(), kServerScript, "--script",
                                      (folder_ / "script.json").string(), "--log",
                                      (folder_ / "log.txt").string(), "--idle-timeout", "60"};
    if (!tls.empty()) {
      words.push_back("--tls");
      words.push_back((certificates() / (tls + ".pem")).string());
      words.push_back((certificates() / (tls + ".key")).string());
    }
    return words;
  }

  std::vector<std::vector<std::string>> logLines() const {
    std::vector<std::vector<std::string>> lines;
    std::stringstream log(readFile((folder_ / "log.txt").string()));
    std::string line;
    while (std::getline(log, line)) {
      std::vector<std::string> words;
      std::stringstream fields(line);
      std::string word;
      while (std::getline(fields, word, '\t')) words.push_back(word);
      if (!words.empty()) lines.push_back(words);
    }
    return lines;
  }

  std::filesystem::path folder_;
  ServerProcess process_;
};

// A loopback port on which nothing listens any more: a scripted server's, after it stopped.
inline int closedPort() {
  ScriptedServer gone(R"([{"body":""}])");
  return gone.port();
}

}  // namespace ql::test

#endif  // QL4271_TESTS_TESTSERVER_H_
