// The answer of a remote server, as the HTTP clients return it.
#pragma once

#include <string>

#include "common/strings.h"
#include "protocol/protocol.h"

namespace pavlet {

// The most of an answer's body that an error, a notification or a record quotes.
inline constexpr std::size_t kMaxQuotedBodyBytes = 4096;

// The body has been read to its end and the connection closed.
struct HttpResponse {
  int status_code = 0;
  protocol::Headers header;
  std::string body;

  // The body as an error quotes it: cut at kMaxQuotedBodyBytes, with its length.
  std::string QuotedBody() const { return Shortened(body, kMaxQuotedBodyBytes); }
};

}  // namespace pavlet
