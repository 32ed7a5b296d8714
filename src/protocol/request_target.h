// The request-target of a request line, checked and put back together.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace pavlet::protocol {

struct RequestTarget {
  // The target as text: the path in escaped form, then "?" and the query when the target had
  // one; scheme (in lower case) and authority in front for an absolute URI.
  std::string text;
  // The path with percent escapes decoded, without the query; empty for an absolute URI
  // without a path.
  std::string decoded_path;
};

// Parses an origin-form target ("/path?query"), an absolute URI ("scheme://host/path?query",
// or "scheme:opaque") or "*". Fails with "invalid URI for request" for anything else and with
// an "invalid URL escape" error for a "%" not followed by two hexadecimal digits in the path.
Result<RequestTarget> ParseRequestTarget(std::string_view target);

}  // namespace pavlet::protocol
