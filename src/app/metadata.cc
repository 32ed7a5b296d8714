#include "app/metadata.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "app/version_resource.h"
#include "common/format.h"
#include "common/json_decode.h"

namespace pavlet {
namespace {

std::mutex metadata_mutex;
BuildInfo build_info{"", ""};
std::optional<Metadata> metadata;

Error DecodeVersion(const Json& value, SymanticVersion& version) {
  return ObjectDecoder("SymanticVersion")
      .Int("major", version.Major)
      .Int("minor", version.Minor)
      .Int("patch", version.Patch)
      .Int("build", version.Build)
      .Decode(value);
}

Error DecodeFixedFileInfo(const Json& value, FixedFileInfo& info) {
  return ObjectDecoder("FixedFileInfo")
      .Custom("FileVersion", [&info](const Json& v) { return DecodeVersion(v, info.FileVersion); })
      .Custom("ProductVersion",
              [&info](const Json& v) { return DecodeVersion(v, info.ProductVersion); })
      .Text("FileType", info.FileType)
      .Decode(value);
}

Error DecodeStringFileInfo(const Json& value, StringFileInfo& info) {
  return ObjectDecoder("StringFileInfo")
      .Text("FileDescription", info.Description)
      .Text("LegalCopyright", info.Copyright)
      .Text("OriginalFilename", info.Filename)
      .Text("ProductVersion", info.ProductVersion)
      .Text("ProductName", info.ProductName)
      .Decode(value);
}

Error DecodeResource(std::string_view text, Metadata& record) {
  auto json = ParseFirstJSONValue(text);
  if (!json.ok()) return json.err();
  return ObjectDecoder("Metadata")
      .Custom("FixedFileInfo",
              [&record](const Json& v) { return DecodeFixedFileInfo(v, record.FixedFileInfo); })
      .Custom("StringFileInfo",
              [&record](const Json& v) { return DecodeStringFileInfo(v, record.StringFileInfo); })
      .Decode(json.value());
}

}  // namespace

std::string VersionText(const SymanticVersion& version) {
  return Sprintf("%v.%v.%v.%v", version.Major, version.Minor, version.Patch, version.Build);
}

Json VersionToJSON(const Version& version) {
  Json json = Json::object();
  json["name"] = version.Name;
  json["file_version"] = version.FileVersion;
  json["product_version"] = version.ProductVersion;
  json["lastModifiedOn"] = FormatRFC3339Nano(version.LastModifiedOn);
  json["build_sha"] = version.BuildSHA;
  json["compiled_on"] = FormatRFC3339Nano(version.CompiledOn);
  json["running_since"] = FormatRFC3339Nano(version.RunningSince);
  return json;
}

Result<Metadata> BuildMetadata(const BuildInfo& build, std::string_view resource_json, Time now,
                               std::ostream& diagnostics) {
  Metadata record;
  record.RunningSince = now;
  auto compiled = ParseRFC1123Z(build.build_time == nullptr ? "" : build.build_time);
  if (compiled.ok()) {
    record.CompiledOn = compiled.value();
  } else {
    diagnostics << compiled.err().Text() << '\n';
    record.CompiledOn = now;
  }
  record.BuildSHA = build.revision == nullptr ? "" : build.revision;
  if (Error err = DecodeResource(resource_json, record)) return err;
  return record;
}

void SetBuildInfo(const BuildInfo& build) {
  std::lock_guard lock(metadata_mutex);
  build_info = build;
}

Result<Metadata> GetMetadata() {
  std::lock_guard lock(metadata_mutex);
  if (metadata) return *metadata;
  // The parse error of a bad build time goes to standard error: standard output carries only
  // the protocol response.
  auto built = BuildMetadata(build_info, kVersionResourceJSON, NowLocal(), std::cerr);
  if (built.ok()) metadata = built.value();
  return built;
}

Version VersionOf(const Metadata& metadata_record) {
  Version version;
  version.Name = metadata_record.StringFileInfo.Filename;
  version.FileVersion = VersionText(metadata_record.FixedFileInfo.FileVersion);
  version.ProductVersion = metadata_record.StringFileInfo.ProductVersion;
  version.BuildSHA = metadata_record.BuildSHA;
  version.CompiledOn = metadata_record.CompiledOn;
  version.RunningSince = metadata_record.RunningSince;
  return version;
}

Result<Version> CreateVersion() {
  auto got = GetMetadata();
  if (!got.ok()) return got.err();
  return VersionOf(got.value());
}

Error WriteVersion(std::ostream& out) {
  auto version = CreateVersion();
  if (!version.ok()) return version.err();
  const std::string text = EncodeJSON(VersionToJSON(version.value()), 0);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return Error::New("write version: the output stream failed");
  return Error();
}

}  // namespace pavlet
