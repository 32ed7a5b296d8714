/*
 * Turns a Request into one exchange through the transport module and copies the outcome into C++
 * objects. HTTPClient::Do checks the address and headers first, then loads the module, picks a
 * proxy and fills a C request whose pointers borrow from local strings and from the caller's
 * Request. The answer is copied out before it is released, with its header block parsed into
 * canonical keys. Errors, whether found here or reported by the module, get their text from
 * TransportErrorText, which uses the shown URL.
 */
#include "outbound/http_client.h"

#include <algorithm>
#include <vector>

#include "common/strings.h"
#include "outbound/transport.h"

namespace pavlet::webclient {
namespace {

// IsSecretHeader compares these with canonical names, so an entry must be spelled in canonical
// form to match.
constexpr std::string_view kSecretHeaders[] = {"Proxy-Authorization", "Authorization"};
constexpr std::string_view kMask = "*****";

bool ValidHeaderName(std::string_view name) {
  // The loop below would accept an empty name, so it is refused first.
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsHttpTokenChar(c)) return false;
  }
  return true;
}

// Control characters other than tab would end the line or confuse the receiver.
bool ValidHeaderValue(std::string_view value) {
  for (char c : value) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative, and
    // the test against 0x20 would refuse UTF-8 values.
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

bool IsSecretHeader(std::string_view name) {
  for (auto secret : kSecretHeaders) {
    if (CanonicalHeaderName(name) == secret) return true;
  }
  return false;
}

// "POST" -> "Post", as error texts name the operation.
std::string OperationName(std::string_view method) {
  // An empty method counts as GET, which also guarantees the first character that the split below
  // relies on.
  std::string name(method.empty() ? "GET" : method);
  return name.substr(0, 1) + AsciiLowered(std::string_view(name).substr(1));
}

// PAVLET_TRANSPORT_FAILED adds no suffix, so a request refused before sending never reads as a
// timeout or an unreachable host.
Error Failed(const Request& request, std::string_view detail) {
  return TransportErrorText(request.method, request.Shown(), PAVLET_TRANSPORT_FAILED, detail);
}

// The transport's lines: one per value; libcurl sends "Name;" as a header with no value.
Result<std::vector<std::string>> HeaderLines(const protocol::Headers& headers) {
  std::vector<std::string> lines;
  for (const auto& [name, values] : headers) {
    if (!ValidHeaderName(name)) {
      return Error::New("invalid header field name \"" + name + "\"");
    }
    for (const auto& value : values) {
      if (!ValidHeaderValue(value)) {
        return Error::New("invalid header field value for \"" + name + "\"");
      }
      // The value "a" under X-A gives "X-A: a" and an empty value gives "X-A;". A name with an
      // empty value list is still checked but yields no line.
      lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
  }
  return lines;
}

// The module allocates its buffers on first append, so an answer without a body can carry a null
// pointer; the checks keep null away from the string code. The bytes are copied, so the result
// outlives release().
std::shared_ptr<HttpResponse> ToResponse(const pavlet_transport_response& raw) {
  auto response = std::make_shared<HttpResponse>();
  response->status_code = static_cast<int>(raw.status);
  if (raw.headers) response->header = ParseHeaderLines({raw.headers, raw.headers_size});
  if (raw.body) response->body.assign(raw.body, raw.body_size);
  return response;
}

}  // namespace

void FormatValue(std::string& out, const Request& request, FormatSpec form) {
  RecordPrinter record(out, form);
  record.Field("Method", request.method).Field("URL", request.Shown());
  // The masking below works on this copy; the request itself keeps its real credentials for
  // sending.
  protocol::Headers shown = request.header;
  for (auto& [name, values] : shown) {
    if (!IsSecretHeader(name)) continue;
    for (auto& value : values) value = kMask;
  }
  // Printed as a plain map whatever printer the header type has elsewhere.
  record.Field("Header",
               static_cast<const std::map<std::string, std::vector<std::string>>&>(shown));
}

// The result is always positive: 0 gives 600000, 30000 stays, 900000 is cut to 600000. That
// matters because the module sets no total time limit when it receives 0.
std::int64_t ExchangeLimitMs(std::int64_t configured_ms) {
  if (configured_ms <= 0) return kExchangeCeilingMs;
  return std::min(configured_ms, kExchangeCeilingMs);
}

HTTPClient::HTTPClient(Transport transport, bool verify_certificates, std::int64_t timeout_ms,
                       SystemProxy system_proxy)
    : transport_(std::move(transport)),
      verify_certificates_(verify_certificates),
      timeout_ms_(ExchangeLimitMs(timeout_ms)),
      system_proxy_(std::move(system_proxy)) {}

// Do calls this once per exchange, with the request's own URL.
std::string HTTPClient::ProxyFor(const URL& target) const {
  if (transport_.proxy.system) return system_proxy_.ForURL(target);
  return transport_.proxy.url;
}

Result<std::shared_ptr<HttpResponse>> HTTPClient::Do(const Request& request) const {
  Result<URL> target = ParseRequestURL(request.url, request.Shown());
  if (target.err()) return Failed(request, target.err().Text());
  // A relative address such as "/x" has an empty scheme and stops here, before the host check.
  if (target.value().scheme != "http" && target.value().scheme != "https") {
    return Failed(request, "unsupported protocol scheme \"" + target.value().scheme + "\"");
  }
  if (target.value().host.empty()) return Failed(request, "no Host in request URL");
  Result<std::vector<std::string>> lines = HeaderLines(request.header);
  if (lines.err()) return Failed(request, lines.err().Text());
  // Loaded only after the checks, so a malformed request gets its own error even where the module
  // cannot be loaded.
  Result<const pavlet_transport_api*> api = LoadTransport();
  if (api.err()) return Failed(request, api.err().Text());

  // These point into the strings held by `lines`, which must stay unchanged and alive until
  // perform() returns.
  std::vector<const char*> line_pointers;
  for (const auto& line : lines.value()) line_pointers.push_back(line.c_str());
  const std::string method = request.method.empty() ? "GET" : request.method;
  const std::string proxy = ProxyFor(target.value());
  const ProxyChoice& choice = transport_.proxy;
  // Configured credentials go only with the explicitly configured proxy, never with one taken from
  // the system settings. Otherwise the user stays null and the module sets no proxy login.
  const bool credentials = !choice.system && choice.has_credentials && !proxy.empty();

  pavlet_transport_request raw{};
  raw.method = method.c_str();
  raw.url = request.url.c_str();
  raw.header_lines = line_pointers.data();
  raw.header_count = line_pointers.size();
  raw.body = request.body.data();
  raw.body_size = request.body.size();
  raw.proxy = proxy.c_str();
  raw.proxy_user = credentials ? choice.user_name.c_str() : nullptr;
  raw.proxy_password = credentials ? choice.password.c_str() : nullptr;
  // For the numeric limits from here on, the module skips a value of 0 and libcurl's default
  // applies.
  raw.connect_timeout_ms = static_cast<long>(transport_.connect_timeout_ms);
  raw.timeout_ms = static_cast<long>(timeout_ms_);
  raw.keepalive_seconds = static_cast<long>(transport_.keep_alive_seconds);
  raw.expect_continue_ms = static_cast<long>(transport_.expect_continue_timeout_ms);
  raw.max_connections = static_cast<long>(transport_.max_idle_conns);
  raw.max_connection_age_seconds = static_cast<long>(transport_.idle_conn_timeout_seconds);
  raw.stall_seconds = static_cast<long>(transport_.stall_seconds);
  raw.verify_certificates = verify_certificates_ ? 1 : 0;

  pavlet_transport_response answer{};
  if (api.value()->perform(&raw, &answer) != PAVLET_TRANSPORT_OK) {
    // The error text is built before release(), while the answer is still intact.
    Error err = TransportErrorText(method, request.Shown(), answer.failure, answer.error);
    api.value()->release(&answer);
    return err;
  }
  std::shared_ptr<HttpResponse> response = ToResponse(answer);
  api.value()->release(&answer);
  return response;
}

Error TransportErrorText(std::string_view method, std::string_view shown_url, int failure,
                         std::string_view detail) {
  std::string text = OperationName(method) + " \"" + std::string(shown_url) + "\": ";
  text += detail;
  switch (failure) {
    case PAVLET_TRANSPORT_REFUSED:
      text += ": connection refused";
      break;
    case PAVLET_TRANSPORT_NO_SUCH_HOST:
      text += ": no such host";
      break;
    case PAVLET_TRANSPORT_TIMEOUT:
      text += ": timeout";
      break;
    default:
      break;
  }
  return Error::New(std::move(text));
}

protocol::Headers ParseHeaderLines(std::string_view block) {
  protocol::Headers headers;
  // The value a continuation line extends. It points into a vector that may reallocate when it
  // grows, so it is set again after each insertion.
  std::string* last = nullptr;
  while (!block.empty()) {
    auto end = block.find('\n');
    std::string_view line = block.substr(0, end);
    // Without a final newline the rest of the block is the last line, and emptying the block ends
    // the loop.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line is skipped and does not end the parsing.
    if (line.empty()) continue;
    if ((line.front() == ' ' || line.front() == '\t') && last != nullptr) {
      auto first = line.find_first_not_of(" \t");
      // Leading blanks shrink to one space, so "one" followed by "  two" becomes "one two"; a line
      // of blanks alone adds nothing.
      if (first != std::string_view::npos) *last += " " + std::string(line.substr(first));
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(colon + 1), kSpaceAndTab);
    // Names that differ only in case share one key, and repeated headers add values in order of
    // arrival.
    auto& values = headers[CanonicalHeaderName(line.substr(0, colon))];
    values.emplace_back(value);
    last = &values.back();
  }
  return headers;
}

}  // namespace pavlet::webclient
