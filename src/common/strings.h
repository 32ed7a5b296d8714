// Text helpers shared by every layer: trimming, splitting, replacing, ASCII case folding,
// percent-escaping and the canonical form of header names. All of them work on bytes and never
// consult the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavlet {

// The white space of the C locale's isspace.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// Spaces and tabs: the blanks around an HTTP header value.
inline constexpr std::string_view kSpaceAndTab = " \t";

// `text` without the leading and trailing characters found in `chars`.
std::string_view Trim(std::string_view text, std::string_view chars = kWhiteSpace);

// The pieces of `text` between the separators: one more than there are separators, empty ones
// included.
std::vector<std::string> SplitOn(std::string_view text, char separator);

// Replaces every occurrence of `piece` in `text` with `with`, left to right, never inside a
// replacement; an empty `piece` changes nothing.
void ReplaceAll(std::string& text, std::string_view piece, std::string_view with);

// `text` with the characters a terminal acts on shown as "\u00NN": C0 control characters but
// those in `kept`, DEL, and the C1 control characters (U+0080 to U+009F, as UTF-8). Outside text
// must not move an operator's cursor, retitle the window or hide what follows.
std::string EscapeControls(std::string_view text, std::string_view kept);

// The pieces with `separator` between each two.
// `text` when it has at most `limit` bytes, else its first `limit` bytes followed by
// "... (N bytes)" with its whole length: outside text quoted in a log line, a notification or a
// record stays within a size its reader can take.
std::string Shortened(std::string_view text, std::size_t limit);

std::string JoinStrings(const std::vector<std::string>& pieces, std::string_view separator);

// A C0 control character (tab and line ends among them) or DEL.
constexpr bool IsAsciiControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
}
// Whether `text` holds an ASCII control character.
bool HasAsciiControl(std::string_view text);

constexpr bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string AsciiLowered(std::string_view text);
std::string AsciiUppered(std::string_view text);
// Equal when ASCII letters are folded to one case; other bytes compare as they are.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// Which bytes stay as they are when percent-escaping: ASCII letters and digits always, plus
// `kept`; with `space_as_plus`, a space becomes "+" (the query form).
struct EscapeSet {
  std::string_view kept;
  bool space_as_plus = false;
};
inline constexpr EscapeSet kQueryEscape{"-_.~", true};
inline constexpr EscapeSet kPathSegmentEscape{"-_.~", false};
inline constexpr EscapeSet kPathEscape{"-_.~$&+,/:;=@", false};

// Every other byte becomes "%" and two upper-case hexadecimal digits.
std::string PercentEscape(std::string_view text, const EscapeSet& set);

// A byte an HTTP token (a header name, say) may hold.
bool IsHttpTokenChar(char c);

// "content-TYPE" -> "Content-Type": the first letter and each letter after "-" upper case, the
// others lower case. A name holding a byte that is not an HTTP token character is no valid
// header name and comes back unchanged.
std::string CanonicalHeaderName(std::string_view name);

// An unsigned 64-bit decimal number: digits only, no sign, no blanks, no overflow; nothing
// otherwise.
std::optional<std::uint64_t> ParseUint64(std::string_view text);

// `dir` and `name` joined with a single "/" between them; `name` alone when `dir` is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace pavlet
