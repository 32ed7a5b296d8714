/*
 * Expands a printf-like format into text appended to `out`. FormatInto copies the literal
 * stretches, has ParsePlaceholder read each "%" and calls the type-erased writer of the next Arg,
 * which leads through the header's Write template to a writer below or to a FormatValue overload.
 * Pad then widens what that writer appended. Mistakes in a format or its arguments become markers
 * in the text, so callers get no error to handle.
 */
#include "common/format.h"

#include <fmt/format.h>

namespace pavlet::format_internal {
namespace {

// "%!d(string=text)": the form for a verb that does not suit the value.
void WriteBadVerb(std::string& out, char verb, std::string_view type, std::string_view shown) {
  out += "%!";
  out += verb;
  out += '(';
  out += type;
  out += '=';
  out += shown;
  out += ')';
}

struct Placeholder {
  FormatSpec form;
  bool minus = false;
  bool zero = false;
  std::size_t width = 0;
  // Stays false when the format ends before a verb, as in "tail %".
  bool has_verb = false;
};

// Parses flags, width and precision after a '%'; `i` points past the '%' and ends past the verb.
Placeholder ParsePlaceholder(std::string_view format, std::size_t& i) {
  Placeholder p;
  for (; i < format.size(); ++i) {
    char c = format[i];
    if (c == '+') {
      p.form.plus = true;
    } else if (c == '-') {
      p.minus = true;
    } else if (c == '0') {
      p.zero = true;
    } else if (c != '#' && c != ' ') {
      break;
    }
  }
  // A leading zero was already taken as a flag, so "%02d" arrives here with `zero` set and gives
  // width 2.
  for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    p.width = p.width * 10 + static_cast<std::size_t>(format[i] - '0');
  }
  if (i < format.size() && format[i] == '.') {
    // Precision digits are stepped over to reach the verb and are not stored.
    for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    }
  }
  if (i < format.size()) {
    p.form.verb = format[i++];
    p.has_verb = true;
  }
  return p;
}

void Pad(std::string& out, std::size_t start, const Placeholder& p) {
  // Width counts the bytes appended since `start`. For "%-3s" with "a" the length is 1, so two
  // spaces follow; with `minus` set the zero flag has no effect.
  std::size_t length = out.size() - start;
  if (length >= p.width) return;
  std::size_t fill = p.width - length;
  if (p.minus) {
    out.append(fill, ' ');
  } else {
    out.insert(start, fill, p.zero ? '0' : ' ');
  }
}

}  // namespace

void WriteText(std::string& out, std::string_view text, FormatSpec form) {
  if (form.verb == 's' || form.verb == 'v') {
    out += text;
  } else if (form.verb == 'q') {
    out += '"';
    out += text;
    out += '"';
  } else {
    WriteBadVerb(out, form.verb, "string", text);
  }
}

void WriteSigned(std::string& out, long long value, std::string_view type, FormatSpec form) {
  std::string digits = std::to_string(value);
  if (form.verb == 'd' || form.verb == 'v') {
    // `plus` adds a sign only under 'd': 5 gives "+5" for "%+d" but "5" for "%+v", where the flag
    // asks for field names in records.
    if (form.plus && value >= 0 && form.verb == 'd') out += '+';
    out += digits;
  } else {
    WriteBadVerb(out, form.verb, type, digits);
  }
}

void WriteUnsigned(std::string& out, unsigned long long value, std::string_view type,
                   FormatSpec form) {
  std::string digits = std::to_string(value);
  if (form.verb == 'd' || form.verb == 'v') {
    out += digits;
  } else {
    WriteBadVerb(out, form.verb, type, digits);
  }
}

void WriteBool(std::string& out, bool value, FormatSpec form) {
  const char* text = value ? "true" : "false";
  if (form.verb == 't' || form.verb == 'v') {
    out += text;
  } else {
    WriteBadVerb(out, form.verb, "bool", text);
  }
}

void WriteDouble(std::string& out, double value, FormatSpec form) {
  std::string text = fmt::format("{}", value);
  if (form.verb == 'v' || form.verb == 'g' || form.verb == 'f') {
    out += text;
  } else {
    WriteBadVerb(out, form.verb, "float64", text);
  }
}

void WriteError(std::string& out, const Error& value, FormatSpec form) {
  // An empty error has to return before body() is dereferenced; it prints "<nil>" under every
  // verb.
  if (!value) {
    out += "<nil>";
    return;
  }
  value.body()->FormatTo(out, form.verb, form.plus);
}

void FormatInto(std::string& out, std::string_view format, const Arg* args, std::size_t count) {
  out.reserve(out.size() + format.size() + 16 * count);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    i = percent + 1;
    Placeholder p = ParsePlaceholder(format, i);
    if (!p.has_verb) {
      out += "%!(NOVERB)";
      break;
    }
    // "%%" is settled before the argument check because it uses no argument.
    if (p.form.verb == '%') {
      out += '%';
      continue;
    }
    // `count` leaves out the null entry that Sprintf puts at the end of its list; this check keeps
    // that entry's null `write` from being called.
    if (next >= count) {
      out += "%!";
      out += p.form.verb;
      out += "(MISSING)";
      continue;
    }
    std::size_t start = out.size();
    args[next].write(out, args[next].value, p.form);
    ++next;
    Pad(out, start, p);
  }
  // Both breaks above still arrive here, so "%" with the argument 1 gives "%!(NOVERB)%!(EXTRA
  // int=1)".
  if (next < count) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < count; ++k) {
      if (k > next) out += ", ";
      out += args[k].type_name;
      out += '=';
      args[k].write(out, args[k].value, FormatSpec{});
    }
    out += ')';
  }
}

}  // namespace pavlet::format_internal
