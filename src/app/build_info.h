// Build metadata generated at build time (see cmake/WriteBuildInfo.cmake).
#pragma once

namespace pavlet {

struct BuildInfo {
  const char* build_time;  // RFC 1123 with a numeric zone: "Mon, 02 Jan 2006 15:04:05 +0000"
  const char* revision;    // 40 hexadecimal digits
};

// Defined in the generated source of the executable.
extern const BuildInfo kBuildInfo;

}  // namespace pavlet
