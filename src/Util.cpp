/*
 * Turns command-line words into an options record, derives the service address from it, unpacks
 * carried files into a fresh directory and installs the default HTTP client. The record links the
 * first two tasks: processArgs fills it and getServerBaseURL reads its "server" entry. Staging
 * creates its directory first, then finds and writes each listed file. Platform calls report a
 * Status, which raiseIfFailed turns into an exception, so the first failure ends the sequence.
 */
#include "Util.h"

#include <exception>

#include "Failure.h"
#include "HttpClient.h"

namespace ql {
namespace {

constexpr std::string_view kStagingPrefix = "ql_";

// Removes every character up to U+0020 from both ends.
std::string trimmed(std::string_view text) {
  // The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 text would be
  // negative, count as blank and be cut off the ends.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string statusKind(const Status& status) {
  switch (status.kind()) {
    case Status::Kind::kOk: return "Ok";
    case Status::Kind::kNotFound: return "NotFound";
    case Status::Kind::kAlreadyExists: return "AlreadyExists";
    case Status::Kind::kIoError: return "IoError";
    case Status::Kind::kInvalidArgument: return "InvalidArgument";
    case Status::Kind::kNotSupported: return "NotSupported";
  }
  return "IoError";
}

}  // namespace

void raiseIfFailed(const Status& status, SourcePlace where) {
  if (!status.isOk()) throw Failure(statusKind(status), status.message(), where);
}

// The order carries meaning: stageExecutables gives the execute bit to the first entry alone.
const std::vector<std::string>& Util::exeList() {
  static const std::vector<std::string> list = {"FXCoreCmdAsm.exe", "HidSharp.dll"};
  return list;
}

// Strips one leading '-', cuts the word at each '=' and trims the pieces, so "-server=box:8080"
// stores "box:8080" under "server". A word without '=' gets empty text as its value. One like
// "a=b=c" makes three pieces, which set neither key nor value, so empty text goes under the empty
// key.
std::unique_ptr<SafeMap> Util::processArgs(const std::vector<std::string>& words) {
  auto options = std::make_unique<SafeMap>(SafeMap::newHashMap());
  for (const std::string& word : words) {
    std::string_view text;
    std::string padded = word + " ";
    text = padded;
    if (text.starts_with('-')) text.remove_prefix(1);
    // The pieces are views into padded, so they are good for this pass of the loop only; trimmed
    // copies them before the put.
    std::vector<std::string_view> pieces;
    for (std::size_t cut; (cut = text.find('=')) != std::string_view::npos;) {
      pieces.push_back(text.substr(0, cut));
      text.remove_prefix(cut + 1);
    }
    pieces.push_back(text);
    std::string_view key, value;
    if (pieces.size() == 1) key = pieces[0];
    if (pieces.size() == 2) {
      key = pieces[0];
      value = pieces[1];
    }
    options->put(trimmed(key), Value(trimmed(value)));
  }
  return options;
}

std::optional<std::string_view> Util::findResource(std::span<const CarriedFile> files,
                                                   std::string_view relative_name) {
  std::string full_name = std::string(kResourceNamespace) + std::string(relative_name);
  // The full name must match exactly and the first match wins. The result is a view, so the
  // carried bytes must outlive it.
  for (const CarriedFile& file : files) {
    if (file.resource_name == full_name) return file.bytes;
  }
  return std::nullopt;
}

std::string Util::stageExecutables() {
  return stageExecutables(Platform::Default(), carriedFiles());
}

std::string Util::stageExecutables(Platform& platform, std::span<const CarriedFile> files) {
  std::string directory;
  try {
    directory = createStagingDirectory(platform);
  } catch (const std::exception& e) {
    std::string cause = e.what();
    throw Failure("IoError", "Unable to create temp directory: " + (cause.empty() ? "null" : cause));
  } catch (...) {
    throw Failure("IoError", "Unable to create temp directory: null");
  }
  if (!platform.pathExists(directory) || !platform.isDirectory(directory)) {
    throw Failure("IoError", "Unable to create a temporary directory for staging files");
  }
  for (const std::string& name : exeList()) {
    // The lookup comes before the write, so a missing resource leaves no empty file of that name;
    // files staged earlier in the loop remain.
    std::optional<std::string_view> bytes = findResource(files, "data/" + name);
    if (!bytes) throw Failure("MissingResource", std::string(kResourceNamespace) + "data/" + name);
    // Only the tool itself is run; the OS wants the execute bit for that on POSIX.
    bool executable = name == exeList().front();
    raiseIfFailed(platform.writeFile(directory + platform.pathSeparator() + name, *bytes,
                                     executable));
  }
  return directory;
}

std::string Util::createStagingDirectory(Platform& platform) {
  std::string parent;
  raiseIfFailed(platform.temporaryFolder(&parent));
  // A taken name is no failure: another number is drawn until a name is free.
  for (;;) {
    std::uint64_t number = 0;
    raiseIfFailed(platform.secureRandom(&number));
    std::string path = parent + platform.pathSeparator() + std::string(kStagingPrefix) +
                       std::to_string(number);
    // The attempt to create is itself the test for a free name, which leaves no gap between a
    // check and the creation. Only kAlreadyExists leads to another draw; other failures leave the
    // loop as exceptions.
    Status created = platform.createDirectory(path);
    if (created.isOk()) return path;
    if (created.kind() != Status::Kind::kAlreadyExists) raiseIfFailed(created);
  }
}

std::mutex Util::lockHttpClientSSL;

std::string Util::builtInBaseURL() { return std::string("https://") + QL4271_SERVICE_HOST + "/"; }

std::string Util::getServerBaseURL(const SafeMap& options) {
  std::string base = builtInBaseURL();
  if (!options.containsKey("server")) return base;
  // The host of the built-in address gives way to the value and the path prefix; the value
  // goes in as it stands, so it may carry a port.
  const std::string host = QL4271_SERVICE_HOST;
  std::string address = base;
  address.replace(address.find(host), host.size(), options.getStr("server") + "/tsw");
  std::string result;
  std::size_t from = 0;
  for (std::size_t at; (at = address.find("https:", from)) != std::string::npos; from = at + 6) {
    result.append(address, from, at - from).append("http:");
  }
  return result.append(address, from);
}

void Util::initHttpClientSSL() {
  initHttpClientSSL(HttpTransportOptions(), HttpClient::kConnectTimeoutMs);
}

void Util::initHttpClientSSL(const HttpTransportOptions& options, std::int32_t connect_timeout_ms) {
  std::lock_guard<std::mutex> hold(lockHttpClientSSL);
  try {
    std::unique_ptr<HttpTransport> transport;
    HttpStatus created = HttpTransport::create(options, &transport);
    if (!created.isOk()) throw Failure("HttpSetupFailure", created.message());
    HttpClient::installDefault(std::make_shared<HttpClient>(std::move(transport), connect_timeout_ms));
  } catch (...) {
    // The Failure raised above for a bad transport lands here as well and becomes the nested
    // cause.
    std::throw_with_nested(
        Failure("SetupFailure", "Failed initializing trust manager for client SSL."));
  }
}

}  // namespace ql
