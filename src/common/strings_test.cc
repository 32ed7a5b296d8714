/*
 * Checks the text helpers on exact bytes, edge cases included: trimming, ASCII case, percent
 * escapes, header names, splitting, control characters, paths and numbers. Where a table is used,
 * a loop runs its rows and puts a value of the row into the failure message, so the row at fault
 * can be told. EXPECT lets the remaining rows run after a mismatch. The tests share no state, so
 * their order does not matter.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

TEST(StringsTest, TrimTakesItsSetOfCharacters) {
  // Trimming stops at the first character outside the set: "\r value \t" loses its tab and last
  // space, but the leading CR shields the space behind it.
  struct Case {
    std::string_view text, chars, trimmed;
  } cases[] = {
      {" \t\r\n\v\fa b\f\v\n\r\t ", kWhiteSpace, "a b"},
      {" \r\n", kWhiteSpace, ""},
      {"", kWhiteSpace, ""},
      {"\r value \t", kSpaceAndTab, "\r value"},  // header values keep a stray CR
      {"\v key \r", " \t\r", "\v key"},           // INI lines: a vertical tab is text
      {"\"\"Ubuntu 22.04\"", "\"", "Ubuntu 22.04"},
      {"\"\"\"", "\"", ""},
      {"\xa0x\xa0", kWhiteSpace, "\xa0x\xa0"},  // no locale: non-ASCII bytes are never blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text, c.chars), c.trimmed) << testing::PrintToString(std::string(c.text));
  }
}

TEST(StringsTest, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLowered("HTTP://Host-1.EXAMPLE:80/ÄÖ@[]"), "http://host-1.example:80/ÄÖ@[]");
  EXPECT_EQ(AsciiUppered(" debug\xe4z"), " DEBUG\xe4Z");
  EXPECT_TRUE(EqualFoldAscii("dest_SITE_id", "DEST_site_ID"));
  EXPECT_TRUE(EqualFoldAscii("", ""));
  EXPECT_FALSE(EqualFoldAscii("chunked", "chunke"));
  // 'a' and 'A' match, so the second pair decides; '@' (0x40) and '`' (0x60) differ by 0x20 just
  // as a letter's two cases do.
  EXPECT_FALSE(EqualFoldAscii("a@", "A`"));      // '@' and '`' sit next to the letters
  EXPECT_FALSE(EqualFoldAscii("\xc4", "\xe4"));  // Latin-1 letters are not folded
}

TEST(StringsTest, PercentEscapeSets) {
  const std::string text = "a Z~0-_.!*'()/:@&=+$,;?#%[]\xff";
  // A space becomes "+", so a literal plus must become "%2B" to stay distinct.
  EXPECT_EQ(PercentEscape(text, kQueryEscape),
            "a+Z~0-_.%21%2A%27%28%29%2F%3A%40%26%3D%2B%24%2C%3B%3F%23%25%5B%5D%FF");
  EXPECT_EQ(PercentEscape(text, kPathSegmentEscape),
            "a%20Z~0-_.%21%2A%27%28%29%2F%3A%40%26%3D%2B%24%2C%3B%3F%23%25%5B%5D%FF");
  // A whole path keeps "/" and its other delimiters, but "?" and "#" would end it and "%" would
  // start an escape.
  EXPECT_EQ(PercentEscape(text, kPathEscape),
            "a%20Z~0-_.%21%2A%27%28%29/:@&=+$,;%3F%23%25%5B%5D%FF");
  // The explicit length keeps the NUL, at which a plain literal would end.
  EXPECT_EQ(PercentEscape(std::string_view("\0\n", 2), kPathEscape), "%00%0A");
  EXPECT_EQ(PercentEscape("", kQueryEscape), "");
}

TEST(StringsTest, CanonicalHeaderName) {
  // Only a hyphen starts a new word: the "x" after a digit and the "y" after an underscore stay
  // small.
  struct Case {
    std::string_view name, canonical;
  } cases[] = {
      {"content-type", "Content-Type"},
      {"X-REQUEST-ID", "X-Request-Id"},
      {"x--a", "X--A"},
      {"-x", "-X"},
      {"www-authenticate2x", "Www-Authenticate2x"},
      {"x_y.z", "X_y.z"},
      {"", ""},
      // Not a header name: left as it is.
      {"bad key", "bad key"},
      {"x-a:b", "x-a:b"},
      {"x-\xc3\xa9", "x-\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderName(c.name), c.canonical) << c.name;
}

TEST(StringsTest, SplitAndReplace) {
  // Each separator adds one piece, so two give three, with empty ones kept.
  EXPECT_EQ(SplitOn("a||b", '|'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitOn("", '|'), std::vector<std::string>{""});
  EXPECT_EQ(SplitOn("ok|1|", '|'), (std::vector<std::string>{"ok", "1", ""}));
  struct Case {
    std::string text, piece, with, want;
  } cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},  // never inside a replacement
      {"x%41y%41", "%41", "*", "x*y*"},
      {"abc", "", "*", "abc"},
      {"abc", "d", "*", "abc"},
  };
  // A copy of each row, since ReplaceAll changes its text in place.
  for (auto c : cases) {
    ReplaceAll(c.text, c.piece, c.with);
    EXPECT_EQ(c.text, c.want) << c.piece;
  }
}

TEST(StringsTest, ShortenedKeepsTheLimitAndNamesTheLength) {
  EXPECT_EQ(Shortened("", 3), "");
  EXPECT_EQ(Shortened("abc", 3), "abc");
  // The limit counts the kept bytes only; the note comes on top of it.
  EXPECT_EQ(Shortened("abcd", 3), "abc... (4 bytes)");
  EXPECT_EQ(Shortened(std::string(5000, 'a'), 4096), std::string(4096, 'a') + "... (5000 bytes)");
}

TEST(EscapeControlsTest, ControlCharactersAreShownNotSent) {
  // The "csi" literal is split because "\x9b" would otherwise take the digits "31" into its
  // escape. U+00A0 lies just past the control range that ends at U+009F.
  struct Case {
    std::string_view text, kept, want;
  } cases[] = {
      {"plain text, é and tabs\t", "\t", "plain text, é and tabs\t"},
      {"red\x1b[31m!", "\t", "red\\u001b[31m!"},
      {"bell\a and line\nfeed", "\t\n", "bell\\u0007 and line\nfeed"},
      {"line\nfeed", "\t", "line\\u000afeed"},
      {"del\x7f", "", "del\\u007f"},
      {"csi \xc2\x9b"
       "31m, nbsp \xc2\xa0",
       "", "csi \\u009b31m, nbsp \xc2\xa0"},
      {"\xc2", "", "\xc2"},  // a lone lead byte is no control
      {std::string_view("nul\0", 4), "", "nul\\u0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text, c.kept), c.want) << c.text;
}

TEST(JoinPathTest, OneSlashBetween) {
  // An empty folder adds no slash, which would turn the relative "b" into "/b".
  struct Case {
    std::string dir, name, want;
  } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},
      {"/", "b", "/b"},    {"", "b", "b"},       {"a//", "//b", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << c.dir << "|" << c.name;
}

TEST(ParseUint64Test, DigitsOnlyWithinRange) {
  // The optional tells a parsed 0 from a refusal; one above UINT64_MAX is refused, not wrapped.
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"0", 0},
      {"4711", 4711},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUint64(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace pavlet
