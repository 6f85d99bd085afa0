#include "AsyncStreamReader.h"

#include <exception>
#include <memory>

#include "Console.h"
#include "Failure.h"
#include "Text.h"
#include "TextCodec.h"

namespace ql {
namespace {

// The characters of bytes 0x80 to 0x9F; from 0xA0 on the code page equals Latin-1.
constexpr char16_t kCodes80To9F[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

}  // namespace

std::string decodeWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out += byte;
    } else if (b < 0xA0) {
      appendUtf8(kCodes80To9F[b - 0x80], &out);
    } else {
      appendUtf8(b, &out);
    }
  }
  return out;
}

void LineDecoder::feed(std::string_view bytes, std::vector<std::string>* lines) {
  for (char byte : bytes) {
    bool was_after_cr = after_cr_;
    after_cr_ = byte == '\r';
    if (byte == '\n' && was_after_cr) continue;
    if (byte == '\r' || byte == '\n') {
      completeLine(lines);
    } else {
      partial_ += byte;
    }
  }
}

void LineDecoder::finish(std::vector<std::string>* lines) {
  if (!partial_.empty()) completeLine(lines);
  after_cr_ = false;
}

void LineDecoder::completeLine(std::vector<std::string>* lines) {
  lines->push_back(replaceAll(decodeWindows1252(partial_), "dev board", "device"));
  partial_.clear();
}

AsyncStreamReader::AsyncStreamReader(Platform& platform, InputStream& stream, std::string tag,
                                     std::vector<std::string>* lines)
    : platform_(platform), stream_(stream), tag_(std::move(tag)), lines_(lines) {}

AsyncStreamReader::~AsyncStreamReader() {
  if (thread_.joinable()) thread_.join();
}

void AsyncStreamReader::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    std::throw_with_nested(Failure("ThreadError", "Unable to start a stream reader"));
  }
}

void AsyncStreamReader::join() {
  if (thread_.joinable()) thread_.join();
}

void AsyncStreamReader::run() {
  // Nothing may leave a thread function; anything unexpected ends the reader like a failed
  // read, with its trace on standard error and the lines read so far kept.
  try {
    LineDecoder decoder;
    std::vector<std::string> fresh;
    auto buffer = std::make_unique<char[]>(kReadSize);
    for (;;) {
      std::size_t count = 0;
      Status status = stream_.read(buffer.get(), kReadSize, &count);
      if (!status.isOk()) throw Failure("IoError", status.message());
      if (count == 0) break;
      decoder.feed(std::string_view(buffer.get(), count), &fresh);
      deliver(&fresh);
    }
    decoder.finish(&fresh);
    deliver(&fresh);
  } catch (...) {
    try {
      Console(platform_).errLine(failureTrace(std::current_exception()));
    } catch (...) {
      // Out of memory even for the trace: the reader still ends quietly.
    }
  }
}

void AsyncStreamReader::deliver(std::vector<std::string>* fresh) {
  for (std::string& line : *fresh) {
    if (lines_ != nullptr) {
      lines_->push_back(std::move(line));
    } else {
      Console(platform_).outLine(tag_ + "> " + line);
    }
  }
  fresh->clear();
}

}  // namespace ql
