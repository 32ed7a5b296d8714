/*
 * Turns a Response into HTTP/1.1 text and hands it to a ByteSink. FormatResponse first settles
 * whether the response can be written at all: the status must be in range, and a stored decimal
 * length must match the body. Only then does it put together the status line, one line that tells
 * how the body ends, the remaining headers and the body. WriteResponse passes the finished text on
 * in a single Write, so a refused response leaves the sink untouched.
 */
#include "protocol/response_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>

#include "common/format.h"
#include "common/strings.h"

namespace pavlet::protocol {
namespace {

// The empty name is checked separately because all_of is true for an empty range.
bool IsToken(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), IsHttpTokenChar);
}

// Line breaks become spaces so that a value cannot start a line of its own; blanks around the
// value are dropped.
std::string CleanValue(std::string_view value) {
  // Line breaks are replaced before the trimming, so those at either end are dropped as blanks: "
  // first\r\nX: yes\n " becomes "first  X: yes".
  std::string out(value);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto first = std::find_if_not(out.begin(), out.end(), blank);
  // base() turns the reverse iterator into a forward one that points just past the last byte that
  // is not blank.
  auto last = std::find_if_not(out.rbegin(), out.rend(), blank).base();
  // For a value of blanks only, `first` is the end and `last` the beginning; the comparison keeps
  // that reversed range away from the string constructor.
  return first < last ? std::string(first, last) : std::string();
}

// Looks at the first stored value only. No result means that the header frames nothing, and the
// caller then treats the response as one without a length.
std::optional<std::uint64_t> DecimalLength(const Headers& headers) {
  auto it = headers.find("Content-Length");
  if (it == headers.end() || it->second.empty()) return std::nullopt;
  std::string value = CleanValue(it->second.front());
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  // from_chars stops at the first byte that is not a digit, so "5x" would pass as 5 without the
  // check of `end`. A minus sign or a number too big for 64 bits is reported through `ec`.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
    return std::nullopt;
  }
  return length;
}

// Connection holds a comma-separated list in any letter case, possibly over several values.
// "Keep-Alive, Close" is split into "keep-alive" and " close", and the second matches once it is
// trimmed.
bool SaysClose(const Headers& headers) {
  for (const auto& value : headers.GetKeyValues("Connection")) {
    std::string lower = AsciiLowered(value);
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = lower.find(',', start);
      // On the last item `comma` is npos; the count is then huge and substr clips it to the end.
      // The item is compared before the loop is left, so the last one is not missed.
      if (CleanValue(lower.substr(start, comma - start)) == "close") return true;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return false;
}

// The headers as written: the stored ones and the transaction ID.
Headers EffectiveHeaders(const Response& response) {
  // Works on a copy, so the caller's response keeps its stored X-Request-Id while the transaction
  // ID replaces it in the output.
  Headers headers = response.headers;
  headers.SetKeyValue("X-Request-Id", response.transaction_id);
  return headers;
}

void AppendHeaderLines(std::string& out, const Headers& headers) {
  for (const auto& [name, values] : headers) {
    // FormatResponse has already written the length line. The body goes out as plain bytes with
    // nothing after it, so a Transfer-Encoding or Trailer line would describe framing that is not
    // there.
    if (name == "Content-Length" || name == "Transfer-Encoding" || name == "Trailer") continue;
    if (!IsToken(name)) continue;
    for (const auto& value : values) out += name + ": " + CleanValue(value) + "\r\n";
  }
}

}  // namespace

namespace {

// The registered reason phrases (IANA's HTTP status code registry), sorted by status: a plain
// table, as no library on the machine offers one without a server or client around it.
struct Reason {
  int status;
  std::string_view text;
};
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
// StatusText searches by halves and needs this order; an entry put in the wrong place stops the
// build.
static_assert(std::is_sorted(std::begin(kReasons), std::end(kReasons),
                             [](const Reason& a, const Reason& b) { return a.status < b.status; }));

}  // namespace

// The search gives the first entry not below `status`: 306 lands on 307, so the number must be
// compared again, and 599 lands on the end, which must be ruled out before the entry is read. The
// text is a literal, so the returned view stays valid.
std::string_view StatusText(int status) {
  const auto* found = std::lower_bound(std::begin(kReasons), std::end(kReasons), status,
                                       [](const Reason& r, int s) { return r.status < s; });
  return found != std::end(kReasons) && found->status == status ? found->text : std::string_view();
}

Result<std::string> FormatResponse(const Response& response) {
  if (response.status < 100 || response.status > 999) {
    return Errorf("invalid response status %d", response.status);
  }
  const Headers headers = EffectiveHeaders(response);
  // A view into the response, not a copy. A missing body and an empty one are written alike.
  const std::string_view body = response.body ? std::string_view(*response.body) : "";
  const std::optional<std::uint64_t> length = DecimalLength(headers);
  // A receiver would wait for bytes that never come, or cut the body short, if the length were
  // wrong.
  if (length && *length != body.size()) {
    return Errorf("response Content-Length %d does not match body length %d", *length, body.size());
  }

  std::string out = Sprintf("HTTP/1.1 %d %s\r\n", response.status, StatusText(response.status));
  // The line is written from the parsed number, so a stored "007" goes out as "7". Without a
  // length the receiver finds the end of the body by the connection closing, which has to be
  // announced unless a stored header already does.
  if (length) {
    out += Sprintf("Content-Length: %d\r\n", *length);
  } else if (!SaysClose(headers)) {
    out += "Connection: close\r\n";
  }
  AppendHeaderLines(out, headers);
  out += "\r\n";
  out += body;
  return out;
}

Error WriteResponse(const Response& response, ByteSink& out) {
  auto text = FormatResponse(response);
  if (!text.ok()) return text.err();
  return out.Write(text.value());
}

}  // namespace pavlet::protocol
