#include "protocol/pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/module.h"
#include "fakes/temp_dir.h"

namespace pavlet::protocol {
namespace {

using Groups = std::vector<std::string_view>;

TEST(PatternTest, MatchesWholeTextsAndGivesTheGroups) {
  std::optional<Pattern> pattern = Pattern::Compile("(a+)-(x)?(b*)");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->GroupCount(), 3u);
  EXPECT_EQ(pattern->Match("aa-bb"), (Groups{"aa", "", "bb"}));  // (x)? took no part
  EXPECT_EQ(pattern->Match("a-x"), (Groups{"a", "x", ""}));
  EXPECT_FALSE(pattern->Match("aa-bbc"));  // the whole text or nothing
  EXPECT_FALSE(pattern->Match("caa-bb"));
}

// Paths are bytes: a byte that is no UTF-8 is a character like any other, and a NUL does not
// end the text.
TEST(PatternTest, MatchesBytes) {
  std::optional<Pattern> pattern = Pattern::Compile("[^/]+");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->Match("\xff\xfe"));
  EXPECT_TRUE(pattern->Match(std::string_view("a\0b", 3)));
  EXPECT_FALSE(pattern->Match("a/b"));
  std::optional<Pattern> two_bytes = Pattern::Compile("..");
  ASSERT_TRUE(two_bytes);
  EXPECT_TRUE(two_bytes->Match("\xc3\xa9"));  // one character in UTF-8, two bytes here
}

TEST(PatternTest, RefusesInvalidExpressions) {
  for (const char* expression : {"[", "(a", "a{2,1}", "(a)\\1", "(?=a)", "a{1001}"}) {
    EXPECT_FALSE(Pattern::Compile(expression)) << expression;
  }
}

TEST(PatternTest, ExplainsAModuleOfAnotherKind) {
  const std::string transport = ProgramFolder() + "/pavlet-transport.so";
  Result<const pavlet_pattern_api*> api = LoadPatternsFrom(transport);
  ASSERT_FALSE(api.ok());
  EXPECT_EQ(api.err().Text(), "pattern module " + transport + " is not a pattern module");
  EXPECT_TRUE(LoadPatternsFrom(ProgramFolder() + "/" + kPatternModuleName).ok());
}

// What loads is the file that was checked: a file renamed over the module's name afterwards is
// not loaded.
TEST(PatternTest, LoadsTheCheckedModuleEvenWhenItsNameIsReplaced) {
  TempDir dir;
  const std::string module = dir.Path("pavlet-patterns.so");
  std::filesystem::copy_file(ProgramFolder() + "/" + kPatternModuleName, module);
  const std::string other = dir.Write("other.so", "not a module");
  auto checked = OpenCheckedFile(module);
  ASSERT_TRUE(checked.ok()) << checked.err().Text();
  ASSERT_EQ(rename(other.c_str(), module.c_str()), 0);
  auto entry = LoadCheckedModule(checked.value(), module, "pattern", PAVLET_PATTERN_ENTRY);
  ASSERT_TRUE(entry.ok()) << entry.err().Text();
  EXPECT_NE(entry.value(), nullptr);
}

}  // namespace
}  // namespace pavlet::protocol
