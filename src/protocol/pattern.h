// Regular expressions of route templates, compiled and matched by the pattern module
// (pattern_abi.h), which is looked for beside the running program and loaded once, on the first
// expression compiled.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "protocol/pattern_abi.h"

namespace pavlet::protocol {

// The module's file name.
inline constexpr char kPatternModuleName[] = "pavlet-patterns.so";

// The module's functions, loaded from the program's folder on the first call. Every call gives
// the outcome of that first load.
Result<const pavlet_pattern_api*> LoadPatterns();

// Loads the module at `path` (not cached), as LoadModuleEntry does; one of another interface
// version fails with "pattern module %s has interface version %d, expected %d".
Result<const pavlet_pattern_api*> LoadPatternsFrom(const std::string& path);

// An expression matched against whole texts, byte by byte.
class Pattern {
 public:
  // Compiles `expression` (RE2 syntax); none when the module refuses it or cannot be loaded
  // (LoadPatterns says why).
  static std::optional<Pattern> Compile(std::string_view expression);

  std::size_t GroupCount() const { return group_count_; }
  // The text of each capture group when the whole of `text` matches; none otherwise.
  std::optional<std::vector<std::string_view>> Match(std::string_view text) const;

 private:
  Pattern(const pavlet_pattern_api* api, pavlet_pattern* compiled);

  const pavlet_pattern_api* api_;
  std::shared_ptr<pavlet_pattern> compiled_;
  std::size_t group_count_;
};

}  // namespace pavlet::protocol
