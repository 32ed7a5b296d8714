#include "protocol/request_target.h"

#include <cctype>

#include "common/format.h"
#include "common/strings.h"

namespace pavlet::protocol {
namespace {

// Bytes a received path may carry unescaped and still be kept as it came: those that escaping
// leaves alone, and a few more.
bool IsKeptPathByte(char c) {
  static constexpr std::string_view kAlsoKept = "!'()*[]%";
  return IsAsciiAlnum(c) || kPathEscape.kept.find(c) != std::string_view::npos ||
         kAlsoKept.find(c) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> DecodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size() || HexValue(raw[i + 1]) < 0 || HexValue(raw[i + 2]) < 0) {
      std::string_view bad = raw.substr(i, 3);
      return Errorf("invalid URL escape \"%s\"", bad);
    }
    out += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
    i += 2;
  }
  return out;
}

// The received form when it is a valid escaped path, otherwise the decoded path escaped anew.
std::string EscapedForm(std::string_view raw, std::string_view decoded) {
  for (char c : raw) {
    if (!IsKeptPathByte(c)) return PercentEscape(decoded, kPathEscape);
  }
  return std::string(raw);
}

// Length of the scheme at the start of `target`, or 0 when it does not start with one.
std::size_t SchemeLength(std::string_view target) {
  if (target.empty() || !std::isalpha(static_cast<unsigned char>(target[0]))) return 0;
  for (std::size_t i = 1; i < target.size(); ++i) {
    char c = target[i];
    if (c == ':') return i;
    if (!IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// `prefix` + path + query, for a path that has not been decoded yet.
Result<RequestTarget> WithPath(std::string prefix, std::string_view raw_path,
                               std::string_view query_part) {
  auto decoded = DecodePath(raw_path);
  if (!decoded.ok()) return decoded.err();
  RequestTarget target;
  target.text =
      std::move(prefix) + EscapedForm(raw_path, decoded.value()) + std::string(query_part);
  target.decoded_path = std::move(decoded.value());
  return target;
}

}  // namespace

Result<RequestTarget> ParseRequestTarget(std::string_view target) {
  if (target == "*") return {{"*", "*"}};
  std::size_t question = target.find('?');
  std::string_view before_query = target.substr(0, question);
  std::string_view query_part = question == std::string_view::npos ? "" : target.substr(question);
  if (before_query.starts_with('/')) return WithPath("", before_query, query_part);

  std::size_t scheme_length = SchemeLength(before_query);
  if (scheme_length == 0) return Error::New("invalid URI for request");
  std::string prefix = AsciiLowered(before_query.substr(0, scheme_length)) + ":";
  std::string_view rest = before_query.substr(scheme_length + 1);
  if (!rest.starts_with("//")) {
    // An opaque URI ("urn:x") has no path to route by.
    return {{prefix + std::string(rest) + std::string(query_part), ""}};
  }
  std::size_t path_start = rest.find('/', 2);
  if (path_start == std::string_view::npos) path_start = rest.size();
  prefix += rest.substr(0, path_start);
  return WithPath(std::move(prefix), rest.substr(path_start), query_part);
}

}  // namespace pavlet::protocol
