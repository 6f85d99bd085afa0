// AsyncStreamReader: a worker thread that reads one of the vendor tool's output streams to its
// end, decodes it as windows-1252, splits it into lines and stores each line, with every
// "dev board" made "device", in its list.
//
// LineDecoder is the same decoding and splitting without a thread, so that it can be fed any
// cut of a byte stream.
//
// Threads: a reader is created, started and joined by one owner thread; while it runs, its
// thread is the only writer of its list, which the owner reads only after join().
#ifndef QL4271_ASYNCSTREAMREADER_H_
#define QL4271_ASYNCSTREAMREADER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LineList.h"
#include "platform/Platform.h"

namespace ql {

// `bytes` read as windows-1252, in UTF-8: every byte is one character; the five bytes that
// code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string decodeWindows1252(std::string_view bytes);

// Turns a byte stream, fed in pieces cut anywhere, into lines. A line ends at "\n", "\r" or
// "\r\n" (one end even when the "\n" comes in the next piece); the end is not part of it.
class LineDecoder {
 public:
  // Decodes `bytes` and appends each line it completes to `*lines`, with "dev board" replaced.
  void feed(std::string_view bytes, LineList* lines);
  // The stream has ended: appends the text after the last line end, if there is any.
  void finish(LineList* lines);

 private:
  // Appends the decoded `text` (a piece of the input, or partial_) as the next line, and
  // empties partial_.
  void completeLine(std::string_view text, LineList* lines);

  std::string partial_;      // undecoded bytes of the line being read
  std::string decoded_;      // scratch for decoding a short line
  std::string replaced_;     // scratch for replacing in a short line
  bool after_cr_ = false;    // the last byte seen was "\r", so a "\n" next ends nothing
};

class AsyncStreamReader {
 public:
  // The size of each read from the stream.
  static constexpr std::size_t kReadSize = 8192;

  // Stores the three fields and starts nothing. With `lines` null, each line goes to standard
  // output behind `tag` and "> ". The stream and the list must outlive the reader's thread.
  AsyncStreamReader(Platform& platform, InputStream& stream, std::string tag,
                    LineList* lines);
  AsyncStreamReader(const AsyncStreamReader&) = delete;
  AsyncStreamReader& operator=(const AsyncStreamReader&) = delete;
  // Joins the thread if it is still joinable, so that a thread never outlives its reader.
  ~AsyncStreamReader();

  // Starts the thread that runs run() once. Raises a failure when no thread can be started.
  void start();
  // Waits until run() has returned.
  void join();

  // Reads the stream to its end or to a failed read, which writes its trace to standard error
  // and keeps the lines read so far. Never raises.
  void run();

 private:
  // Prints `*lines` behind the tag and empties it.
  void print(LineList* lines);

  Platform& platform_;
  InputStream& stream_;
  std::string tag_;
  LineList* lines_;
  std::thread thread_;
};

}  // namespace ql

#endif  // QL4271_ASYNCSTREAMREADER_H_
