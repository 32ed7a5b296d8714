// Matching request paths against route templates.
//
// A template is matched against the whole decoded path (no query). Literal text matches exactly,
// letter case and a trailing "/" included. "{name}" matches one or more bytes other than "/",
// "{name:pattern}" matches the regular expression `pattern` (ECMAScript grammar), and the match
// is stored under `name`. A template that does not begin with "/" never matches, except that the
// empty template matches the empty path. A template with unbalanced braces, an empty name or
// pattern, a repeated name or an invalid expression never matches either.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.h"

namespace pavlet::protocol {

// Paths longer than this match no route: the standard regular-expression engine recurses once
// per matched byte and would run out of stack on a hostile path.
inline constexpr std::size_t kMaxRoutedPathLength = 2048;
// A variable's pattern with a larger repeat count ("x{n}", "x{n,m}") or back-reference number is
// not a valid template: the standard engine copies the repeated part once per count, and
// overflows on a number too large.
inline constexpr std::size_t kMaxRepeatCount = 1000;

struct RouteMatch {
  std::shared_ptr<Route> route;
  std::map<std::string, std::string> params;
};

class Router {
 public:
  // Adds a route after the ones already there; its template is its `Path`.
  void Add(std::shared_ptr<Route> route);
  // The first route, in the order added, whose template matches `path`.
  std::optional<RouteMatch> Match(std::string_view path) const;
  // Whether a route with this template could match some path (see above for the ones that
  // never do).
  static bool CanMatch(const std::string& path_template);

 private:
  struct Compiled {
    std::shared_ptr<Route> route;
    std::optional<std::regex> pattern;  // none when the template can never match
    std::vector<std::string> names;     // variable names, by capture group
    // A template without variables matches by plain comparison, with no regex to build: most
    // processes match once and end.
    std::optional<std::string> literal;
  };

  static Compiled Compile(std::shared_ptr<Route> route);

  std::vector<Compiled> routes_;
};

}  // namespace pavlet::protocol
