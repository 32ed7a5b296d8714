/*
 * Runs the body readers over literal wire bytes and checks the data, the exact error text and what
 * remains in the stream afterwards. Stream sets the size of the pieces in which the bytes arrive,
 * so a reader can be tested with lines and data split at awkward places. One table covers chunked
 * decoding, and separate tests cover the end of each kind of body.
 */
#include "protocol/body_framing.h"

#include <gtest/gtest.h>

#include "fakes/ok.h"
#include "fakes/piece_source.h"

namespace pavlet::protocol {
namespace {

std::shared_ptr<BufferedReader> Stream(std::string data, std::size_t piece_size) {
  return std::make_shared<BufferedReader>(
      std::make_shared<PieceSource>(std::move(data), piece_size));
}

TEST(ChunkedBodyTest, DecodesOrFails) {
  constexpr LineEnd kCrlf = LineEnd::kCrlf;
  constexpr char kBadExtension[] = "malformed chunked encoding: bad chunk extension";
  constexpr char kMixed[] = "malformed chunked encoding: mixed line ends";
  // In failing rows `data` stays empty and is not compared. A "\n" inside a quoted extension ends
  // the framing line: with a CRLF head that is a mixed line end, while with an LF head the line
  // passes that check and fails for its unclosed quote.
  struct Case {
    std::string wire;
    std::string data;
    std::string error;
    LineEnd line_end = kCrlf;  // how the request head's lines ended
  } cases[] = {
      {"5\r\nhello\r\n6;name=value\r\n world\r\n0\r\n\r\n", "hello world", ""},
      {"5\nhello\n0\n\n", "hello", "", LineEnd::kLf},
      {"A\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n", "0123456789", ""},
      {"0\r\n\r\n", "", ""},
      {"5\r\nhelloXX0\r\n\r\n", "", "malformed chunked encoding"},
      {"5x\r\nhello\r\n", "", "invalid byte in chunk length"},
      {"\r\n", "", "malformed chunked encoding: empty chunk size"},
      {"11111111111111111\r\n", "", "http chunk length too large"},
      {"5\r\nhel", "", "unexpected EOF"},
      {"5\r\nhello\r\n", "", "unexpected EOF"},
      {"0\r\nX-Trailer: t\r\n", "", "unexpected EOF"},
      {"5;" + std::string(5000, 'e') + "\r\nhello\r\n0\r\n\r\n", "", "header line too long"},
      // Every framing line ends as the head's did: size lines, data ends, trailer, last line.
      {"5\nhello\r\n0\r\n\r\n", "", kMixed},
      {"5\r\nhello\n0\r\n\r\n", "", kMixed},
      {"0\r\nX-Trailer: t\n\r\n", "", kMixed},
      {"0\r\n\n", "", kMixed},
      {"5\r\nhello\r\n0\r\n\r\n", "", kMixed, LineEnd::kLf},
      // Extensions: token names, token or quoted values, blanks around ";" and "=".
      {"5 ; a ; b = c;d=\"e;\\\"f\\\\ \t\x80\"\t\r\nhello\r\n0;z\r\n\r\n", "hello", ""},
      {"5;a=\"x\ny\"\r\nhello\r\n0\r\n\r\n", "", kMixed},
      {"5;a=\"x\ny\"\nhello\n0\n\n", "", kBadExtension, LineEnd::kLf},
      {"5;a=\"x\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;a=\"x\\\"\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;a=x\"y\"\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;a=\"\x01\"\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;a\rb\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;a=\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;=b\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
      {"5;a b\r\nhello\r\n0\r\n\r\n", "", kBadExtension},
  };
  for (const auto& c : cases) {
    // Single bytes split each line end and size line across reads, while 64 KiB exceeds the
    // longest wire text here; the outcome must not depend on it.
    for (std::size_t piece : {std::size_t{1}, std::size_t{64 * 1024}}) {
      ChunkedBody body(Stream(c.wire, piece), c.line_end);
      auto all = body.ReadAll();
      EXPECT_EQ(all.err().Text(), c.error) << testing::PrintToString(c.wire);
      if (all.ok()) {
        EXPECT_EQ(all.value(), c.data) << testing::PrintToString(c.wire);
      }
      // One more read after the end must repeat the error, or give none again for a body that was
      // decoded.
      char byte;
      EXPECT_EQ(body.Read(&byte, 1).err().Text(), c.error) << "the outcome repeats";
    }
  }
}

TEST(ChunkedBodyTest, StopsAtTheEndOfTheBody) {
  // "NEXT" stands for whatever follows the body; taking even one byte past the empty line after
  // the last chunk would damage it.
  auto in = Stream("3\r\nabc\r\n0\r\n\r\nNEXT", 1);
  EXPECT_EQ(Ok(ChunkedBody(in, LineEnd::kCrlf).ReadAll()), "abc");
  EXPECT_EQ(Ok(in->ReadAll()), "NEXT");
}

TEST(LengthBodyTest, ReadsExactlyTheLength) {
  // Pieces of two bytes put the body's end inside "cN", so the reader must hand out "c" and keep
  // "N" for the next user of the stream.
  auto in = Stream("abcNEXT", 2);
  auto body = LengthBody(in, 3).ReadAll();
  EXPECT_FALSE(body.err());
  EXPECT_EQ(body.value(), "abc");
  EXPECT_EQ(Ok(in->ReadAll()), "NEXT");

  // Three bytes are promised and two arrive, so the early end must be an error and not a short
  // body.
  auto short_body = LengthBody(Stream("ab", 1), 3).ReadAll();
  EXPECT_EQ(short_body.err().Text(), "unexpected EOF");
}

}  // namespace
}  // namespace pavlet::protocol
