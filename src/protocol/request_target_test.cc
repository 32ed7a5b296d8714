/*
 * Checks ParseRequestTarget as a plain function from a target to its rebuilt text and decoded
 * path, or to an exact error text. The accepted targets cover the path, absolute, opaque and "*"
 * forms; the refused ones fail either on their form or on a broken escape in the path.
 */
#include "protocol/request_target.h"

#include <gtest/gtest.h>

namespace pavlet::protocol {
namespace {

TEST(RequestTargetTest, PutsTheTargetBackTogether) {
  struct Case {
    std::string target;
    std::string text;
    std::string decoded_path;
  } cases[] = {
      {"/ostrel/install", "/ostrel/install", "/ostrel/install"},
      {"/ostrel/install?x=1&y=%20", "/ostrel/install?x=1&y=%20", "/ostrel/install"},
      {"/p?", "/p?", "/p"},
      {"/a%2Fb%20c", "/a%2Fb%20c", "/a/b c"},
      {"/a%2fb", "/a%2fb", "/a/b"},                    // a valid escaped form is kept as received
      {"/caf\xC3\xA9", "/caf%C3%A9", "/caf\xC3\xA9"},  // otherwise the path is escaped anew
      {"/a#b", "/a%23b", "/a#b"},
      {"//x/y", "//x/y", "//x/y"},
      {"HTTP://Agent:8080/ostrel/install?q", "http://Agent:8080/ostrel/install?q",
       "/ostrel/install"},
      {"http://host", "http://host", ""},
      {"http://host?q=1", "http://host?q=1", ""},
      {"urn:task:1", "urn:task:1", ""},
      {"*", "*", "*"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseRequestTarget(c.target);
    ASSERT_TRUE(parsed.ok()) << c.target << ": " << parsed.err().Text();
    EXPECT_EQ(parsed.value().text, c.text) << c.target;
    EXPECT_EQ(parsed.value().decoded_path, c.decoded_path) << c.target;
  }
}

TEST(RequestTargetTest, RefusesWhatIsNeitherPathNorUri) {
  struct Case {
    std::string target;
    std::string error;
  } cases[] = {
      {"ostrel/install", "invalid URI for request"},
      {"1http://host/", "invalid URI for request"},
      {"", "invalid URI for request"},
      {"/a%zzb", "invalid URL escape \"%zz\""},
      {"/a%2", "invalid URL escape \"%2\""},
      {"http://host/%", "invalid URL escape \"%\""},
  };
  for (const auto& c : cases) {
    auto parsed = ParseRequestTarget(c.target);
    EXPECT_EQ(parsed.err().Text(), c.error) << c.target;
  }
}

}  // namespace
}  // namespace pavlet::protocol
