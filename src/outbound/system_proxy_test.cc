/*
 * Checks the proxy choice from environment variables through to the resulting URL. The cases go
 * through ProxyFor, which parses the target, builds a SystemProxy from a fake environment and
 * returns what ForURL answers, "" meaning a direct connection. One table covers the choice of
 * variable, the other the exception list.
 */
#include "outbound/system_proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "fakes/fake_env.h"

namespace pavlet::webclient {
namespace {

// The list is lowered by NoProxyList but the host is compared as the URL parser gives it, so the
// mixed-case host in the tables also relies on ParseRequestURL lowering it.
std::string ProxyFor(const std::map<std::string, std::string>& variables, const std::string& url) {
  Result<URL> target = ParseRequestURL(url, url);
  EXPECT_FALSE(target.err()) << url;
  FakeEnv env;
  env.variables = variables;
  return SystemProxy::FromEnvironment(env).ForURL(target.value());
}

TEST(SystemProxyTest, PicksTheVariableOfTheTargetScheme) {
  // The two values differ so that the result shows which variable was read.
  const std::string up = "http://upper:3128", low = "http://lower:3128";
  struct Case {
    std::map<std::string, std::string> env;
    std::string url, proxy;
  } cases[] = {
      {{{"HTTP_PROXY", up}}, "http://a/x", up},
      {{{"http_proxy", low}}, "http://a/x", low},
      {{{"HTTP_PROXY", up}, {"http_proxy", low}}, "http://a/x", up},
      {{{"HTTP_PROXY", ""}, {"http_proxy", low}}, "http://a/x", low},
      {{{"HTTP_PROXY", up}}, "https://a/x", ""},
      {{{"HTTPS_PROXY", up}, {"https_proxy", low}}, "https://a/x", up},
      {{{"https_proxy", low}}, "http://a/x", ""},
      {{{"HTTP_PROXY", "bare:8080"}}, "http://a/x", "http://bare:8080"},
      // Loopback targets go through the proxy unless they are listed.
      {{{"HTTP_PROXY", up}}, "http://127.0.0.1:9/x", up},
      {{{"HTTP_PROXY", up}}, "http://localhost/x", up},
      {std::map<std::string, std::string>{}, "http://a/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyFor(c.env, c.url), c.proxy) << c.url;
}

TEST(SystemProxyTest, ExceptionList) {
  const std::string p = "http://proxy:3128";
  struct Case {
    std::string no_proxy, url;
    bool exempt;
  } cases[] = {
      {"example.com", "http://example.com/", true},
      {"example.com", "http://www.example.com/", true},
      {"example.com", "http://notexample.com/", false},
      {".example.com", "http://example.com/", false},
      {".example.com", "http://a.example.com/", true},
      {"*.example.com", "http://example.com/", false},
      {"*.example.com", "http://a.b.example.com/", true},
      {"*", "http://anything/", true},
      {"other, *", "http://anything/", true},
      {" Other.ORG , Example.COM ", "http://EXAMPLE.com/", true},
      {"10.0.0.0/8", "http://10.1.2.3/", true},
      {"10.0.0.0/8", "http://11.1.2.3/", false},
      {"fd00::/8", "http://[fd12::1]/", true},
      {"127.0.0.1", "http://127.0.0.1:9/", true},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/", true},
      {"127.0.0.1:8080", "http://127.0.0.1/", false},
      {"example.com:80", "http://example.com/", true},
      {"example.com:443", "https://example.com/", true},
      {"example.com:443", "http://example.com/", false},
      {"[::1]", "http://[::1]:9/", true},
      {"::1", "http://[::1]:9/", true},
      {"", "http://example.com/", false},
  };
  for (const auto& c : cases) {
    // Both schemes get the same proxy, so the exception list alone decides the outcome.
    std::map<std::string, std::string> env = {
        {"HTTP_PROXY", p}, {"HTTPS_PROXY", p}, {"NO_PROXY", c.no_proxy}};
    EXPECT_EQ(ProxyFor(env, c.url), c.exempt ? "" : p) << c.no_proxy << " / " << c.url;
  }
  // The lower-case list is used when the upper-case one is absent. When both are set they are not
  // merged: example.com, listed only in no_proxy, still goes through the proxy.
  EXPECT_EQ(ProxyFor({{"HTTP_PROXY", p}, {"no_proxy", "example.com"}}, "http://example.com/"), "");
  EXPECT_EQ(ProxyFor({{"HTTP_PROXY", p}, {"NO_PROXY", "other.org"}, {"no_proxy", "example.com"}},
                     "http://example.com/"),
            p);
}

}  // namespace
}  // namespace pavlet::webclient
