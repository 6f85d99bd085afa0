#include "AsyncStreamReader.h"

#include <cstring>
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

// The position of the first "\r" or "\n" at or after `pos`, or the size of `bytes`.
std::size_t lineEnd(std::string_view bytes, std::size_t pos) {
  const char* begin = bytes.data() + pos;
  const std::size_t size = bytes.size() - pos;
  const void* lf = std::memchr(begin, '\n', size);
  const std::size_t lf_at =
      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size;
  const void* cr = std::memchr(begin, '\r', lf_at);
  return pos + (cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin) : lf_at);
}

void appendWindows1252(std::string_view bytes, std::string* out) {
  // Tool output is mostly ASCII, which stays as it is: copy it a run at a time.
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t run = asciiPrefixLength(bytes.substr(pos));
    out->append(bytes.substr(pos, run));
    pos += run;
    for (; pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) >= 0x80; ++pos) {
      const auto b = static_cast<unsigned char>(bytes[pos]);
      if (b < 0xA0) {
        appendUtf8(kCodes80To9F[b - 0x80], out);
      } else {
        // Latin-1 from here on: two bytes of UTF-8.
        out->push_back(static_cast<char>(0xC0 | (b >> 6)));
        out->push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
  }
}

// `text` with every "dev board" made "device", appended to `*out`.
void appendReplaced(std::string_view text, std::string* out) {
  constexpr std::string_view kFrom = "dev board";
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find(kFrom, start)) != std::string_view::npos;
       start = hit + kFrom.size()) {
    out->append(text.substr(start, hit - start));
    out->append("device");
  }
  out->append(text.substr(start));
}

}  // namespace

std::string decodeWindows1252(std::string_view bytes) {
  // Sized once: a byte from 0x80 on takes two or three bytes of UTF-8.
  std::size_t size = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    size += b < 0x80 ? 1 : b >= 0xA0 || kCodes80To9F[b - 0x80] < 0x800 ? 2 : 3;
  }
  std::string out;
  out.reserve(size);
  appendWindows1252(bytes, &out);
  return out;
}

void LineDecoder::feed(std::string_view bytes, LineList* lines) {
  if (bytes.empty()) return;
  std::size_t pos = 0;
  // A "\n" right after a "\r" that ended the previous piece belongs to that line end.
  if (after_cr_ && bytes[0] == '\n') pos = 1;
  after_cr_ = false;
  while (pos < bytes.size()) {
    std::size_t end = lineEnd(bytes, pos);
    if (end == bytes.size()) {
      partial_.append(bytes.substr(pos));
      return;
    }
    if (partial_.empty()) {
      // The whole line is in this piece: take it from here without gathering it first.
      completeLine(bytes.substr(pos, end - pos), lines);
    } else {
      partial_.append(bytes.substr(pos, end - pos));
      completeLine(partial_, lines);
    }
    pos = end + 1;
    if (bytes[end] == '\r') {
      if (pos == bytes.size()) {
        after_cr_ = true;
      } else if (bytes[pos] == '\n') {
        ++pos;
      }
    }
  }
}

void LineDecoder::finish(LineList* lines) {
  if (!partial_.empty()) completeLine(partial_, lines);
  after_cr_ = false;
}

void LineDecoder::completeLine(std::string_view text, LineList* lines) {
  const bool ascii = asciiPrefixLength(text) == text.size();
  const bool replace = text.find("dev board") != std::string_view::npos;
  // A line gathered in partial_ is handed over rather than copied when that saves a copy.
  const bool gathered = text.data() == partial_.data();
  if (ascii && !replace) {
    // The common line is its own decoding.
    if (gathered && text.size() >= LineList::kOwnStringFrom) {
      lines->push_back(std::move(partial_));
      partial_ = std::string();
    } else {
      lines->push_back(text);
    }
  } else if (text.size() < LineList::kOwnStringFrom) {
    // Decoded and replaced in buffers kept from line to line, then copied into the list.
    std::string_view line = text;
    if (!ascii) {
      decoded_.clear();
      appendWindows1252(line, &decoded_);
      line = decoded_;
    }
    if (replace) {
      replaced_.clear();
      appendReplaced(line, &replaced_);
      line = replaced_;
    }
    lines->push_back(line);
  } else {
    // A long line is built in a string of its own, which the list then keeps.
    std::string line = !ascii ? decodeWindows1252(text)
                       : gathered ? std::move(partial_)
                                  : std::string(text);
    if (replace) line = replaceAll(line, "dev board", "device");
    lines->push_back(std::move(line));
    // Keep no long line's buffer for the short lines that follow.
    if (gathered) partial_ = std::string();
  }
  partial_.clear();
}

AsyncStreamReader::AsyncStreamReader(Platform& platform, InputStream& stream, std::string tag,
                                     LineList* lines)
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
    // Without a list, each read's lines are printed as soon as they are complete.
    LineList fresh;
    LineList* target = lines_ != nullptr ? lines_ : &fresh;
    auto buffer = std::make_unique<char[]>(kReadSize);
    for (;;) {
      std::size_t count = 0;
      Status status = stream_.read(buffer.get(), kReadSize, &count);
      if (!status.isOk()) throw Failure("IoError", status.message());
      if (count == 0) break;
      decoder.feed(std::string_view(buffer.get(), count), target);
      if (lines_ == nullptr) print(&fresh);
    }
    decoder.finish(target);
    if (lines_ == nullptr) print(&fresh);
  } catch (...) {
    try {
      Console(platform_).errLine(failureTrace(std::current_exception()));
    } catch (...) {
      // Out of memory even for the trace: the reader still ends quietly.
    }
  }
}

void AsyncStreamReader::print(LineList* lines) {
  for (std::size_t i = 0; i < lines->size(); ++i) {
    Console(platform_).outLine(tag_ + "> " + std::string((*lines)[i]));
  }
  *lines = LineList();
}

}  // namespace ql
