// Checks that cannot run here (a tool, a privilege or a kernel feature is missing): skipped on a
// developer's machine, a failure under CI=true, where every check must run and the project's own
// setup installs what they need.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace pavlet {

inline bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Whether the tool at `path` is installed; under CI a missing one fails the test, naming it.
inline bool ToolPresent(const std::string& path) {
  if (std::filesystem::exists(path)) return true;
  if (UnderCI()) ADD_FAILURE() << "cannot run its check under CI: " << path << " is missing";
  return false;
}

}  // namespace pavlet

// Ends the test: skipped with `why`, or failed under CI.
#define PAVLET_CANNOT_RUN(why)                                                   \
  do {                                                                           \
    if (::pavlet::UnderCI()) FAIL() << "cannot run its check under CI: " << why; \
    GTEST_SKIP() << why;                                                         \
  } while (false)
