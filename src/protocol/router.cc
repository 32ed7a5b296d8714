#include "protocol/router.h"

#include <algorithm>
#include <utility>

namespace pavlet::protocol {
namespace {

// A template turned into one regular expression, with a capture group per variable.
struct TemplateExpression {
  std::string expression;
  std::vector<std::string> names;
};

void AppendLiteral(std::string& out, char c) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
  if (kSpecial.find(c) != std::string_view::npos) out += '\\';
  out += c;
}

// `pattern` with its capture groups made non-capturing, so that group numbers stay those of the
// template's variables.
std::string WithoutCaptures(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    out += c;
    if (c == '\\' && i + 1 < pattern.size()) {
      out += pattern[++i];
    } else if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '(' && !in_class && (i + 1 == pattern.size() || pattern[i + 1] != '?')) {
      out += "?:";
    }
  }
  return out;
}

// The decimal number at `i` of `text` (0 when there is none), capped above kMaxRepeatCount;
// `i` moves past its digits.
std::size_t ReadCount(std::string_view text, std::size_t& i) {
  std::size_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + static_cast<std::size_t>(text[i] - '0'), kMaxRepeatCount + 1);
  }
  return value;
}

// Whether `pattern` stays within kMaxRepeatCount: each back-reference number ("\1"), and the
// repeat counts ("x{n}", the larger bound of "x{n,m}") multiplied together, as if each were
// nested in the one before.
bool RepeatCountsWithinLimit(std::string_view pattern) {
  std::size_t product = 1;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      std::size_t digits = i + 1;
      if (ReadCount(pattern, digits) > kMaxRepeatCount) return false;
      i = std::max(i + 1, digits - 1);  // past the escaped character or the number
      continue;
    }
    if (pattern[i] != '{') continue;
    std::size_t j = i + 1;
    std::size_t count = ReadCount(pattern, j);
    if (j < pattern.size() && pattern[j] == ',') count = std::max(count, ReadCount(pattern, ++j));
    if (j >= pattern.size() || pattern[j] != '}') continue;  // not a repeat count
    product *= std::max<std::size_t>(count, 1);
    if (product > kMaxRepeatCount) return false;
    i = j;
  }
  return true;
}

// The index of the "}" that closes the "{" at `open`, or npos.
std::size_t ClosingBrace(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Adds the variable written between braces; false when it is not a valid variable.
bool AppendVariable(TemplateExpression& out, std::string_view inside) {
  std::size_t colon = inside.find(':');
  std::string name(inside.substr(0, colon));
  if (name.empty()) return false;
  if (std::find(out.names.begin(), out.names.end(), name) != out.names.end()) return false;
  std::string pattern = "[^/]+";
  if (colon != std::string_view::npos) {
    pattern = WithoutCaptures(inside.substr(colon + 1));
    if (pattern.empty() || !RepeatCountsWithinLimit(pattern)) return false;
  }
  out.expression += "(" + pattern + ")";
  out.names.push_back(std::move(name));
  return true;
}

std::optional<TemplateExpression> Translate(std::string_view path_template) {
  TemplateExpression out;
  for (std::size_t i = 0; i < path_template.size(); ++i) {
    char c = path_template[i];
    if (c == '}') return std::nullopt;
    if (c != '{') {
      AppendLiteral(out.expression, c);
      continue;
    }
    std::size_t close = ClosingBrace(path_template, i);
    if (close == std::string_view::npos) return std::nullopt;
    if (!AppendVariable(out, path_template.substr(i + 1, close - i - 1))) return std::nullopt;
    i = close;
  }
  return out;
}

}  // namespace

Router::Compiled Router::Compile(Route route) {
  Compiled compiled{std::move(route), std::nullopt, {}, std::nullopt};
  const std::string& path_template = compiled.route.path;
  if (!path_template.empty() && path_template.front() != '/') return compiled;
  auto translated = Translate(path_template);
  if (!translated) return compiled;
  if (translated->names.empty()) {
    compiled.literal = path_template;
    return compiled;
  }
  compiled.pattern = Pattern::Compile(translated->expression);
  // Named groups would add captures of their own and shift the variables' group numbers.
  if (compiled.pattern && compiled.pattern->GroupCount() != translated->names.size()) {
    compiled.pattern.reset();
  }
  compiled.names = std::move(translated->names);
  return compiled;
}

bool Router::CanMatch(const std::string& path_template) {
  Compiled compiled = Compile(Route{path_template, 0});
  return compiled.literal.has_value() || compiled.pattern.has_value();
}

void Router::Add(std::string path_template) {
  routes_.push_back(Compile(Route{std::move(path_template), routes_.size()}));
}

std::optional<RouteMatch> Router::Match(std::string_view path) const {
  if (path.size() > kMaxRoutedPathLength) return std::nullopt;
  for (const Compiled& compiled : routes_) {
    if (compiled.literal) {
      if (*compiled.literal == path) return RouteMatch{compiled.route, {}};
      continue;
    }
    if (!compiled.pattern) continue;
    auto groups = compiled.pattern->Match(path);
    if (!groups) continue;
    RouteMatch match{compiled.route, {}};
    for (std::size_t i = 0; i < compiled.names.size(); ++i) {
      match.params[compiled.names[i]] = std::string((*groups)[i]);
    }
    return match;
  }
  return std::nullopt;
}

}  // namespace pavlet::protocol
