/*
 * Turns a record's text fields into a small XML document and formats times as text. Both document
 * builders hand an ordered list of element names and field pointers to one assembler, which passes
 * each value through the escaper. The escaper walks the text by UTF-8 sequence, so its output is
 * valid UTF-8 whatever bytes come in. The date functions stand apart: a caller formats a time
 * first and stores the text in the record.
 */
#include "legacy/webpost_xml.h"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>

namespace pavlet {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence at `i` and its code point; 0 when the bytes are not UTF-8.
std::size_t DecodeUtf8(const std::string& s, std::size_t i, char32_t& code) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t length = c < 0x80           ? 1
                       : (c >> 5) == 0x6  ? 2
                       : (c >> 4) == 0xE  ? 3
                       : (c >> 3) == 0x1E ? 4
                                          : 0;
  if (length == 0 || i + length > s.size()) return 0;
  // Masks off the length marker of the lead byte: 0x7F >> 2 leaves five payload bits, >> 3 four,
  // >> 4 three. For C3 A9 that gives 0x03, and the loop makes (0x03 << 6) | 0x29 = U+00E9.
  code = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, surrogates and values past U+10FFFF. C0 80 decodes to 0, below the
  // 0x80 minimum for two bytes, so it counts as not UTF-8.
  if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool AllowedInXML(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

const char* Entity(char c) {
  switch (c) {
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\t':
      return "&#x9;";
    case '\n':
      return "&#xA;";
    case '\r':
      return "&#xD;";
    default:
      return nullptr;
  }
}

using Element = std::pair<const char*, const std::string*>;

std::string Document(const char* root, std::initializer_list<Element> children) {
  std::string out = fmt::format("<{}>", root);
  // List order is the order in the document. Values are escaped here but element names are written
  // as given, so they must be plain literals.
  for (const auto& [name, text] : children) {
    out += fmt::format("\n <{}>{}</{}>", name, EscapeXMLText(*text), name);
  }
  out += fmt::format("\n</{}>", root);
  return out;
}

}  // namespace

std::string EscapeXMLText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Testing a single byte is enough because `i` stands at the start of a sequence, and bytes of
    // a multi-byte sequence are 0x80 or above.
    if (const char* entity = Entity(text[i])) {
      out += entity;
      ++i;
      continue;
    }
    char32_t code = 0;
    std::size_t length = DecodeUtf8(text, i, code);
    if (length == 0 || !AllowedInXML(code)) {
      out += kReplacement;
      // Undecodable input advances one byte, so a cut-off E2 82 yields two replacements; a decoded
      // but forbidden character such as U+FFFF is skipped whole and yields one.
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string GetWebPostLinuxRegisterXMLBytes(const WebPostLinuxRegister& r) {
  return Document("wplinuxreg", {{"guid", &r.GUID},
                                 {"memberid", &r.MemberID},
                                 {"siteid", &r.SiteID},
                                 {"sysname", &r.SystemName},
                                 {"osname", &r.OSName},
                                 {"osver", &r.OSVersion},
                                 {"sysdt", &r.SystemDate},
                                 {"regtype", &r.RegType}});
}

std::string GetWebPostAgentUninstallPIDXMLBytes(const WebPostAgentUninstallPID& r) {
  return Document("wpagentuninstallpid", {{"regid", &r.RegID},
                                          {"pid", &r.PID},
                                          {"sysid", &r.SysID},
                                          {"lrdtime", &r.LRDTime},
                                          {"nrdtime", &r.NRDTime},
                                          {"lrstatus", &r.LRStatus},
                                          {"desc", &r.Description}});
}

std::string FormatSystemDate(const Time& t) {
  CivilTime c = ToCivil(t);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string FormatUninstallDateTime(const Time& t) {
  CivilTime c = ToCivil(t);
  // Hour 12 counts as PM and hour 0 as AM, while the hour itself stays on the 24-hour clock.
  return fmt::format("{:02d}/{:02d}/{:04d} {:02d}:{:02d}:{:02d} {}", c.day, c.month, c.year, c.hour,
                     c.minute, c.second, c.hour < 12 ? "AM" : "PM");
}

}  // namespace pavlet
