/*
 * Tests how a build record, a version resource in JSON and a start time are combined into one
 * metadata value, and how that value is printed as compact JSON. The cases that call BuildMetadata
 * pass a fixed time and a string stream for diagnostics, so their results do not depend on the
 * clock and whatever was reported can be inspected. The last case works on process-wide state
 * instead: it sets the build record and then writes the version built from it.
 */
#include "app/metadata.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/version_resource.h"

namespace pavlet {
namespace {

const BuildInfo kTestBuild{"Tue, 05 Mar 2024 17:30:12 +0000",
                           "0123456789abcdef0123456789abcdef01234567"};

Time At(std::int64_t seconds, std::int32_t nanos, std::int32_t offset) {
  Time t;
  t.seconds = seconds;
  t.nanos = nanos;
  t.offset = offset;
  return t;
}

TEST(MetadataTest, CompiledInResourceDescribesThisBuild) {
  std::ostringstream diagnostics;
  auto got = BuildMetadata(kTestBuild, kVersionResourceJSON, At(0, 0, 0), diagnostics);
  ASSERT_TRUE(got.ok()) << got.err().Text();
  const Metadata& m = got.value();
  // VersionText prints four numbers and the project version holds three, so the literal ".0"
  // supplies the last.
  EXPECT_EQ(VersionText(m.FixedFileInfo.FileVersion), PAVLET_PROJECT_VERSION ".0");
  EXPECT_EQ(VersionText(m.FixedFileInfo.ProductVersion), PAVLET_PROJECT_VERSION ".0");
  EXPECT_EQ(m.FixedFileInfo.FileType, "01");
  EXPECT_EQ(m.StringFileInfo.Description, "platform-pavlet-plugin");
  EXPECT_EQ(m.StringFileInfo.Copyright, PAVLET_COPYRIGHT);
  EXPECT_EQ(m.StringFileInfo.Filename, "platform-pavlet-plugin.exe");
  EXPECT_EQ(m.StringFileInfo.ProductVersion, PAVLET_PROJECT_VERSION);
  EXPECT_EQ(m.StringFileInfo.ProductName, "Korvane");
  EXPECT_EQ(FormatRFC3339Nano(m.CompiledOn), "2024-03-05T17:30:12Z");
  EXPECT_EQ(m.BuildSHA, kTestBuild.revision);
  EXPECT_EQ(diagnostics.str(), "");
}

TEST(MetadataTest, ResourceKeysMatchWithoutRegardToCase) {
  std::ostringstream diagnostics;
  // FILEVERSION and MAJOR must land in the same fields as FileVersion and Major; a match that
  // minded case would not find them.
  auto got = BuildMetadata(kTestBuild,
                           R"({"fixedfileinfo": {"FILEVERSION": {"MAJOR": 2, "minor": 3,
                               "Patch": 4, "build": 5}, "filetype": "02"},
                               "stringfileinfo": {"originalfilename": "p.exe"},
                               "VarFileInfo": {"Translation": {"LangID": "0409"}}})",
                           At(0, 0, 0), diagnostics);
  ASSERT_TRUE(got.ok()) << got.err().Text();
  EXPECT_EQ(VersionText(got.value().FixedFileInfo.FileVersion), "2.3.4.5");
  EXPECT_EQ(got.value().FixedFileInfo.FileType, "02");
  EXPECT_EQ(got.value().StringFileInfo.Filename, "p.exe");
}

TEST(MetadataTest, ABadBuildTimeFallsBackToNow) {
  std::ostringstream diagnostics;
  // Nanoseconds and offset are not zero, so equality with `now` shows that the whole time is taken
  // over, not only its seconds.
  const Time now = At(1700000000, 5, 3600);
  auto got = BuildMetadata(BuildInfo{"yesterday", "abc"}, "{}", now, diagnostics);
  ASSERT_TRUE(got.ok()) << got.err().Text();
  EXPECT_EQ(got.value().CompiledOn, now);
  EXPECT_EQ(got.value().RunningSince, now);
  EXPECT_NE(diagnostics.str(), "");
  EXPECT_EQ(diagnostics.str().back(), '\n');
}

TEST(MetadataTest, DecodeErrorFails) {
  std::ostringstream diagnostics;
  // Major is a string here and a number in the valid resource above: one value of the wrong type
  // fails the whole build.
  auto got = BuildMetadata(kTestBuild, R"({"FixedFileInfo": {"FileVersion": {"Major": "1"}},
                                          "StringFileInfo": {"ProductName": "K"}})",
                           At(0, 0, 0), diagnostics);
  EXPECT_FALSE(got.ok());
}

TEST(MetadataTest, VersionJSONIsCompactAndOrdered) {
  Metadata m;
  m.FixedFileInfo.FileVersion = {1, 0, 784, 0};
  m.StringFileInfo.Filename = "platform-pavlet-plugin.exe";
  m.StringFileInfo.ProductVersion = "1.0.784";
  m.BuildSHA = "ab";
  m.CompiledOn = At(1709659812, 0, 0);
  // An offset of 3600 seconds shifts the printed clock from 17:30:12 to 18:30:12+01:00, and
  // 500000000 nanoseconds print as .5 without trailing zeros.
  m.RunningSince = At(1709659812, 500000000, 3600);
  EXPECT_EQ(EncodeJSON(VersionToJSON(VersionOf(m)), 0),
            R"({"name":"platform-pavlet-plugin.exe","file_version":"1.0.784.0",)"
            R"("product_version":"1.0.784","lastModifiedOn":"0001-01-01T00:00:00Z",)"
            R"("build_sha":"ab","compiled_on":"2024-03-05T17:30:12Z",)"
            R"("running_since":"2024-03-05T18:30:12.5+01:00"})");
}

TEST(MetadataTest, WriteVersionWritesTheProcessRecordOnce) {
  // This comes before the first write, because the record built then is the one that later writes
  // repeat.
  SetBuildInfo(kTestBuild);
  std::ostringstream out;
  ASSERT_FALSE(WriteVersion(out));
  const std::string first = out.str();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first.back(), '\n');
  EXPECT_NE(first.find(R"("build_sha":"0123456789abcdef0123456789abcdef01234567")"),
            std::string::npos)
      << first;

  std::ostringstream again;
  ASSERT_FALSE(WriteVersion(again));
  EXPECT_EQ(again.str(), first);  // built once, running_since included

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_TRUE(WriteVersion(broken));
}

}  // namespace
}  // namespace pavlet
