/*
 * Moves bytes between descriptors or memory and the stream interfaces. The descriptor classes hide
 * interrupted calls, and the sink also hides partial writes. BufferedReader serves Read and
 * ReadLine from one buffer, whose unread bytes lie between begin_ and end_, so the two can be
 * mixed without losing data.
 */
#include "protocol/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/files.h"
#include "common/format.h"

namespace pavlet::protocol {

// May return fewer bytes than asked for; 0 marks the end of the stream.
Result<std::size_t> FdSource::Read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Errorf("read request: %s", ErrnoText(errno));
  }
}

Error FdSink::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errorf("write response: %s", ErrnoText(errno));
    // write may accept only part of the data, so the loop continues with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Error();
}

Error StringSink::Write(std::string_view data) {
  data_.append(data);
  return Error();
}

// The minimum of 16 keeps the buffer from being empty, as a zero-size read would look like the end
// of the stream.
BufferedReader::BufferedReader(std::shared_ptr<BodyReader> source, std::size_t buffer_size)
    : source_(std::move(source)), buffer_(std::max<std::size_t>(buffer_size, 16)) {}

// Call only when begin_ equals end_, since unread bytes would be overwritten. End and error both
// stick, so the source is not read again.
bool BufferedReader::Fill() {
  if (at_end_ || err_) return false;
  auto n = source_->Read(buffer_.data(), buffer_.size());
  begin_ = 0;
  end_ = 0;
  if (!n.ok()) {
    err_ = n.err();
    return false;
  }
  end_ = std::min(n.value(), buffer_.size());
  at_end_ = end_ == 0;
  return end_ > 0;
}

Result<std::size_t> BufferedReader::Read(char* buffer, std::size_t size) {
  // Answered before the source is touched, so that a zero-size read is not taken for the end.
  if (size == 0) return 0;
  if (begin_ == end_) {
    if (err_) return err_;
    if (at_end_) return 0;
    if (size >= buffer_.size()) {
      auto n = source_->Read(buffer, size);
      if (!n.ok()) {
        err_ = n.err();
        return n;
      }
      at_end_ = n.value() == 0;
      return std::min(n.value(), size);
    }
    if (!Fill()) {
      if (err_) return err_;
      return 0;
    }
  }
  // Hands out what is buffered without waiting for more, so a short result does not mean the end.
  std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(buffer, buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

Result<std::string> BufferedReader::ReadLine(std::size_t max) {
  std::string line;
  while (line.size() < max) {
    if (begin_ == end_ && !Fill()) {
      if (err_) return err_;
      break;
    }
    // Searching no further than `max` allows keeps the line within it.
    std::size_t available = std::min(end_ - begin_, max - line.size());
    const char* start = buffer_.data() + begin_;
    const void* newline = std::memchr(start, '\n', available);
    // With "ab\ncd" buffered, the newline is at offset 2 and 3 bytes are taken, leaving "cd" for
    // the next call.
    std::size_t take = newline
                           ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1
                           : available;
    line.append(start, take);
    begin_ += take;
    if (newline) break;
  }
  return line;
}

}  // namespace pavlet::protocol
