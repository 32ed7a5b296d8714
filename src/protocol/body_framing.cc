#include "protocol/body_framing.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace pavlet::protocol {
namespace {

// Longest line of chunk framing (a chunk size with extensions, or a trailer field).
constexpr std::size_t kMaxFramingLine = 4096;

Error UnexpectedEnd() { return Error::New("unexpected EOF"); }

std::string_view TrimLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::uint64_t> ParseChunkSize(std::string_view line) {
  line = line.substr(0, line.find(';'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return Error::New("malformed chunked encoding: empty chunk size");
  std::uint64_t size = 0;
  for (char c : line) {
    int digit = HexDigit(c);
    if (digit < 0) return Error::New("invalid byte in chunk length");
    if (size > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
      return Error::New("http chunk length too large");
    }
    size = (size << 4) | static_cast<std::uint64_t>(digit);
  }
  return size;
}

}  // namespace

Result<std::size_t> LengthBody::Read(char* buffer, std::size_t size) {
  if (remaining_ == 0 || size == 0) return 0;
  auto n = in_->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_)));
  if (!n.ok()) return n;
  remaining_ -= n.value();
  if (n.value() == 0) return UnexpectedEnd();
  return n;
}

Result<std::size_t> ChunkedBody::Read(char* buffer, std::size_t size) {
  if (err_) return err_;
  if (size == 0) return 0;
  if (chunk_left_ == 0 && !done_) err_ = NextChunk();
  if (err_) return err_;
  if (done_) return 0;
  auto n = in_->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk_left_)));
  if (!n.ok()) {
    err_ = n.err();
    return n;
  }
  if (n.value() == 0) {
    err_ = UnexpectedEnd();
    return err_;
  }
  chunk_left_ -= n.value();
  return n;
}

Error ChunkedBody::NextChunk() {
  // Every chunk's data ends with a line end of its own.
  if (started_) {
    auto end = ReadFramingLine();
    if (!end.ok()) return end.err();
    if (!end.value().empty()) return Error::New("malformed chunked encoding");
  }
  started_ = true;
  auto line = ReadFramingLine();
  if (!line.ok()) return line.err();
  auto size = ParseChunkSize(line.value());
  if (!size.ok()) return size.err();
  if (size.value() == 0) {
    done_ = true;
    return SkipTrailer();
  }
  chunk_left_ = size.value();
  return Error();
}

Error ChunkedBody::SkipTrailer() {
  for (;;) {
    auto line = ReadFramingLine();
    if (!line.ok()) return line.err();
    if (line.value().empty()) return Error();
  }
}

Result<std::string> ChunkedBody::ReadFramingLine() {
  auto line = in_->ReadLine(kMaxFramingLine + 1);
  if (!line.ok()) return line;
  if (!line.value().ends_with('\n')) {
    if (line.value().size() > kMaxFramingLine) return Error::New("header line too long");
    return UnexpectedEnd();
  }
  return std::string(TrimLineEnd(line.value()));
}

}  // namespace pavlet::protocol
