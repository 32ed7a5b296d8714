// Request bodies framed by a length or by chunked transfer coding, read lazily from the stream
// that carried the request head.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/protocol.h"
#include "protocol/streams.h"

namespace pavlet::protocol {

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

// The data of a chunked body: chunk extensions and trailer fields are read and dropped. A
// malformed chunk, or a stream that ends before the last chunk, is an error that every later
// read repeats.
class ChunkedBody final : public BodyReader {
 public:
  explicit ChunkedBody(std::shared_ptr<BufferedReader> in) : in_(std::move(in)) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  // Moves to the next chunk with data, or to the end after the last chunk and the trailer.
  Error NextChunk();
  Error SkipTrailer();
  // Reads one line of chunk framing without its line end.
  Result<std::string> ReadFramingLine();

  std::shared_ptr<BufferedReader> in_;
  std::uint64_t chunk_left_ = 0;
  bool started_ = false;
  bool done_ = false;
  Error err_;
};

}  // namespace pavlet::protocol
