#include "protocol/request_parser.h"

#include <algorithm>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/format.h"
#include "common/strings.h"
#include "protocol/body_framing.h"
#include "protocol/head_failure.h"
#include "protocol/request_target.h"

namespace pavlet::protocol {
namespace {

namespace http = boost::beast::http;

// What the request head says, before it becomes a Request.
struct Head {
  std::string target;
  unsigned version = 0;
  std::vector<std::pair<std::string, std::string>> fields;
  bool chunked = false;
  std::optional<std::uint64_t> content_length;
};

constexpr char kTooLarge[] = "request too large";

// The request head as read: its lines, every one ended with CRLF (the HTTP parser below
// refuses bare LF), how they ended on the stream, and the bytes taken from it.
struct RawHead {
  std::string text;
  LineEnd line_end = LineEnd::kCrlf;
  std::size_t bytes = 0;
};

// Checks one line of the head against the ones before it: every line ends as the first did, and
// no header line is an obsolete folded continuation (one that begins with a space or a tab),
// which senders join or split differently.
Error CheckHeadLine(const RawHead& head, const FramingLine& line, bool first) {
  if (!first && line.end != head.line_end) {
    return Error::New("malformed HTTP request: mixed line ends");
  }
  if (!head.text.empty() && (line.text.starts_with(' ') || line.text.starts_with('\t'))) {
    return Error::New("malformed HTTP request: obsolete line folding");
  }
  return Error();
}

// Reads the request line and header lines through the empty line. One empty line before the
// request line is passed over, as RFC 9112 allows.
Result<RawHead> ReadHead(BufferedReader& in) {
  RawHead head;
  bool passed_empty_line = false;
  for (bool first = true;; first = false) {
    std::size_t budget = kMaxHeaderBytes - head.bytes;
    auto line = in.ReadLine(budget + 1);
    if (!line.ok()) return line.err();
    if (line.value().size() > budget) return Error::New("request header section too large");
    if (!line.value().ends_with('\n')) {
      return Error::New(first && line.value().empty() ? "EOF" : "unexpected EOF");
    }
    head.bytes += line.value().size();
    const FramingLine framing = SplitLineEnd(line.value());
    if (Error err = CheckHeadLine(head, framing, first)) return err;
    if (first) head.line_end = framing.end;
    if (head.text.empty() && framing.text.empty()) {
      if (!passed_empty_line) {
        passed_empty_line = true;
        continue;
      }
      return Error::New("malformed HTTP request: empty request line");
    }
    head.text.append(framing.text);
    head.text.append("\r\n");
    if (framing.text.empty()) return head;
  }
}

// Collects the request head as the HTTP parser reports it. The parser's own header container
// is not used: it cannot hold a field value over 64 KiB.
class HeadParser final : public http::basic_parser<true> {
 public:
  Head head;

 private:
  void on_request_impl(http::verb, boost::beast::string_view, boost::beast::string_view target,
                       int version, boost::beast::error_code&) override {
    head.target = std::string(target);
    head.version = static_cast<unsigned>(version);
  }
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
  void on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value,
                     boost::beast::error_code&) override {
    head.fields.emplace_back(
        std::string(name),
        std::string(Trim(std::string_view(value.data(), value.size()), kSpaceAndTab)));
  }
  void on_header_impl(boost::beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&,
                         boost::beast::error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code&) override {
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view,
                            boost::beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::beast::error_code&) override {
    return body.size();
  }
  void on_finish_impl(boost::beast::error_code&) override {}
};

Result<Head> ParseHeadFields(const std::string& text) {
  HeadParser parser;
  // Only the head is handed over; the body is framed from the stream afterwards.
  parser.eager(false);
  parser.header_limit(std::numeric_limits<std::uint32_t>::max());
  // An unset limit would be the natural "no limit", but Boost 1.74 compares the length against
  // the unset value and refuses every Content-Length.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(text), ec);
  if (ec) return HeadFailure(ec);
  if (!parser.is_header_done()) return Error::New("malformed HTTP request: incomplete head");
  parser.head.chunked = parser.chunked();
  if (auto length = parser.content_length()) parser.head.content_length = *length;
  return std::move(parser.head);
}

// Only a lone "chunked" coding is understood; anything else would leave the body unframed.
Error CheckTransferEncoding(const Headers& headers) {
  auto codings = headers.GetKeyValues("Transfer-Encoding");
  if (codings.empty()) return Error();
  if (codings.size() == 1 && EqualFoldAscii(codings[0], "chunked")) return Error();
  std::string all;
  for (const auto& coding : codings) all += (all.empty() ? "" : ", ") + coding;
  return Errorf("unsupported transfer encoding: \"%s\"", all);
}

// A chunked body's data, refused once it passes `limit` bytes.
class CappedBody final : public BodyReader {
 public:
  CappedBody(std::shared_ptr<BodyReader> body, std::uint64_t limit)
      : body_(std::move(body)), left_(limit) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    // One byte more than allowed is asked for, so that crossing the limit shows.
    auto n =
        body_->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, left_ + 1)));
    if (!n.ok()) return n;
    if (n.value() > left_) return Error::New(kTooLarge);
    left_ -= n.value();
    return n;
  }

 private:
  std::shared_ptr<BodyReader> body_;
  std::uint64_t left_;
};

std::shared_ptr<BodyReader> FrameBody(const Head& head, const std::shared_ptr<BufferedReader>& in,
                                      const RawHead& raw) {
  const std::uint64_t room = kMaxRequestBytes - std::min(raw.bytes, kMaxRequestBytes);
  if (head.chunked) {
    return std::make_shared<CappedBody>(std::make_shared<ChunkedBody>(in, raw.line_end), room);
  }
  if (head.content_length.value_or(0) > 0) {
    return std::make_shared<LengthBody>(in, *head.content_length);
  }
  return std::make_shared<StringBody>("");
}

Result<ParsedRequest> BuildRequest(const Head& head, const std::shared_ptr<BufferedReader>& in,
                                   const RawHead& raw) {
  if (head.version / 10 != 1) {
    return Errorf("unsupported HTTP version %d.%d", head.version / 10, head.version % 10);
  }
  if (!head.chunked && head.content_length.value_or(0) > kMaxRequestBytes - raw.bytes) {
    return Error::New(kTooLarge);
  }
  auto request = std::make_shared<Request>();
  for (const auto& [name, value] : head.fields) {
    std::string key = CanonicalHeaderName(name);
    if (key != "Host") request->headers[key].push_back(value);
  }
  if (Error err = CheckTransferEncoding(request->headers)) return err;
  auto target = ParseRequestTarget(head.target);
  if (!target.ok()) return Errorf("parse \"%s\": %s", head.target, target.err().Text());
  request->path = std::move(target.value().text);
  request->body = FrameBody(head, in, raw);
  return {{std::move(request), std::move(target.value().decoded_path)}};
}

}  // namespace

Result<ParsedRequest> ParseRequest(const std::shared_ptr<BufferedReader>& in) {
  auto head = ReadHead(*in);
  if (!head.ok()) return head.err();
  try {
    auto fields = ParseHeadFields(head.value().text);
    if (!fields.ok()) return fields.err();
    return BuildRequest(fields.value(), in, head.value());
  } catch (const std::exception&) {
    // The parser's own text of a fault is no wording the agent should see.
    return Error::New("malformed HTTP request: invalid request head");
  }
}

}  // namespace pavlet::protocol
