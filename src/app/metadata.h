// The build's version record: the compiled-in version resource plus the build time, the source
// revision and the time the process started; and the compact JSON that the version command
// prints.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "app/build_info.h"
#include "common/error.h"
#include "common/json.h"
#include "common/timeutil.h"

namespace pavlet {

struct SymanticVersion {
  std::int64_t Major = 0;
  std::int64_t Minor = 0;
  std::int64_t Patch = 0;
  std::int64_t Build = 0;
};

// "1.0.784.0".
std::string VersionText(const SymanticVersion& version);

struct FixedFileInfo {
  SymanticVersion FileVersion;
  SymanticVersion ProductVersion;
  std::string FileType;
};

struct StringFileInfo {
  std::string Description;     // "FileDescription"
  std::string Copyright;       // "LegalCopyright"
  std::string Filename;        // "OriginalFilename"
  std::string ProductVersion;  // "ProductVersion"
  std::string ProductName;     // "ProductName"
};

struct Metadata {
  ::pavlet::FixedFileInfo FixedFileInfo;
  ::pavlet::StringFileInfo StringFileInfo;
  Time RunningSince;
  Time CompiledOn;
  std::string BuildSHA;
};

// What the version command prints.
struct Version {
  std::string Name;
  std::string FileVersion;
  std::string ProductVersion;
  Time LastModifiedOn;  // never set: the zero time
  std::string BuildSHA;
  Time CompiledOn;
  Time RunningSince;
};

// Members "name", "file_version", "product_version", "lastModifiedOn", "build_sha",
// "compiled_on", "running_since", in this order; times in RFC 3339.
Json VersionToJSON(const Version& version);

// Builds the record from the build's texts: `build.build_time` in RFC 1123 form with a numeric
// zone (when it does not parse, the parse error and a line end go to `diagnostics` and `now`
// stands in: the build time is the one omission the record survives), the revision, then
// `resource_json` decoded with keys matched without regard to letter case; a decode error fails.
Result<Metadata> BuildMetadata(const BuildInfo& build, std::string_view resource_json, Time now,
                               std::ostream& diagnostics);

// The build time and revision the process's record is built from. The executable passes its
// own before anything reads the metadata; tests pass theirs.
void SetBuildInfo(const BuildInfo& build);

// The process's record: the first call builds it from the compiled-in resource and the build
// info (running since now), later calls return it with no error.
Result<Metadata> GetMetadata();

// The version record made from GetMetadata; an empty record and its error when that fails.
Result<Version> CreateVersion();
Version VersionOf(const Metadata& metadata);

// Writes the version record as compact JSON, without a line end, in one write.
Error WriteVersion(std::ostream& out);

}  // namespace pavlet
