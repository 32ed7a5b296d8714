// Matching request paths against route templates.
//
// A template is matched against the whole decoded path (no query). Literal text matches exactly,
// letter case and a trailing "/" included. "{name}" matches one or more bytes other than "/",
// "{name:pattern}" matches the regular expression `pattern` (RE2 syntax, byte by byte, through
// the pattern module), and the match is stored under `name`. A template that does not begin with
// "/" never matches, except that the empty template matches the empty path. A template with
// unbalanced braces, an empty name or pattern, a repeated name, an invalid expression or one with
// named groups never matches either; nor does one with a pattern when the pattern module cannot be
// loaded.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/pattern.h"
#include "protocol/protocol.h"

namespace pavlet::protocol {

// Paths longer than this match no route: no route's path comes near it, and it bounds the work
// a hostile path can cause.
inline constexpr std::size_t kMaxRoutedPathLength = 2048;
// A variable's pattern with a larger repeat count ("x{n}", "x{n,m}"), counted as if nested, or
// back-reference number is not a valid template: the engine copies the repeated part once per
// count, so nested counts multiply the size of the compiled expression.
inline constexpr std::size_t kMaxRepeatCount = 1000;

struct RouteMatch {
  Route route;  // the template and its place in the order added
  std::map<std::string, std::string> params;
};

class Router {
 public:
  // Adds a route template after the ones already there.
  void Add(std::string path_template);
  // The first route, in the order added, whose template matches `path`.
  std::optional<RouteMatch> Match(std::string_view path) const;
  // Whether a route with this template could match some path (see above for the ones that
  // never do).
  static bool CanMatch(const std::string& path_template);

 private:
  struct Compiled {
    Route route;
    std::optional<Pattern> pattern;  // none when the template can never match
    std::vector<std::string> names;  // variable names, by capture group
    // A template without variables matches by plain comparison, with no expression to build and
    // no module to load: most processes match once and end.
    std::optional<std::string> literal;
  };

  static Compiled Compile(Route route);

  std::vector<Compiled> routes_;
};

}  // namespace pavlet::protocol
