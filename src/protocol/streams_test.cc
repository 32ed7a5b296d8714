#include "protocol/streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/piece_source.h"

namespace pavlet::protocol {
namespace {

TEST(BufferedReaderTest, ReadLine) {
  BufferedReader in(std::make_shared<PieceSource>("one\ntwo\r\nlonger line\nend", 2), 16);
  EXPECT_EQ(in.ReadLine(100).value(), "one\n");
  EXPECT_EQ(in.ReadLine(100).value(), "two\r\n");
  EXPECT_EQ(in.ReadLine(6).value(), "longer");  // cut at the limit
  EXPECT_EQ(in.ReadLine(100).value(), " line\n");
  EXPECT_EQ(in.ReadLine(100).value(), "end");  // the end of the stream, no line end
  EXPECT_EQ(in.ReadLine(100).value(), "");
}

TEST(BufferedReaderTest, SourceErrorFollowsTheBufferedBytes) {
  BufferedReader in(std::make_shared<PieceSource>("abc", 64, Error::New("read request: EIO")));
  char buffer[2];
  EXPECT_EQ(in.Read(buffer, 2).value(), 2u);
  auto rest = in.ReadAll();
  EXPECT_EQ(rest.value(), "c");
  EXPECT_EQ(rest.err().Text(), "read request: EIO");
  EXPECT_EQ(in.ReadLine(10).err().Text(), "read request: EIO");
}

TEST(BufferedReaderTest, LargeReadsAfterSmallOnes) {
  std::string data(20000, 'x');
  data[0] = 'a';
  data[19999] = 'z';
  BufferedReader in(std::make_shared<PieceSource>(data, 5000));
  char byte;
  ASSERT_EQ(in.Read(&byte, 1).value(), 1u);
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(std::string(1, byte) + in.ReadAll().value(), data);
}

TEST(FdStreamsTest, RoundTripThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdSink sink(fds[1]);
  EXPECT_FALSE(sink.Write("HTTP/1.1 204 No Content\r\n\r\n"));
  close(fds[1]);
  FdSource source(fds[0]);
  EXPECT_EQ(source.ReadAll().value(), "HTTP/1.1 204 No Content\r\n\r\n");
  close(fds[0]);

  FdSink closed(fds[1]);
  EXPECT_TRUE(closed.Write("x").Text().starts_with("write response: ")) << closed.Write("x").Text();
}

}  // namespace
}  // namespace pavlet::protocol
