// Request bodies framed by a length or by chunked transfer coding, read lazily from the stream
// that carried the request head.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "protocol/protocol.h"
#include "protocol/streams.h"

namespace pavlet::protocol {

// How the lines of one request end. The agent ends every line with CRLF; a request whose lines
// all end in a bare LF is read too. A request that mixes the two is refused: a sender and the
// plug-in could frame it differently.
enum class LineEnd { kCrlf, kLf };

// One line as read through its "\n": the text before the line end, and how it ends.
struct FramingLine {
  std::string_view text;
  LineEnd end;
};
FramingLine SplitLineEnd(std::string_view line);

// Exactly `length` bytes of `in`; a stream that ends sooner gives "unexpected EOF".
class LengthBody final : public BodyReader {
 public:
  LengthBody(std::shared_ptr<BufferedReader> in, std::uint64_t length)
      : in_(std::move(in)), remaining_(length) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  std::shared_ptr<BufferedReader> in_;
  std::uint64_t remaining_;
};

// The data of a chunked body: chunk extensions and trailer fields are read and dropped. Every
// line of the framing must end as the request head's lines did (`line_end`), and chunk
// extensions must be what RFC 9112 allows (names and values that are tokens, or values in
// balanced quotes). A malformed chunk, or a stream that ends before the last chunk, is an error
// that every later read repeats.
class ChunkedBody final : public BodyReader {
 public:
  ChunkedBody(std::shared_ptr<BufferedReader> in, LineEnd line_end)
      : in_(std::move(in)), line_end_(line_end) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  // Moves to the next chunk with data, or to the end after the last chunk and the trailer.
  Error NextChunk();
  Error SkipTrailer();
  // Reads one line of chunk framing without its line end.
  Result<std::string> ReadFramingLine();

  std::shared_ptr<BufferedReader> in_;
  LineEnd line_end_;
  std::uint64_t chunk_left_ = 0;
  bool started_ = false;
  bool done_ = false;
  Error err_;
};

}  // namespace pavlet::protocol
