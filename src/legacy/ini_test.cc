/*
 * Pins how an IniFile answers lookups, takes new values and turns back into text. Each test parses
 * a literal with Parse and then goes through Set and Serialize, or through Get. Rewrites are
 * compared as whole strings, so a change in order, spacing or blank lines fails them, and failed
 * lookups and refused writes are checked by their exact error text. The rewriting and refusal
 * tables parse a new IniFile for every row, so no row sees what another one set.
 */
#include "legacy/ini.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

// One Set call: `before` is parsed, the value is set, and `after` is the complete text expected
// back, blank lines included. `name` only labels a failure.
struct RewriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

// A rewrite also normalizes: "[A]\nx=1" with x set to 2 comes back as "[A]\nx=2\n\n", since a
// section block ends in one blank line. A comment directly below a section's keys stays with that
// section, and a new key goes after it; a comment below the blank line stays above the next
// header.
TEST(IniFileTest, RewritesKeepEverythingElseInPlace) {
  const RewriteCase cases[] = {
      {"existing key", "[A]\nk=old\nx=1\n\n[B]\ny=2\n", "A", "k", "new",
       "[A]\nk=new\nx=1\n\n[B]\ny=2\n\n"},
      {"missing key goes last in its section", "[A]\nx=1\n\n[B]\ny=2\n", "A", "k", "v",
       "[A]\nx=1\nk=v\n\n[B]\ny=2\n\n"},
      {"missing section goes last in the file", "[A]\nx=1\n", "B", "k", "v",
       "[A]\nx=1\n\n[B]\nk=v\n\n"},
      {"blanks around names and values", "  [ A ]  \n  k  =  old  \n", "A", "k", " new ",
       "[A]\nk=new\n\n"},
      {"comments stay where they stood",
       "; top\n[A]\n# inside\nx=1\n; trailing A\n\n; above B\n[B]\ny=2\n; end\n", "A", "k", "v",
       "; top\n[A]\n# inside\nx=1\n; trailing A\nk=v\n\n; above B\n[B]\ny=2\n; end\n\n"},
      {"odd blank lines become one after each section", "\n\n[A]\n\nx=1\n\n\n\n[B]\n\n\ny=2", "B",
       "y", "3", "[A]\nx=1\n\n[B]\ny=3\n\n"},
      {"file without a final line end", "[A]\nx=1", "A", "x", "2", "[A]\nx=2\n\n"},
      {"carriage returns are dropped", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\nx=1\ny=2\n\n"},
      {"repeated key: the last one changes, both stay", "[A]\nk=1\nk=2\n", "A", "k", "3",
       "[A]\nk=1\nk=3\n\n"},
      {"repeated section: new keys go to its last block", "[A]\nx=1\n[B]\n[A]\ny=2\n", "A", "z",
       "3", "[A]\nx=1\n\n[B]\n\n[A]\ny=2\nz=3\n\n"},
      {"keys before the first section and unreadable lines are kept", "top=1\n[A]\nno equals\n=v\n",
       "A", "k", "v", "top=1\n\n[A]\nno equals\n=v\nk=v\n\n"},
      {"empty value", "[A]\nk=1\n", "A", "k", "", "[A]\nk=\n\n"},
      {"empty file", "", "A", "k", "v", "[A]\nk=v\n\n"},
  };
  for (const auto& c : cases) {
    IniFile ini = IniFile::Parse(c.before);
    Error err = ini.Set(c.section, c.key, c.value);
    // A failed Set ends the whole test here, while a mismatch in the text below lets the remaining
    // rows run.
    ASSERT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(ini.Serialize(), c.after) << c.name;
  }
}

// Blanks around keys and values are trimmed, but quotes stay, and ; or # inside a value is plain
// text. Keys above the first header are found under the empty section name. Of the two dup lines
// the last one wins, and a second [A] block adds to the first, while [a] is a section of its own.
TEST(IniFileTest, ReadsValues) {
  IniFile ini = IniFile::Parse(
      "top=t\n[A]\n k = spaced value \nq=\"quoted\"\nc=a;b#c\ndup=1\ndup=2\n; k=comment\n"
      "[a]\nk=lower\n[A]\nlate=yes\n");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"", "top", "t"},  {"A", "k", "spaced value"}, {"A", "q", "\"quoted\""}, {"A", "c", "a;b#c"},
      {"A", "dup", "2"}, {"a", "k", "lower"},        {"A", "late", "yes"},
  };
  for (const auto& c : cases) {
    auto got = ini.Get(c.section, c.key);
    ASSERT_TRUE(got.ok()) << c.section << "/" << c.key << ": " << got.err().Text();
    EXPECT_EQ(got.value(), c.value) << c.section << "/" << c.key;
  }
}

// DCRegId stands only in a comment line, so it counts as missing, and registerid shows that keys
// match by exact case.
TEST(IniFileTest, MissingSectionOrKeyIsNamed) {
  IniFile ini = IniFile::Parse("[MACHINE_INFO]\nRegisterID=1\n; DCRegId=2\n");
  EXPECT_EQ(ini.Get("CONTROLLER_INFO", "MemberId").err().Text(),
            "section \"CONTROLLER_INFO\" not found");
  EXPECT_EQ(ini.Get("MACHINE_INFO", "DCRegId").err().Text(),
            "key \"DCRegId\" not found in section \"MACHINE_INFO\"");
  EXPECT_EQ(ini.Get("MACHINE_INFO", "registerid").err().Text(),
            "key \"registerid\" not found in section \"MACHINE_INFO\"");
}

// A value from outside must never be able to add lines, keys or sections to the file.
TEST(IniFileTest, RefusesWhatWouldNotReadBack) {
  // The refused names would change meaning when read back: key "[k" with value "1]" would make the
  // line "[k=1]", which has the shape of a header, ";k" would turn into a comment, "k=x" would
  // split at its first equals sign, and " A" would lose its blank.
  const struct {
    const char* section;
    const char* key;
    const char* value;
    const char* error;
  } cases[] = {
      {"A", "k", "1\n[B]\nx=2", "value of key \"k\" in section \"A\" holds a line break"},
      {"A", "k", "1\r", "value of key \"k\" in section \"A\" holds a line break"},
      {"A", "k", "1\x1b[2J", "value of key \"k\" in section \"A\" holds a control character"},
      {"A", "k", "1\x0b", "value of key \"k\" in section \"A\" holds a control character"},
      {"A", "k", "1\x7f", "value of key \"k\" in section \"A\" holds a control character"},
      {"A\n", "k", "1", "section name \"A\\n\" cannot be written"},
      {" A", "k", "1", "section name \" A\" cannot be written"},
      {"A", "k=x", "1", "key \"k=x\" cannot be written in section \"A\""},
      {"A", "", "1", "key \"\" cannot be written in section \"A\""},
      {"A", "[k", "1]", "key \"[k\" cannot be written in section \"A\""},
      {"A", ";k", "1", "key \";k\" cannot be written in section \"A\""},
  };
  // Already in the form Serialize writes, so an untouched file compares equal to it.
  const std::string before = "[A]\nk=0\n\n";
  for (const auto& c : cases) {
    IniFile ini = IniFile::Parse(before);
    EXPECT_EQ(ini.Set(c.section, c.key, c.value).Text(), c.error) << c.key;
    // A refused Set must leave no trace, also in the rows whose key k exists and could have been
    // overwritten.
    EXPECT_EQ(ini.Serialize(), before) << c.key;
  }
}

}  // namespace
}  // namespace pavlet
