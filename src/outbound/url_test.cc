/*
 * Checks ParseRequestURL with two tables: targets that parse, compared part by part, and targets
 * that fail, compared by their whole error text.
 */
#include "outbound/url.h"

#include <gtest/gtest.h>

namespace pavlet::webclient {
namespace {

TEST(ParseRequestURLTest, SplitsAbsoluteURLsAndPaths) {
  struct Case {
    std::string raw, scheme, host, port, rest;
  } cases[] = {
      {"https://Example.COM:8443/a?b=1#f", "https", "example.com", "8443", "/a?b=1#f"},
      {"HTTP://user:pw@127.0.0.1/x", "http", "127.0.0.1", "", "/x"},
      {"http://[::1]:80", "http", "::1", "80", ""},
      {"/tokens/x", "", "", "", "/tokens/x"},
  };
  // Scheme and host come back in lower case while the rest keeps its spelling; a port the URL does
  // not name stays empty instead of becoming the default.
  for (const auto& c : cases) {
    Result<URL> url = ParseRequestURL(c.raw, c.raw);
    ASSERT_FALSE(url.err()) << c.raw << ": " << url.err().Text();
    EXPECT_EQ(url.value().scheme, c.scheme) << c.raw;
    EXPECT_EQ(url.value().host, c.host) << c.raw;
    EXPECT_EQ(url.value().port, c.port) << c.raw;
    EXPECT_EQ(url.value().rest, c.rest) << c.raw;
  }
}

TEST(ParseRequestURLTest, RejectsWhatCannotBeARequestTarget) {
  struct Case {
    std::string raw, reason;
  } cases[] = {
      {"tokens", "invalid URI for request"},
      {"example.com/x", "invalid URI for request"},
      {"mailto:a@b", "invalid URI for request"},
      {"://x", "missing protocol scheme"},
      {"http://a b/", "invalid character \" \" in host name"},
      {"http://h:8o/", "invalid port \":8o\" after host"},
      {"http://[::1/", "missing ']' in host"},
      {"http://h/\r\nX: y", "invalid control character in URL"},
  };
  for (const auto& c : cases) {
    // The shown text differs from the raw one, so a message quoting the raw URL would fail the
    // comparison.
    Result<URL> url = ParseRequestURL(c.raw, "shown");
    EXPECT_EQ(url.err().Text(), "parse \"shown\": " + c.reason) << c.raw;
  }
}

}  // namespace
}  // namespace pavlet::webclient
