// The operating-system layer: the only place that talks to the OS. Everything above it is
// portable and is tested against the real layer and against fakes derived from `Platform`.
//
// Each OS has one implementation file (Platform_posix.cpp, Platform_windows.cpp); the build
// picks one. No OS header and no OS-specific member appears here.
//
// Threads: `Platform::Default()` may be used from any thread. A `ChildProcess` and its streams
// belong to one owner; each of its two output streams may be read by its own thread.
#ifndef QL4271_PLATFORM_PLATFORM_H_
#define QL4271_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// The outcome of a platform call: ok, or a kind, a message (context first, OS text after it)
// and the OS error code (errno or GetLastError()), 0 when there is none.
class Status {
 public:
  enum class Kind { kOk, kNotFound, kAlreadyExists, kIoError, kInvalidArgument, kNotSupported };

  Status() = default;
  static Status ok() { return Status(); }
  static Status error(Kind kind, std::string message, int os_code = 0) {
    return Status(kind, std::move(message), os_code);
  }

  bool isOk() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  int osCode() const { return os_code_; }

 private:
  Status(Kind kind, std::string message, int os_code)
      : kind_(kind), message_(std::move(message)), os_code_(os_code) {}

  Kind kind_ = Kind::kOk;
  std::string message_;
  int os_code_ = 0;
};

// A byte stream read from a child process's standard output or standard error.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to `capacity` bytes into `buffer`. On success `*count` is the number read, and 0
  // means the stream has ended. A failed read leaves `*count` unspecified.
  virtual Status read(char* buffer, std::size_t capacity, std::size_t* count) = 0;
};

// A started child process with pipes on its three standard streams. Destroying it releases the
// parent's pipe ends and handles; it never kills or waits for the child.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual InputStream& standardOutput() = 0;
  virtual InputStream& standardError() = 0;
  // Closes the parent's end of the child's standard input, so the child reads end of input.
  virtual Status closeStandardInput() = 0;
  // Waits without a time-out for the child to end. `*exit_status` is its 32-bit exit code; on
  // POSIX a child ended by a signal reports 128 + the signal number.
  virtual Status wait(std::int32_t* exit_status) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The one real instance for this OS. Creating it also prepares the process (on POSIX, a
  // closed reader of stdout or stderr must not kill the tool, so SIGPIPE is ignored).
  static Platform& Default();

  // The command-line words without the program's name, as UTF-8. On POSIX they come from
  // argv, bytes that are not UTF-8 becoming U+FFFD; on Windows from the wide command line.
  virtual std::vector<std::string> commandLineWords(int argc, char** argv) = 0;

  // Writes raw bytes, unbuffered and untranslated. A write the OS rejects is dropped.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  virtual void writeStandardError(std::string_view bytes) = 0;

  // Ends the process at once with `status`; nothing else of the process runs afterwards.
  [[noreturn]] virtual void exitProcess(int status) = 0;

  // The system temporary folder without a trailing separator.
  virtual Status temporaryFolder(std::string* path) = 0;
  // The separator placed between a folder and a name: '\\' on Windows, '/' on POSIX.
  virtual char pathSeparator() const = 0;
  // A 64-bit number from the OS's cryptographically strong random source.
  virtual Status secureRandom(std::uint64_t* value) = 0;

  // Creates one new directory with default security. Fails with kAlreadyExists when anything
  // of that name exists already; the existing entry is left untouched.
  virtual Status createDirectory(const std::string& path) = 0;
  virtual bool pathExists(const std::string& path) = 0;
  virtual bool isDirectory(const std::string& path) = 0;

  // Creates (or empties) the file at `path`, writes `bytes` with one write request and closes
  // it on every path. A failed write leaves the partly written file, closed; a close failure
  // after a failed write is added to the write's message, never replacing it. `executable`
  // gives the owner read, write and execute on POSIX and means nothing on Windows.
  virtual Status writeFile(const std::string& path, std::string_view bytes, bool executable) = 0;

  // Starts `words[0]` (a full path) directly, never through a shell, with the other words as
  // its arguments, `directory` as its working directory, this process's environment, and
  // pipes on all three standard streams (stderr kept apart from stdout).
  virtual Status startProcess(const std::vector<std::string>& words, const std::string& directory,
                              std::unique_ptr<ChildProcess>* child) = 0;
};

}  // namespace ql

#endif  // QL4271_PLATFORM_PLATFORM_H_
