/*
 * Turns an error code of the HTTP parser into an error text with fixed wording. HeadFailure puts a
 * common prefix before the phrase that Cause picks, and Cause compares the code with known parser
 * errors, one group after another, ending in a general phrase. No state is kept, so equal codes
 * give equal texts.
 */
#include "protocol/head_failure.h"

#include <boost/beast/http/error.hpp>
#include <string_view>

#include "common/format.h"

namespace pavlet::protocol {
namespace {

namespace http = boost::beast::http;

// Codes that only newer releases of the parser have are named through the template parameter,
// so that the check compiles, and never matches, on a release without them.
template <typename Code>
bool IsRepeatedLength(const boost::beast::error_code& code) {
  // The requires test yields false for a missing name only because Code is a template parameter;
  // with http::error written here directly, the missing name would be a compile error.
  if constexpr (requires { Code::multiple_content_length; }) {
    return code == Code::multiple_content_length;
  }
  return false;
}

template <typename Code>
bool IsFieldTooLarge(const boost::beast::error_code& code) {
  // Both names must exist for this branch to be compiled; a parser with just one of them gets the
  // general phrase for it.
  if constexpr (requires {
                  Code::header_field_name_too_large;
                  Code::header_field_value_too_large;
                }) {
    return code == Code::header_field_name_too_large || code == Code::header_field_value_too_large;
  }
  return false;
}

std::string_view Cause(const boost::beast::error_code& code) {
  if (code == http::error::bad_content_length || IsRepeatedLength<http::error>(code)) {
    return "invalid Content-Length";
  }
  if (code == http::error::header_limit || code == http::error::buffer_overflow ||
      IsFieldTooLarge<http::error>(code)) {
    return "request header section too large";
  }
  if (code == http::error::need_more || code == http::error::partial_message) {
    return "incomplete head";
  }
  if (code == http::error::bad_line_ending) return "invalid line ending";
  if (code == http::error::bad_method) return "invalid method";
  if (code == http::error::bad_target) return "invalid request target";
  if (code == http::error::bad_version) return "invalid HTTP version";
  if (code == http::error::bad_field) return "invalid header line";
  if (code == http::error::bad_value) return "invalid header value";
  if (code == http::error::bad_obs_fold) return "invalid folded header line";
  if (code == http::error::bad_transfer_encoding) return "invalid Transfer-Encoding";
  // Codes of other error categories end here too.
  return "invalid request head";
}

}  // namespace

Error HeadFailure(const boost::beast::error_code& code) {
  return Errorf("malformed HTTP request: %s", Cause(code));
}

}  // namespace pavlet::protocol
