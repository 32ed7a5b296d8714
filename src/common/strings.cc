/*
 * Byte-wise text helpers that keep no state between calls. Trim returns a view into the caller's
 * text, which must outlive it, and ReplaceAll edits its argument in place; the other
 * text-producing functions build new strings. Case folding and the token check rest on the small
 * per-character functions of the header.
 */
#include "common/strings.h"

#include <algorithm>
#include <limits>

namespace pavlet {
std::string_view Trim(std::string_view text, std::string_view chars) {
  auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  // A character outside `chars` was found above, so the search from the end finds one too.
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::vector<std::string> SplitOn(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
       start = at + 1) {
    parts.emplace_back(text.substr(start, at - start));
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

void ReplaceAll(std::string& text, std::string_view piece, std::string_view with) {
  if (piece.empty()) return;
  // Resuming after the inserted text keeps "a" -> "aa" from matching its own output forever.
  for (auto at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + with.size())) {
    text.replace(at, piece.size(), with);
  }
}

std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] within range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string PercentEscape(std::string_view text, const EscapeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (IsAsciiAlnum(c) || set.kept.find(c) != std::string_view::npos) {
      out += c;
    } else if (c == ' ' && set.space_as_plus) {
      out += '+';
    } else {
      // char may be signed; without the cast a byte such as 0xE9 could index before kHex. It
      // becomes %E9.
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

bool HasAsciiControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsAsciiControl);
}

bool IsHttpTokenChar(char c) {
  static constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  return IsAsciiAlnum(c) || kTokenPunctuation.find(c) != std::string_view::npos;
}

std::string CanonicalHeaderName(std::string_view name) {
  std::string key(name);
  // Checked in full before any change, so that a refused name keeps its original case throughout.
  for (char c : key) {
    if (!IsHttpTokenChar(c)) return key;
  }
  bool upper = true;
  for (char& c : key) {
    c = upper ? AsciiUpper(c) : AsciiLower(c);
    upper = c == '-';
  }
  return key;
}

std::string JoinStrings(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string EscapeControls(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  std::size_t plain_from = 0;  // where the bytes not yet copied start
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F. The mask keeps the top three bits, so 0x9F
    // matches and 0xA0 (the no-break space) does not.
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    const bool c0 = c < 0x20 && kept.find(static_cast<char>(c)) == std::string_view::npos;
    if (!c0 && !c1 && c != 0x7F) continue;
    out.append(text, plain_from, i - plain_from);
    if (c1) c = static_cast<unsigned char>(text[++i]);
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    plain_from = i + 1;
  }
  out.append(text, plain_from);
  return out;
}

std::string Shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string shown(text.substr(0, limit));
  // The note comes on top of `limit`: "abcdef" with limit 4 gives "abcd... (6 bytes)".
  shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  std::string joined = dir;
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  std::string_view rest = name;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // The root already ends in its slash: "/" and "/x" give "/x", while "a//" and "/b" give "a/b".
  if (joined != "/") joined += '/';
  joined += rest;
  return joined;
}

std::optional<std::uint64_t> ParseUint64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, digit 5 just fits and gives the maximum, while digit 6 lowers the bound
    // to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace pavlet
