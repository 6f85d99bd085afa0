// The POSIX implementation of the platform layer: only OS calls, each failure turned into a
// Status by one helper.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "TextCodec.h"
#include "platform/Platform.h"

extern char** environ;

namespace ql {
namespace {

Status posixError(const std::string& context, int error_number) {
  Status::Kind kind = Status::Kind::kIoError;
  if (error_number == ENOENT) kind = Status::Kind::kNotFound;
  if (error_number == EEXIST) kind = Status::Kind::kAlreadyExists;
  if (error_number == EINVAL) kind = Status::Kind::kInvalidArgument;
  return Status::error(kind, context + ": " + std::strerror(error_number), error_number);
}

// Owns one file descriptor and closes it when it goes out of scope.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { reset(); }

  int get() const { return fd_; }
  // Gives up ownership without closing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now; the result of close(2), 0 when there was nothing to close.
  int reset() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

// Writes every byte, continuing after partial writes and interrupted calls.
Status writeAll(int fd, std::string_view bytes, const std::string& context) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return posixError(context, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status::ok();
}

class PipeInputStream : public InputStream {
 public:
  explicit PipeInputStream(int fd) : fd_(fd) {}

  Status read(char* buffer, std::size_t capacity, std::size_t* count) override {
    for (;;) {
      ssize_t got = ::read(fd_.get(), buffer, capacity);
      if (got >= 0) {
        *count = static_cast<std::size_t>(got);
        return Status::ok();
      }
      if (errno != EINTR) return posixError("Unable to read from the child process", errno);
    }
  }

 private:
  ScopedFd fd_;
};

class PosixChildProcess : public ChildProcess {
 public:
  PosixChildProcess(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd)
      : pid_(pid), stdin_(stdin_fd), stdout_(stdout_fd), stderr_(stderr_fd) {}

  InputStream& standardOutput() override { return stdout_; }
  InputStream& standardError() override { return stderr_; }

  Status closeStandardInput() override {
    if (stdin_.reset() != 0) return posixError("Unable to close the child's standard input", errno);
    return Status::ok();
  }

  Status wait(std::int32_t* exit_status) override {
    int raw = 0;
    for (;;) {
      if (::waitpid(pid_, &raw, 0) >= 0) break;
      if (errno != EINTR) return posixError("Unable to wait for the child process", errno);
    }
    // A child killed by a signal has no exit status of its own; shells report 128 + signal,
    // which is also never 0, so the caller sees a failed tool.
    *exit_status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return Status::ok();
  }

 private:
  pid_t pid_;
  ScopedFd stdin_;
  PipeInputStream stdout_;
  PipeInputStream stderr_;
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    // A reader that closes our stdout or stderr must not end the tool; the write just fails.
    ::signal(SIGPIPE, SIG_IGN);
  }

  std::vector<std::string> commandLineWords(int argc, char** argv) override {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.push_back(decodeUtf8Lossy(argv[i]));
    return words;
  }

  // Rejected writes are dropped: output can never make the job fail.
  void writeStandardOutput(std::string_view bytes) override { (void)writeAll(1, bytes, "stdout"); }
  void writeStandardError(std::string_view bytes) override { (void)writeAll(2, bytes, "stderr"); }

  // Every write above went straight to the OS, so nothing is left in a buffer to lose.
  [[noreturn]] void exitProcess(int status) override { ::_exit(status); }

  Status temporaryFolder(std::string* path) override {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
      return Status::error(Status::Kind::kIoError,
                           "Unable to find the temporary folder: " + error.message(),
                           error.value());
    }
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    *path = text;
    return Status::ok();
  }

  char pathSeparator() const override { return '/'; }

  Status secureRandom(std::uint64_t* value) override {
    auto* out = reinterpret_cast<unsigned char*>(value);
    std::size_t filled = 0;
    while (filled < sizeof(*value)) {
      ssize_t got = ::getrandom(out + filled, sizeof(*value) - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return posixError("Unable to read the random source", errno);
      }
      filled += static_cast<std::size_t>(got);
    }
    return Status::ok();
  }

  Status createDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return posixError("Unable to create " + path, errno);
    return Status::ok();
  }

  bool pathExists(const std::string& path) override {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
  }

  bool isDirectory(const std::string& path) override {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  Status writeFile(const std::string& path, std::string_view bytes, bool executable) override {
    mode_t mode = executable ? 0700 : 0666;
    ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.valid()) return posixError("Unable to create " + path, errno);
    // An existing file keeps its old mode through open(2); the OS needs the bit to run the tool.
    if (executable && ::fchmod(fd.get(), 0700) != 0) {
      return posixError("Unable to make " + path + " executable", errno);
    }
    Status written = writeAll(fd.get(), bytes, "Unable to write " + path);
    if (fd.reset() != 0) {
      Status closed = posixError("Unable to close " + path, errno);
      if (written.isOk()) return closed;
      return Status::error(written.kind(), written.message() + " (then: " + closed.message() + ")",
                           written.osCode());
    }
    return written;
  }

  Status startProcess(const std::vector<std::string>& words, const std::string& directory,
                      std::unique_ptr<ChildProcess>* child) override {
    if (words.empty()) {
      return Status::error(Status::Kind::kInvalidArgument, "No program to start");
    }
    // Every pipe end is close-on-exec, so the child inherits only the three ends that
    // dup2 places on its standard streams.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return posixError("Unable to create a pipe", errno);
    ScopedFd in_read(in[0]), in_write(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return posixError("Unable to create a pipe", errno);
    ScopedFd out_read(out[0]), out_write(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return posixError("Unable to create a pipe", errno);
    ScopedFd err_read(err[0]), err_write(err[1]);

    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
      return posixError("Unable to start " + words[0], rc);
    }
    int rc = posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
    if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (rc == 0) rc = ::posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return posixError("Unable to start " + words[0], rc);

    // The child holds its own copies now; ours would keep its pipes open forever.
    in_read.reset();
    out_write.reset();
    err_write.reset();
    int stdin_fd = in_write.get(), stdout_fd = out_read.get(), stderr_fd = err_read.get();
    *child = std::make_unique<PosixChildProcess>(pid, stdin_fd, stdout_fd, stderr_fd);
    // Ownership has moved into the child object.
    (void)in_write.release();
    (void)out_read.release();
    (void)err_read.release();
    return Status::ok();
  }
};

}  // namespace

Platform& Platform::Default() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace ql
