/*
 * Starts a host program for a test and lets the test read its output, close its input and wait for
 * its exit status. Outside Windows the call goes straight to the platform layer. On Windows it
 * finds the broker's port in a state file, connects over loopback, sends one JSON line and reads a
 * first frame that says whether the program started. From then on the socket belongs to a
 * BrokeredProcess, whose thread sorts incoming frames into buffers that the streams and wait()
 * share under one mutex.
 */
#include "HostProcess.h"

#ifndef _WIN32

namespace ql::test {

Status startHostProcess(const std::vector<std::string>& words, const std::string& directory,
                        std::unique_ptr<ChildProcess>* child) {
  return Platform::Default().startProcess(words, directory.empty() ? "." : directory, child);
}

std::string buildPath(const std::string& host_path) { return host_path; }

}  // namespace ql::test

#else

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace ql::test {
namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool sendAll(SOCKET socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take fewer bytes than offered, so the next round goes on from `sent`.
    const int n = ::send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Succeeds only with all `size` bytes. A stream socket keeps no message boundaries, so one recv
// may return part of a frame. An orderly close (0) and an error both give false.
bool receiveAll(SOCKET socket, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const int n = ::recv(socket, buffer + got, static_cast<int>(size - got), 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

struct Frame {
  char kind = 0;
  std::string payload;
};

// A frame is one kind byte, a big-endian four-byte length and that many payload bytes: 'O' 00 00
// 01 2C announces 300 bytes of output. With length zero the frame is complete after its head.
bool receiveFrame(SOCKET socket, Frame* frame) {
  unsigned char head[5];
  if (!receiveAll(socket, reinterpret_cast<char*>(head), sizeof(head))) return false;
  frame->kind = static_cast<char>(head[0]);
  const std::uint32_t length = (std::uint32_t{head[1]} << 24) | (std::uint32_t{head[2]} << 16) |
                               (std::uint32_t{head[3]} << 8) | std::uint32_t{head[4]};
  frame->payload.assign(length, '\0');
  return length == 0 || receiveAll(socket, frame->payload.data(), length);
}

Status brokerError(const std::string& message) {
  return Status::error(Status::Kind::kIoError, "Host broker: " + message);
}

// A host program seen through the broker's connection. One thread takes the frames apart;
// each stream hands out what arrived for it.
class BrokeredProcess final : public ChildProcess {
 public:
  explicit BrokeredProcess(SOCKET socket) : socket_(socket), output_(this, 'O'), error_(this, 'E') {
    // Started in the body, when all members are constructed: the thread uses mutex_ and changed_,
    // which are declared after demux_.
    demux_ = std::thread([this] { demultiplex(); });
  }
  // The order matters: the shutdown ends a recv the thread is blocked in, the join waits until the
  // thread no longer uses socket_, and only then is the handle closed.
  ~BrokeredProcess() override {
    ::shutdown(socket_, SD_BOTH);
    demux_.join();
    ::closesocket(socket_);
  }

  InputStream& standardOutput() override { return output_; }
  InputStream& standardError() override { return error_; }

  // Shuts down the sending half only, so output and the exit status can still arrive.
  Status closeStandardInput() override {
    if (::shutdown(socket_, SD_SEND) != 0) return brokerError("unable to close standard input");
    return Status::ok();
  }

  Status wait(std::int32_t* exit_status) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for the end of the connection, not for the 'X' frame; has_status_ then tells a
    // finished program from a lost connection.
    changed_.wait(lock, [this] { return ended_; });
    if (!has_status_) return brokerError("the connection ended before the exit status");
    *exit_status = status_;
    return Status::ok();
  }

 private:
  class Stream final : public InputStream {
   public:
    Stream(BrokeredProcess* owner, char kind) : owner_(owner), kind_(kind) {}
    Status read(char* buffer, std::size_t capacity, std::size_t* count) override {
      return owner_->take(kind_, buffer, capacity, count);
    }

   private:
    BrokeredProcess* owner_;
    char kind_;
  };

  void demultiplex() {
    Frame frame;
    // The frame is received without the lock, so readers can empty the buffers while this thread
    // waits for the network.
    while (receiveFrame(socket_, &frame)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (frame.kind == 'O') {
        out_.append(frame.payload);
      } else if (frame.kind == 'E') {
        err_.append(frame.payload);
      } else if (frame.kind == 'X' && frame.payload.size() == 4) {
        const auto byte = [&](int i) {
          return static_cast<std::uint32_t>(static_cast<unsigned char>(frame.payload[i]));
        };
        // The bytes are joined as unsigned values and converted at the end: FF FF FF FF gives -1.
        status_ =
            static_cast<std::int32_t>((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3));
        has_status_ = true;
      }
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // The broker sends the exit status only after both streams have ended, so the end of the
  // connection is the end of each stream.
  Status take(char kind, char* buffer, std::size_t capacity, std::size_t* count) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string& pending = kind == 'O' ? out_ : err_;
    // Buffered bytes go out first, even after the end. With 10 bytes pending and a capacity of 4,
    // calls return 4, 4 and 2; a count of 0 after the exit status or the end of the connection
    // marks the end of the stream.
    changed_.wait(lock, [&] { return !pending.empty() || has_status_ || ended_; });
    *count = std::min(capacity, pending.size());
    pending.copy(buffer, *count);
    pending.erase(0, *count);
    return Status::ok();
  }

  SOCKET socket_;
  Stream output_;
  Stream error_;
  std::thread demux_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_, err_;
  bool ended_ = false;
  bool has_status_ = false;
  std::int32_t status_ = 0;
};

Status brokerPort(std::uint16_t* port) {
  std::ifstream state(buildPath(QL4271_HOST_BROKER_STATE));
  unsigned long value = 0;
  // A missing file fails the extraction and so takes the same path as a number outside 1 to 65535.
  if (!(state >> value) || value == 0 || value > 65535) {
    return brokerError(std::string("no broker running (state file ") + QL4271_HOST_BROKER_STATE +
                       "); run the tests through ctest, whose fixture starts it");
  }
  *port = static_cast<std::uint16_t>(value);
  return Status::ok();
}

Status connectToBroker(SOCKET* result) {
  // A static initializer runs once, even with several threads, and its result holds for later
  // calls.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return brokerError("WSAStartup failed");
  std::uint16_t port = 0;
  Status status = brokerPort(&port);
  if (!status.isOk()) return status;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return brokerError("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::closesocket(s);
    return brokerError("unable to connect to port " + std::to_string(port));
  }
  *result = s;
  return Status::ok();
}

}  // namespace

Status startHostProcess(const std::vector<std::string>& words, const std::string& directory,
                        std::unique_ptr<ChildProcess>* child) {
  SOCKET s = INVALID_SOCKET;
  Status status = connectToBroker(&s);
  if (!status.isOk()) return status;
  // Without a directory the line reads {"argv":["/bin/x","a"],"cwd":null}.
  std::string request = "{\"argv\":[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    request += (i == 0 ? "" : ",") + jsonString(words[i]);
  }
  request += "],\"cwd\":" + (directory.empty() ? std::string("null") : jsonString(directory));
  request += "}\n";
  // The first frame is read here, before a BrokeredProcess exists, because its thread would
  // otherwise consume the answer. 'S' means started; 'F' carries the reason for the failure as its
  // payload.
  Frame first;
  if (!sendAll(s, request) || !receiveFrame(s, &first) ||
      (first.kind != 'S' && first.kind != 'F')) {
    ::closesocket(s);
    return brokerError("no answer for " + (words.empty() ? std::string() : words[0]));
  }
  if (first.kind == 'F') {
    ::closesocket(s);
    return Status::error(Status::Kind::kNotFound,
                         "Unable to start " + words[0] + " on the host: " + first.payload);
  }
  *child = std::make_unique<BrokeredProcess>(s);
  return Status::ok();
}

// "/tmp/a" becomes "Z:\tmp\a". An empty or relative path comes back unchanged, forward slashes
// included.
std::string buildPath(const std::string& host_path) {
  if (host_path.empty() || host_path[0] != '/') return host_path;
  std::string windows = "Z:" + host_path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

}  // namespace ql::test

#endif
