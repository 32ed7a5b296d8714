// The INI files of the legacy agent: read from text, changed by section and key, written back
// with every section, key and comment where it stood.
//
// Reading rules:
// - A line whose text (blanks trimmed) is a name in square brackets opens a section.
// - A line "key=value" defines a key; blanks around the key and the value are dropped. The value
//   is everything after the first "=", taken literally: quotes, ";" and "#" inside it are part
//   of the value (this system writes plain values only).
// - Lines that begin with ";" or "#" are comments. Comments directly above a section's header,
//   with no blank line between, belong to that section and are written above its header; all
//   others belong to the section they stand in.
// - Lines that are none of these (a key without "=", an empty key) define nothing and are kept
//   like comments. Comments and such lines are written without surrounding blanks.
// - Blank lines are not kept (the writer puts one after each section); a trailing carriage
//   return counts as a blank.
// - Keys and comments before the first section belong to a nameless section, written first and
//   without a header.
// - A key that appears twice reads as its last value; a section that appears twice is one
//   section whose lines stand in both places. Every line is kept on rewrite.
// - Section and key names are case-sensitive.
//
// Writing: each section as "[name]" on a line of its own, then its lines, keys as "key=value"
// with no blanks around "=", then exactly one empty line; the text therefore ends with an empty
// line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace pavlet {

class IniFile {
 public:
  // Never fails: every line has a reading (see above).
  static IniFile Parse(std::string_view text);
  std::string Serialize() const;

  // The value of `key` in `section`. A missing section fails with
  // `section "NAME" not found`, a missing key with `key "KEY" not found in section "NAME"`.
  Result<std::string> Get(std::string_view section, std::string_view key) const;

  // Sets `key` of `section` to `value`. A missing key is appended as the last key of its section,
  // a missing section at the end of the file. Blanks around the value are dropped. Names and
  // values that would not read back as written (a line break anywhere, blanks around a name, an
  // empty key, a key holding "=" or beginning with "[", ";" or "#") are refused with an error
  // that names the section and key, and nothing changes; so is a value holding any other C0
  // control character or DEL ("... holds a control character").
  Error Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  struct Line {
    std::string key;   // empty for comments and unreadable lines
    std::string text;  // the value of a key, else the line as it stood
  };
  struct Section {
    std::string name;
    bool nameless = false;
    std::vector<std::string> leading_comments;  // written above the header
    std::vector<Line> lines;
  };

  static Line ReadLine(std::string_view trimmed);
  const Line* Find(std::string_view section, std::string_view key) const;
  Line* Find(std::string_view section, std::string_view key);
  Section* LastSection(std::string_view name);
  const Section* LastSection(std::string_view name) const;

  std::vector<Section> sections_;  // the nameless section first, always present
};

}  // namespace pavlet
