// The proxy header rule of every route in the route table, for every form the header takes: a
// route either goes on (its posts carry the proxy it read, or none) or answers a failure before
// it touches anything.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/format.h"
#include "fakes/route_fixture.h"
#include "task/proxy_settings.h"

namespace pavlet {
namespace {

// Puts the machine where route `key` posts to the data centre once it goes on.
void ArrangeAPost(RouteFixture& f, std::string_view key) {
  if (key == "installOstrel") {
    f.Token("tok-1");
    f.dc->Answer("http://primary", 200, "OK|x|77");
  } else if (key == "uninstallOstrel") {
    f.Registered("5");
  } else if (key == "moveAgent") {
    f.Registered("42");
    f.request.body = std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTMSJ9");  // S1
  } else {
    // A regeneration without an installed copy registers through the web post.
    f.Put("temp/OstrelMobile.ini.backup", LegacyIni("111"));
    f.dc->Answer("http://primary", 200, "OK|x|222");
  }
}

struct HeaderCase {
  const char* name;
  std::optional<std::string> header;
  // What the route's rule makes of it: the proxy IP its posts carry when it goes on, else the
  // start of the reason it stops with.
  const char* optional_ip;
  const char* optional_reason;
  const char* required_ip;
  const char* required_reason;
};

const HeaderCase kHeaders[] = {
    {"absent", std::nullopt, "", nullptr, nullptr, "Failed to Unmarshal Proxy Details with err: "},
    {"empty", "", "", nullptr, nullptr, "Failed to Unmarshal Proxy Details with err: "},
    {"not Base64", "!!", nullptr, "failed to decrypt base64 proxy setting with err: ", nullptr,
     "Failed to decrypt base64 proxy setting with err: "},
    {"not JSON", "bm90IGpzb24=", nullptr, "failed to Unmarshal Proxy Details with err: ", nullptr,
     "Failed to Unmarshal Proxy Details with err: "},
    {"good", "eyJJUCI6IjEwLjEuMS4xIn0=", "10.1.1.1", nullptr, "10.1.1.1", nullptr},  // IP 10.1.1.1
};

TEST(ProxyHeaderTest, EveryRouteFollowsItsRuleForEveryForm) {
  for (const RouteEntry& route : kRouteTable) {
    for (const HeaderCase& c : kHeaders) {
      SCOPED_TRACE(std::string(route.key) + ", header " + c.name);
      RouteFixture f;
      ArrangeAPost(f, route.key);
      if (c.header) f.request.headers.SetKeyValue(kProxySettingHeader, *c.header);
      const bool required = route.proxy == ProxyHeader::kRequired;
      const char* ip = required ? c.required_ip : c.optional_ip;
      const char* reason = required ? c.required_reason : c.optional_reason;
      if (route.proxy == ProxyHeader::kNotRead) {
        ip = "<null>";
        reason = nullptr;
      }

      const std::string outcome =
          RouteFixture::Outcome(RunRoute(route, f.Parts(), f.Task(), f.request));

      if (reason != nullptr) {
        const std::string description = Sprintf(route.proxy_failure, reason);
        EXPECT_TRUE(outcome.starts_with(description)) << outcome;
        EXPECT_NE(outcome.find("|" + std::string(route.action) + "|failure||" + description),
                  std::string::npos)
            << outcome;
        EXPECT_TRUE(f.env->calls.empty());
        EXPECT_TRUE(f.dc->sent.empty());
        continue;
      }
      EXPECT_NE(outcome.find("|success|"), std::string::npos) << outcome;
      ASSERT_FALSE(f.dc->sent.empty()) << outcome;
      for (const auto& post : f.dc->sent) EXPECT_EQ(post.proxy_ip, ip) << post.url;
      // Once read, the request no longer carries the header and its password.
      if (route.proxy != ProxyHeader::kNotRead) {
        EXPECT_FALSE(f.request.headers.contains(kProxySettingHeader));
      }
    }
  }
}

// A fault that throws deep below any route's handler ends as that route's failure notification.
TEST(RunRouteTest, AHandlerThatThrowsAnswersAFailureNamingItsRoute) {
  for (const RouteEntry& route : kRouteTable) {
    SCOPED_TRACE(route.key);
    RouteFixture f;
    ArrangeAPost(f, route.key);
    f.request.headers.SetKeyValue(kProxySettingHeader, "e30=");
    f.dc->Throw("deep fault");
    const RouteOutcome outcome = RunRoute(route, f.Parts(), f.Task(), f.request);
    EXPECT_EQ(outcome.notification.ActionStatus, "failure");
    EXPECT_EQ(outcome.notification.Action, route.action);
    EXPECT_NE(outcome.notification.StatusDescription.find("deep fault"), std::string::npos)
        << outcome.notification.StatusDescription;
  }
}

}  // namespace
}  // namespace pavlet
