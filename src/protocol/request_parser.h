// Reading one plug-in request in HTTP/1.x form: the request head is parsed at once, the body is
// framed over the rest of the stream and read only when a handler reads it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "protocol/protocol.h"
#include "protocol/streams.h"

namespace pavlet::protocol {

// The largest request head (request line, header lines, empty line) that is accepted.
inline constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// The largest whole request, head and body together. The agent's requests are a few kilobytes;
// anything near this is not one of them and is not held in memory.
inline constexpr std::size_t kMaxRequestBytes = 1 << 20;

struct ParsedRequest {
  std::shared_ptr<Request> request;
  // The request's path with percent escapes decoded and without the query: what routes match.
  std::string decoded_path;
};

// Reads one request head from `in`; the request's `Body` keeps reading from `in`. Line ends may
// be CRLF or a bare LF, the same in every line of the head and of a chunked body's framing (see
// LineEnd), and one empty line before the request line is passed over. Header names are stored
// in canonical form, repeated headers keep every value in order, and "Host" is dropped. Errors:
// "EOF" for a stream that ends before the request line, "unexpected EOF" for one that ends
// inside the head, "request header section too large" beyond kMaxHeaderBytes, "malformed HTTP
// request: ..." for what the HTTP grammar refuses (bad request line, version, header line or
// Content-Length, "mixed line ends", "obsolete line folding" for a header line that begins with
// a space or a tab), "unsupported HTTP version ...",
// "unsupported transfer encoding ..." for anything but a single "chunked", and "parse ..." for a
// request-target that is not a path, an absolute URI or "*". A "Content-Length" that takes the
// request past kMaxRequestBytes is "request too large"; a chunked body that does so fails with
// the same error when it is read, at the byte that crosses the limit. Read errors of `in` come
// back as they are.
Result<ParsedRequest> ParseRequest(const std::shared_ptr<BufferedReader>& in);

}  // namespace pavlet::protocol
