/*
 * Decodes a request body from the stream behind the head, either by counting down a length or by
 * taking chunked framing apart. Both Read methods put data straight into the caller's buffer and
 * leave whatever follows the body in the shared reader. When a chunk is used up, ChunkedBody::Read
 * calls NextChunk, which gets its lines from ReadFramingLine and the size from ParseChunkSize. The
 * count of bytes left, the end flag and the stored error carry the state from one read to the
 * next.
 */
#include "protocol/body_framing.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "common/strings.h"

namespace pavlet::protocol {
namespace {

// Longest line of chunk framing (a chunk size with extensions, or a trailer field).
constexpr std::size_t kMaxFramingLine = 4096;

Error UnexpectedEnd() { return Error::New("unexpected EOF"); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

void SkipSpaceAndTab(std::string_view text, std::size_t& i) {
  while (i < text.size() && IsSpaceOrTab(text[i])) ++i;
}

// A token at `i` (one or more token characters), moving past it.
bool SkipToken(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && IsHttpTokenChar(text[i])) ++i;
  return i > start;
}

// A byte that may stand in a quoted string as it is (qdtext), or after a backslash.
bool IsQuotedText(char c) {
  // Where char is signed, bytes from 0x80 up are negative, so the ranges are tested on the
  // unsigned value.
  const auto byte = static_cast<unsigned char>(c);
  return c == '\t' || c == ' ' || c == '!' || (byte >= 0x23 && byte <= 0x7e && c != '\\') ||
         byte >= 0x80;
}
// Wider than IsQuotedText: after a backslash the quote and the backslash itself are allowed too.
bool IsQuotable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7f);
}

// A quoted string at `i`, which holds its opening quote, moving past its closing one.
bool SkipQuotedString(std::string_view text, std::size_t& i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '"') {
      ++i;
      return true;
    }
    if (text[i] == '\\') {
      // The end is tested before the byte is read, so a trailing backslash fails cleanly. The loop
      // then steps past the escaped byte, which keeps an escaped quote from closing the string.
      if (++i == text.size() || !IsQuotable(text[i])) return false;
    } else if (!IsQuotedText(text[i])) {
      return false;
    }
  }
  return false;  // no closing quote
}

// chunk-ext = *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ) (RFC 9112 7.1.1).
bool IsChunkExtension(std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    SkipSpaceAndTab(text, i);
    if (i == text.size()) return true;
    if (text[i] != ';') return false;
    SkipSpaceAndTab(text, ++i);
    if (!SkipToken(text, i)) return false;
    SkipSpaceAndTab(text, i);
    // An extension without a value goes back to the top, which accepts only the end or another
    // ";". In "5;a b" the "b" is found there and refused.
    if (i == text.size() || text[i] != '=') continue;
    SkipSpaceAndTab(text, ++i);
    const bool has_value =
        i < text.size() && text[i] == '"' ? SkipQuotedString(text, i) : SkipToken(text, i);
    if (!has_value) return false;
  }
}

Result<std::uint64_t> ParseChunkSize(std::string_view line) {
  // Without a ";" find gives npos, which min turns into the line's length, leaving an empty
  // extension that passes.
  const std::size_t extension = std::min(line.find(';'), line.size());
  if (!IsChunkExtension(line.substr(extension))) {
    return Error::New("malformed chunked encoding: bad chunk extension");
  }
  line = line.substr(0, extension);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return Error::New("malformed chunked encoding: empty chunk size");
  std::uint64_t size = 0;
  for (char c : line) {
    int digit = HexDigit(c);
    if (digit < 0) return Error::New("invalid byte in chunk length");
    // Tested before the shift, which would push the top four bits out. Sixteen digits "1" still
    // fit; the seventeenth finds the size above the limit and fails.
    if (size > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
      return Error::New("http chunk length too large");
    }
    size = (size << 4) | static_cast<std::uint64_t>(digit);
  }
  return size;
}

}  // namespace

FramingLine SplitLineEnd(std::string_view line) {
  // Removes at most one "\r". The result points into `line` and must not outlive it.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (!line.ends_with('\r')) return {line, LineEnd::kLf};
  line.remove_suffix(1);
  return {line, LineEnd::kCrlf};
}

Result<std::size_t> LengthBody::Read(char* buffer, std::size_t size) {
  // A read of size 0 must stop here, or its 0 would look like an early end below.
  if (remaining_ == 0 || size == 0) return 0;
  // The minimum is taken in 64 bits, so a long remaining length is not cut to std::size_t first.
  auto n = in_->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_)));
  if (!n.ok()) return n;
  remaining_ -= n.value();
  if (n.value() == 0) return UnexpectedEnd();
  return n;
}

Result<std::size_t> ChunkedBody::Read(char* buffer, std::size_t size) {
  // After a framing error the position within the chunks is no longer known, so no later read
  // touches the stream.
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
    // In "5\r\nhelloXX0\r\n" the line after the five data bytes is "XX0", not empty, so the stated
    // size was wrong.
    if (!end.value().empty()) return Error::New("malformed chunked encoding");
  }
  started_ = true;
  auto line = ReadFramingLine();
  if (!line.ok()) return line.err();
  auto size = ParseChunkSize(line.value());
  if (!size.ok()) return size.err();
  if (size.value() == 0) {
    // Set even if the trailer then fails; Read tests the error before this flag, so the failure is
    // still reported.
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
  // One byte above the limit tells the two failures apart: more than 4096 bytes without "\n" is a
  // line too long, fewer mean that the stream ended.
  auto line = in_->ReadLine(kMaxFramingLine + 1);
  if (!line.ok()) return line;
  if (!line.value().ends_with('\n')) {
    if (line.value().size() > kMaxFramingLine) return Error::New("header line too long");
    return UnexpectedEnd();
  }
  const FramingLine framing = SplitLineEnd(line.value());
  if (framing.end != line_end_) return Error::New("malformed chunked encoding: mixed line ends");
  // Copied because the text points into `line`, which ends with this call.
  return std::string(framing.text);
}

}  // namespace pavlet::protocol
