// The Windows platform layer: the wide command line, raw writes to the standard handles, the
// temporary folder, BCrypt random numbers, files, and child processes on anonymous pipes.
#include "platform/WindowsSupport.h"
// WindowsSupport.h brings in <windows.h>, which the headers below need first.
#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Platform.h"

namespace ql {
namespace {

// A blocking read end of an anonymous pipe.
class PipeInputStream final : public InputStream {
 public:
  explicit PipeInputStream(ScopedHandle handle) : handle_(std::move(handle)) {}

  Status read(char* buffer, std::size_t capacity, std::size_t* count) override {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
    DWORD got = 0;
    if (ReadFile(handle_.get(), buffer, wanted, &got, nullptr)) {
      *count = got;
      return Status::ok();
    }
    const DWORD code = GetLastError();
    // The writer's side closed: for an anonymous pipe that is how its end shows.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
      *count = 0;
      return Status::ok();
    }
    return windowsError("Unable to read from the child process", code);
  }

 private:
  ScopedHandle handle_;
};

class WindowsChildProcess final : public ChildProcess {
 public:
  WindowsChildProcess(ScopedHandle process, ScopedHandle input, ScopedHandle output,
                      ScopedHandle error)
      : process_(std::move(process)),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)) {}

  InputStream& standardOutput() override { return output_; }
  InputStream& standardError() override { return error_; }

  Status closeStandardInput() override {
    if (!input_.close())
      return windowsError("Unable to close the child's standard input", GetLastError());
    return Status::ok();
  }

  Status wait(std::int32_t* exit_status) override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
      return windowsError("Unable to wait for the child process", GetLastError());
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) {
      return windowsError("Unable to read the child's exit code", GetLastError());
    }
    // The code is 32 bits wide; it passes through with its bit pattern, so 0xFFFFFFFF reads -1.
    *exit_status = static_cast<std::int32_t>(code);
    return Status::ok();
  }

 private:
  ScopedHandle process_;
  ScopedHandle input_;
  PipeInputStream output_;
  PipeInputStream error_;
};

// Appends `word` to a command line so that the child's argument parser (the rules of
// CommandLineToArgvW and of the C runtime) gives it back unchanged.
void appendQuoted(const std::wstring& word, std::wstring* line) {
  if (!line->empty()) line->push_back(L' ');
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += word;
    return;
  }
  line->push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quotation mark follows them; then each one needs a
    // partner, and the mark itself one more.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  // The closing quotation mark follows: trailing backslashes are doubled.
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

// The parent's end of a pipe must not reach the child: the child would then hold its own
// pipe open and never see end of input, and the parent never see end of output.
Status createPipe(ScopedHandle* read_end, ScopedHandle* write_end) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.bInheritHandle = FALSE;
  if (!CreatePipe(read_end->receive(), write_end->receive(), &attributes, 0)) {
    return windowsError("Unable to create a pipe for the child process", GetLastError());
  }
  return Status::ok();
}

Status makeInheritable(const ScopedHandle& handle) {
  if (!SetHandleInformation(handle.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return windowsError("Unable to pass a pipe to the child process", GetLastError());
  }
  return Status::ok();
}

// The attribute list that names the only handles the child inherits. Inheritable handles are
// process-wide, so without the list a child started at the same moment on another thread
// would inherit this child's pipe ends too.
class HandleList {
 public:
  Status init(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.assign(size, 0);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return windowsError("Unable to prepare the child's handle list", GetLastError());
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      return windowsError("Unable to prepare the child's handle list", GetLastError());
    }
    return Status::ok();
  }
  ~HandleList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

void writeHandle(DWORD which, std::string_view bytes) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    // A write the system rejects is dropped: the tool's output is best effort.
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

class WindowsPlatform final : public Platform {
 public:
  std::vector<std::string> commandLineWords(int, char**) override {
    // The narrow argv of the C runtime is in the ANSI code page and loses what it cannot
    // show; the wide command line keeps every character.
    std::vector<std::string> words;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return words;
    for (int i = 1; i < count; ++i) words.push_back(fromWide(argv[i]));
    LocalFree(argv);
    return words;
  }

  void writeStandardOutput(std::string_view bytes) override {
    writeHandle(STD_OUTPUT_HANDLE, bytes);
  }
  void writeStandardError(std::string_view bytes) override { writeHandle(STD_ERROR_HANDLE, bytes); }

  [[noreturn]] void exitProcess(int status) override {
    // The whole 32-bit value reaches the parent: a child's status of -1 stays 0xFFFFFFFF.
    ExitProcess(static_cast<UINT>(status));
  }

  Status temporaryFolder(std::string* path) override {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
      buffer.assign(length, L'\0');
      length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size()) {
      return windowsError("Unable to find the temporary folder", GetLastError());
    }
    buffer.resize(length);
    if (buffer.size() > 1 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    *path = fromWide(buffer);
    return Status::ok();
  }

  char pathSeparator() const override { return '\\'; }

  Status secureRandom(std::uint64_t* value) override {
    unsigned char bytes[sizeof(*value)];
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return Status::error(Status::Kind::kIoError,
                           "Unable to draw a random number: BCryptGenRandom failed (status " +
                               std::to_string(static_cast<unsigned long>(status)) + ")",
                           static_cast<int>(status));
    }
    std::memcpy(value, bytes, sizeof(bytes));
    return Status::ok();
  }

  Status createDirectory(const std::string& path) override {
    if (!CreateDirectoryW(toWide(path).c_str(), nullptr)) {
      return windowsError("Unable to create directory " + path, GetLastError());
    }
    return Status::ok();
  }

  bool pathExists(const std::string& path) override {
    return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool isDirectory(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  Status writeFile(const std::string& path, std::string_view bytes, bool) override {
    if (bytes.size() > MAXDWORD) {
      return Status::error(Status::Kind::kInvalidArgument,
                           "Unable to write " + path + ": more bytes than one write can take");
    }
    ScopedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return windowsError("Unable to create " + path, GetLastError());
    DWORD written = 0;
    Status result;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      result = windowsError("Unable to write " + path, GetLastError());
    } else if (written != bytes.size()) {
      result = Status::error(Status::Kind::kIoError,
                             "Unable to write " + path + ": only " + std::to_string(written) +
                                 " of " + std::to_string(bytes.size()) + " bytes written");
    }
    if (!file.close()) {
      const Status closing = windowsError("Unable to close " + path, GetLastError());
      if (result.isOk()) return closing;
      return Status::error(result.kind(), result.message() + "; " + closing.message(),
                           result.osCode());
    }
    return result;
  }

  Status startProcess(const std::vector<std::string>& words, const std::string& directory,
                      std::unique_ptr<ChildProcess>* child) override {
    if (words.empty()) {
      return Status::error(Status::Kind::kInvalidArgument, "Unable to start a process: no program");
    }
    const std::wstring program = toWide(words[0]);
    std::wstring command_line;
    for (const std::string& word : words) appendQuoted(toWide(word), &command_line);

    ScopedHandle input_read, input_write, output_read, output_write, error_read, error_write;
    Status status = createPipe(&input_read, &input_write);
    if (status.isOk()) status = createPipe(&output_read, &output_write);
    if (status.isOk()) status = createPipe(&error_read, &error_write);
    if (status.isOk()) status = makeInheritable(input_read);
    if (status.isOk()) status = makeInheritable(output_write);
    if (status.isOk()) status = makeInheritable(error_write);
    HANDLE inherited[] = {input_read.get(), output_write.get(), error_write.get()};
    HandleList handle_list;
    if (status.isOk()) status = handle_list.init(inherited, 3);
    if (!status.isOk()) return status;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input_read.get();
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = error_write.get();
    startup.lpAttributeList = handle_list.get();

    // The program is named on its own as well, so the system runs exactly that file and never
    // searches for one built from the first blank-separated piece of the command line.
    PROCESS_INFORMATION info{};
    const std::wstring wide_directory = toWide(directory);
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, wide_directory.c_str(),
                        &startup.StartupInfo, &info)) {
      return windowsError("Unable to start " + words[0], GetLastError());
    }
    ScopedHandle process(info.hProcess);
    ScopedHandle thread(info.hThread);
    // The child holds its own copies now; ours would keep the pipes from ever ending.
    input_read.reset();
    output_write.reset();
    error_write.reset();
    *child = std::make_unique<WindowsChildProcess>(std::move(process), std::move(input_write),
                                                   std::move(output_read), std::move(error_read));
    return Status::ok();
  }
};

}  // namespace

Platform& Platform::Default() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace ql
