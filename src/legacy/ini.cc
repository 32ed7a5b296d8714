#include "legacy/ini.h"

#include <utility>

#include "common/format.h"
#include "common/strings.h"

namespace pavlet {
namespace {

constexpr std::string_view kBlanks = " \t\r";

bool IsComment(std::string_view trimmed) {
  return trimmed.front() == ';' || trimmed.front() == '#';
}

bool IsHeader(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A name in double quotes, with line breaks shown as escapes so that an error text stays on one
// line.
std::string Quote(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// Whether "[name]" reads back as this section name.
bool SectionReadsBack(std::string_view name) {
  return !HasLineBreak(name) && Trim(name, kBlanks) == name;
}

// Whether "key=value" reads back as this key: a key that held "=" would split elsewhere, and one
// that began with "[", ";" or "#" could read as a header or a comment.
bool KeyReadsBack(std::string_view key) {
  if (key.empty() || Trim(key, kBlanks) != key || HasLineBreak(key)) return false;
  if (key.find('=') != std::string_view::npos) return false;
  return key.front() != '[' && key.front() != ';' && key.front() != '#';
}

}  // namespace

// A key line, or the line as it stood when it defines no key.
IniFile::Line IniFile::ReadLine(std::string_view trimmed) {
  auto equals = trimmed.find('=');
  std::string_view key = Trim(trimmed.substr(0, equals), kBlanks);
  if (equals == std::string_view::npos || key.empty()) return Line{"", std::string(trimmed)};
  return Line{std::string(key), std::string(Trim(trimmed.substr(equals + 1), kBlanks))};
}

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  ini.sections_.emplace_back().nameless = true;
  // Comments wait here until the next line shows whether they lead a section or sit inside one.
  std::vector<std::string> pending;
  auto flush = [&] {
    for (auto& comment : pending) ini.sections_.back().lines.push_back(Line{"", comment});
    pending.clear();
  };
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view trimmed = Trim(text.substr(0, end), kBlanks);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (trimmed.empty()) {
      flush();  // comments above a blank line belong to what stands above them
      continue;
    }
    if (IsComment(trimmed)) {
      pending.emplace_back(trimmed);
    } else if (IsHeader(trimmed)) {
      Section& section = ini.sections_.emplace_back();
      section.name = Trim(trimmed.substr(1, trimmed.size() - 2), kBlanks);
      section.leading_comments = std::move(pending);
      pending.clear();
    } else {
      flush();
      ini.sections_.back().lines.push_back(ReadLine(trimmed));
    }
  }
  flush();
  return ini;
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const auto& section : sections_) {
    if (section.nameless && section.lines.empty()) continue;
    for (const auto& comment : section.leading_comments) out += comment + "\n";
    if (!section.nameless) out += "[" + section.name + "]\n";
    for (const auto& line : section.lines) {
      out += line.key.empty() ? line.text : line.key + "=" + line.text;
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

const IniFile::Line* IniFile::Find(std::string_view section, std::string_view key) const {
  const Line* found = nullptr;
  for (const auto& candidate : sections_) {
    if (candidate.name != section) continue;
    for (const auto& line : candidate.lines) {
      if (!line.key.empty() && line.key == key) found = &line;
    }
  }
  return found;
}

IniFile::Line* IniFile::Find(std::string_view section, std::string_view key) {
  return const_cast<Line*>(std::as_const(*this).Find(section, key));
}

const IniFile::Section* IniFile::LastSection(std::string_view name) const {
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

IniFile::Section* IniFile::LastSection(std::string_view name) {
  return const_cast<Section*>(std::as_const(*this).LastSection(name));
}

Result<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  if (LastSection(section) == nullptr) {
    return Errorf("section %s not found", Quote(section));
  }
  const Line* line = Find(section, key);
  if (line == nullptr) {
    return Errorf("key %s not found in section %s", Quote(key), Quote(section));
  }
  return line->text;
}

Error IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!SectionReadsBack(section))
    return Errorf("section name %s cannot be written", Quote(section));
  if (!KeyReadsBack(key)) {
    return Errorf("key %s cannot be written in section %s", Quote(key), Quote(section));
  }
  if (HasLineBreak(value)) {
    return Errorf("value of key %s in section %s holds a line break", Quote(key), Quote(section));
  }
  // The legacy agent reads its file as text: a NUL would end a value early, an escape sequence
  // would reach whoever views the file.
  if (HasAsciiControl(value)) {
    return Errorf("value of key %s in section %s holds a control character", Quote(key),
                  Quote(section));
  }
  std::string trimmed_value(Trim(value, kBlanks));
  if (Line* line = Find(section, key)) {
    line->text = trimmed_value;
    return Error();
  }
  Section* target = LastSection(section);
  if (target == nullptr) {
    target = &sections_.emplace_back();
    target->name = section;
  }
  target->lines.push_back(Line{std::string(key), trimmed_value});
  return Error();
}

}  // namespace pavlet
