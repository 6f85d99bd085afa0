#include "AsyncStreamReader.h"

#include <gtest/gtest.h>

#include "TestUtil.h"

namespace ql {
namespace {

struct LinesCase {
  std::string bytes;
  std::vector<std::string> lines;
};

const LinesCase kLineCases[] = {
    {"", {}},
    {"a\r\nb", {"a", "b"}},
    {"a\rb", {"a", "b"}},
    {"a\nb", {"a", "b"}},
    {"a\n\nb", {"a", "", "b"}},
    {"a\r\r\nb", {"a", "", "b"}},
    {"a\n\rb", {"a", "", "b"}},
    {"a\r\n", {"a"}},
    {"\r\n", {""}},
    {"\n", {""}},
    {"last", {"last"}},
    {"dev board dev boardDev board", {"device deviceDev board"}},
    {"dev dev board board", {"dev device board"}},
    {"dev\nboard", {"dev", "board"}},
    {"\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF",
     {"\u20AC\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u0178\u00A0\u00FF"}},
};

// Every cut of the byte stream into two reads gives the same lines as one read, so a line end
// or a "\r\n" pair that straddles two reads is handled.
TEST(AsyncStreamReaderTest, LinesDoNotDependOnHowReadsCutTheStream) {
  for (const LinesCase& c : kLineCases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "[" << c.bytes << "] cut at " << cut);
      LineDecoder decoder;
      std::vector<std::string> lines;
      decoder.feed(std::string_view(c.bytes).substr(0, cut), &lines);
      decoder.feed(std::string_view(c.bytes).substr(cut), &lines);
      decoder.finish(&lines);
      EXPECT_EQ(lines, c.lines);
    }
  }
}

// Hands out its pieces one read at a time, then fails or ends.
class ScriptedStream : public InputStream {
 public:
  ScriptedStream(std::vector<std::string> pieces, bool fail_at_end)
      : pieces_(std::move(pieces)), fail_at_end_(fail_at_end) {}

  Status read(char* buffer, std::size_t capacity, std::size_t* count) override {
    if (next_ == pieces_.size()) {
      *count = 0;
      if (fail_at_end_) return Status::error(Status::Kind::kIoError, "pipe broke", 32);
      return Status::ok();
    }
    EXPECT_EQ(capacity, AsyncStreamReader::kReadSize);
    const std::string& piece = pieces_[next_++];
    piece.copy(buffer, piece.size());
    *count = piece.size();
    return Status::ok();
  }

 private:
  std::vector<std::string> pieces_;
  bool fail_at_end_;
  std::size_t next_ = 0;
};

TEST(AsyncStreamReaderTest, FailedReadKeepsLinesAndWritesItsTrace) {
  test::FakePlatform platform;
  ScriptedStream stream({"one\r", "\ntwo\npart"}, true);
  std::vector<std::string> lines;
  AsyncStreamReader reader(platform, stream, "ERR", &lines);
  reader.start();
  reader.join();
  // The line cut off by the failure is lost with it; the complete ones stay.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_NE(platform.err.find("IoError: pipe broke"), std::string::npos) << platform.err;
  EXPECT_TRUE(platform.err.ends_with("\r\n"));
  EXPECT_TRUE(platform.out.empty());
}

TEST(AsyncStreamReaderTest, WithoutAListLinesGoToStandardOutputBehindTheTag) {
  test::FakePlatform platform;
  ScriptedStream stream({"a dev board\nb"}, false);
  AsyncStreamReader reader(platform, stream, "ERR", nullptr);
  reader.run();
  EXPECT_EQ(platform.out, "ERR> a device\r\nERR> b\r\n");
  EXPECT_TRUE(platform.err.empty());
}

}  // namespace
}  // namespace ql
