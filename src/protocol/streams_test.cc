/*
 * Checks that BufferedReader hands out a source's bytes in order, by line, by small read or all at
 * once, and reports the source's error only after them. The last test sends bytes through a real
 * pipe with FdSink and FdSource.
 */
#include "protocol/streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/ok.h"
#include "fakes/piece_source.h"

namespace pavlet::protocol {
namespace {

TEST(BufferedReaderTest, ReadLine) {
  BufferedReader in(std::make_shared<PieceSource>("one\ntwo\r\nlonger line\nend", 2), 16);
  EXPECT_EQ(Ok(in.ReadLine(100)), "one\n");
  EXPECT_EQ(Ok(in.ReadLine(100)), "two\r\n");
  EXPECT_EQ(Ok(in.ReadLine(6)), "longer");  // cut at the limit
  EXPECT_EQ(Ok(in.ReadLine(100)), " line\n");
  EXPECT_EQ(Ok(in.ReadLine(100)), "end");  // the end of the stream, no line end
  EXPECT_EQ(Ok(in.ReadLine(100)), "");
}

TEST(BufferedReaderTest, SourceErrorFollowsTheBufferedBytes) {
  BufferedReader in(std::make_shared<PieceSource>("abc", 64, Error::New("read request: EIO")));
  char buffer[2];
  EXPECT_EQ(Ok(in.Read(buffer, 2)), 2u);
  // Only 'c' is left, so this read comes back short and without the error, which the calls below
  // then meet.
  EXPECT_EQ(Ok(in.Read(buffer, 2)), 1u);
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_EQ(in.ReadAll().err().Text(), "read request: EIO");
  // Reporting the error once does not use it up.
  EXPECT_EQ(in.ReadLine(10).err().Text(), "read request: EIO");
}

TEST(BufferedReaderTest, LargeReadsAfterSmallOnes) {
  std::string data(20000, 'x');
  data[0] = 'a';
  data[19999] = 'z';
  BufferedReader in(std::make_shared<PieceSource>(data, 5000));
  char byte;
  ASSERT_EQ(Ok(in.Read(&byte, 1)), 1u);
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(std::string(1, byte) + Ok(in.ReadAll()), data);
}

TEST(FdStreamsTest, RoundTripThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdSink sink(fds[1]);
  EXPECT_FALSE(sink.Write("HTTP/1.1 204 No Content\r\n\r\n"));
  // A pipe gives end of file only once its write end is closed; without this ReadAll would wait
  // for ever.
  close(fds[1]);
  FdSource source(fds[0]);
  EXPECT_EQ(Ok(source.ReadAll()), "HTTP/1.1 204 No Content\r\n\r\n");
  close(fds[0]);

  // The number in fds[1] no longer names an open descriptor, so writing to it must fail.
  FdSink closed(fds[1]);
  EXPECT_TRUE(closed.Write("x").Text().starts_with("write response: ")) << closed.Write("x").Text();
}

}  // namespace
}  // namespace pavlet::protocol
