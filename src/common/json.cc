/*
 * Turns a JSON tree into text. Serialize calls EncodeIndentedJSON, which calls EncodeJSON, and
 * AppendValue then recurses through the tree, appending to one shared string. Object keys and
 * string values both pass through AppendString, which does the escaping and replaces invalid
 * UTF-8. Numbers, booleans and null are left to the library's dump.
 */
#include "common/json.h"

#include <fmt/format.h>

#include "common/coded_error.h"

namespace pavlet {
namespace {

constexpr int kIndent = 3;
constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at `i`, or 0 when the byte does not start one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 would pass U+10FFFF, so
  // they get 0 like stray continuation bytes.
  std::size_t length = c < 0x80                 ? 1
                       : c >= 0xC2 && c <= 0xDF ? 2
                       : c >= 0xE0 && c <= 0xEF ? 3
                       : c >= 0xF0 && c <= 0xF4 ? 4
                                                : 0;
  if (length <= 1 || i + length > s.size()) return length == 1 ? 1 : 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // For four lead bytes the second byte has a narrower range: this rejects overlong forms after
  // 0xE0 and 0xF0, surrogates after 0xED, and code points above U+10FFFF after 0xF4.
  unsigned char second = byte(i + 1);
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
      (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Printable ASCII that stands for itself in a JSON string.
bool Plain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void AppendString(std::string& out, const std::string& s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (Plain(c)) {
      // A run of plain characters is copied at once.
      std::size_t end = i + 1;
      while (end < s.size() && Plain(static_cast<unsigned char>(s[end]))) ++end;
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            AppendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t length = Utf8Length(s, i);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript.
    if (length == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // The mask 0xFE let both 0xA8 and 0xA9 through; the low bit tells them apart, so 0xA9 gives
      // 0x2029.
      AppendUnicodeEscape(out, 0x2028u + (static_cast<unsigned char>(s[i + 2]) & 1u));
    } else {
      out.append(s, i, length);
    }
    i += length;
  }
  out += '"';
}

void NewLine(std::string& out, int indent, int depth) {
  if (indent == 0) return;
  out += '\n';
  // With an indent of 3, a member at depth 2 starts after six spaces.
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void AppendValue(std::string& out, const Json& value, int indent, int depth) {
  switch (value.type()) {
    case Json::value_t::object: {
      // Returning early keeps an empty object as "{}" on one line; otherwise the NewLine before
      // the closing brace would split it.
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        NewLine(out, indent, depth + 1);
        AppendString(out, key);
        out += indent ? ": " : ":";
        AppendValue(out, member, indent, depth + 1);
      }
      // Uses the container's own depth, one less than its members, so the brace lines up with the
      // line that opened it.
      NewLine(out, indent, depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) out += ',';
        NewLine(out, indent, depth + 1);
        AppendValue(out, value[i], indent, depth + 1);
      }
      NewLine(out, indent, depth);
      out += ']';
      return;
    }
    case Json::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      return;
    // Neither kind has a JSON form, so null stands in and the output remains valid JSON.
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += "null";
      return;
    default:
      // Strings were handled above, so dump does not meet the invalid UTF-8 on which it would
      // throw.
      out += value.dump();
  }
}

}  // namespace

std::string EncodeJSON(const Json& value, int indent) {
  std::string out;
  AppendValue(out, value, indent, 0);
  return out;
}

std::string EncodeIndentedJSON(const Json& value) {
  std::string text = EncodeJSON(value, kIndent);
  text += '\n';
  return text;
}

Error Serialize(std::ostream& out, const Json& value) {
  // The whole text is built before the stream is touched.
  const std::string text = EncodeIndentedJSON(value);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing pushes buffered bytes out, so that a failure to write them shows in the stream's
  // state before it is tested. A stream that had already failed on entry is reported as an error
  // too.
  out.flush();
  if (!out) return NewCodedError("ErrJSONFailedToSerialize", Error::New("write failed"));
  return Error();
}

}  // namespace pavlet
