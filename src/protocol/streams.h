// The byte streams the server reads requests from and writes responses to, with file-descriptor
// and in-memory forms so that the server can run over standard input and output or in a test.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "protocol/protocol.h"

namespace pavlet::protocol {

// A writable byte stream.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `data`, or returns the error that stopped it.
  virtual Error Write(std::string_view data) = 0;
};

// Reads from a file descriptor that stays owned by the caller.
class FdSource final : public BodyReader {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  int fd_;
};

// Writes to a file descriptor that stays owned by the caller; no buffering of its own.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  Error Write(std::string_view data) override;

 private:
  int fd_;
};

// Collects everything written, in memory.
class StringSink final : public ByteSink {
 public:
  Error Write(std::string_view data) override;
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// Reads another stream through a buffer and adds line reads. Reads of at least the buffer's size
// go straight to the source once the buffer is empty. A source error is returned once the
// buffered bytes before it are used up, and from then on.
class BufferedReader final : public BodyReader {
 public:
  static constexpr std::size_t kDefaultSize = 4096;

  explicit BufferedReader(std::shared_ptr<BodyReader> source,
                          std::size_t buffer_size = kDefaultSize);

  Result<std::size_t> Read(char* buffer, std::size_t size) override;

  // Reads through the next "\n", which is kept. At the end of the stream returns what is left
  // without "\n" (possibly nothing). Stops after `max` bytes when no "\n" came by then, so a
  // result of `max` bytes without "\n" means the line is longer.
  Result<std::string> ReadLine(std::size_t max);

  std::size_t buffer_size() const { return buffer_.size(); }

 private:
  // Refills the empty buffer; false at the end of the stream or on error (kept in err_).
  bool Fill();

  std::shared_ptr<BodyReader> source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  Error err_;
};

}  // namespace pavlet::protocol
