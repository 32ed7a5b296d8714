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
  FormatSpec spec;
  bool minus = false;
  bool zero = false;
  std::size_t width = 0;
  bool has_verb = false;
};

// Parses flags, width and precision after a '%'; `i` points past the '%' and ends past the verb.
Placeholder ParsePlaceholder(std::string_view format, std::size_t& i) {
  Placeholder p;
  for (; i < format.size(); ++i) {
    char c = format[i];
    if (c == '+') {
      p.spec.plus = true;
    } else if (c == '-') {
      p.minus = true;
    } else if (c == '0') {
      p.zero = true;
    } else if (c != '#' && c != ' ') {
      break;
    }
  }
  for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    p.width = p.width * 10 + static_cast<std::size_t>(format[i] - '0');
  }
  if (i < format.size() && format[i] == '.') {
    for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    }
  }
  if (i < format.size()) {
    p.spec.verb = format[i++];
    p.has_verb = true;
  }
  return p;
}

void Pad(std::string& out, std::size_t start, const Placeholder& p) {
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

void WriteText(std::string& out, std::string_view text, FormatSpec spec) {
  if (spec.verb == 's' || spec.verb == 'v') {
    out += text;
  } else if (spec.verb == 'q') {
    out += '"';
    out += text;
    out += '"';
  } else {
    WriteBadVerb(out, spec.verb, "string", text);
  }
}

void WriteSigned(std::string& out, long long value, std::string_view type, FormatSpec spec) {
  std::string digits = std::to_string(value);
  if (spec.verb == 'd' || spec.verb == 'v') {
    if (spec.plus && value >= 0 && spec.verb == 'd') out += '+';
    out += digits;
  } else {
    WriteBadVerb(out, spec.verb, type, digits);
  }
}

void WriteUnsigned(std::string& out, unsigned long long value, std::string_view type,
                   FormatSpec spec) {
  std::string digits = std::to_string(value);
  if (spec.verb == 'd' || spec.verb == 'v') {
    out += digits;
  } else {
    WriteBadVerb(out, spec.verb, type, digits);
  }
}

void WriteBool(std::string& out, bool value, FormatSpec spec) {
  const char* text = value ? "true" : "false";
  if (spec.verb == 't' || spec.verb == 'v') {
    out += text;
  } else {
    WriteBadVerb(out, spec.verb, "bool", text);
  }
}

void WriteDouble(std::string& out, double value, FormatSpec spec) {
  std::string text = fmt::format("{}", value);
  if (spec.verb == 'v' || spec.verb == 'g' || spec.verb == 'f') {
    out += text;
  } else {
    WriteBadVerb(out, spec.verb, "float64", text);
  }
}

void WriteError(std::string& out, const Error& value, FormatSpec spec) {
  if (!value) {
    out += "<nil>";
    return;
  }
  value.body()->FormatTo(out, spec.verb, spec.plus);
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
    if (p.spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= count) {
      out += "%!";
      out += p.spec.verb;
      out += "(MISSING)";
      continue;
    }
    std::size_t start = out.size();
    args[next].write(out, args[next].value, p.spec);
    ++next;
    Pad(out, start, p);
  }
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
